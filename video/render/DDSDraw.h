#pragma once
#include <cstdint>
#include <vector>

#include "VideoWindowHost.h"

// Draws one picture format into one window through the window host, by the
// first of three methods that the window allows: the one overlay of the
// library (packed YUV), an RGB picture at the window's colour depth, or a
// 24-bit RGB picture. The method decides the format the owner must deliver.
class DDSDraw
{
public:
    enum class Method
    {
        None,
        Overlay,
        Offscreen,
        Gdi,
    };

    DDSDraw() = default;
    virtual ~DDSDraw();
    DDSDraw(const DDSDraw&) = delete;
    DDSDraw& operator=(const DDSDraw&) = delete;

    // Only width and height of format matter; 1 when a method is set up.
    int Create(VideoWindowId window, const PictureFormat& format);
    void GetOutputFormat(PictureFormat& format) const { format = m_format; }
    void SetDestRect(const VideoRect& rect) { m_destination = rect; }
    // The picture is in the output format: RGB bottom-up, packed YUV top-down.
    void Draw(const uint8_t* picture);
    void ReleaseSurfaces();

    Method GetMethod() const { return m_method; }

    // Library-wide: whether drawers may take the overlay, and how many hold it.
    static void SetOverlaySwitch(bool on);
    static bool OverlaySwitch();
    static int OverlayCount();

private:
    bool CreateOverlay(const VideoAcceptedFormats& accepted);
    bool CreateOffscreen(int depth);
    void CreateGdi();
    void SetRgb(int bits, uint32_t compression);

    VideoWindowId m_window = 0;
    PictureFormat m_format;
    VideoRect m_source;
    VideoRect m_destination{0, 0, 1, 1};
    Method m_method = Method::None;
    bool m_overlaySlot = false;
    size_t m_stride = 0;
    // RGB pictures turned top-down for the host.
    std::vector<uint8_t> m_surface;
};

// The part of an overlay picture that shows when its destination reaches past
// the client area: the destination is cut to the area and the source cropped
// in proportion. False when nothing of it shows.
bool ClipOverlay(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight, VideoRect& source,
                 VideoRect& destination);
