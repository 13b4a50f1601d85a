#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DDSDraw.h"
#include "ImageOverlay.h"
#include "OverlayList.h"
#include "TextOverlay.h"

class ColorConverter;
class Logger;

// Draws the raw pictures of a capture into a window, converted to the format
// the window's drawer wants, with the caption, the picture overlay and the
// overlays at points. The capture's encode thread writes each picture.
class CVideoRenderRaw
{
public:
    explicit CVideoRenderRaw(Logger* log = nullptr, const char* fontFile = nullptr);
    virtual ~CVideoRenderRaw();
    CVideoRenderRaw(const CVideoRenderRaw&) = delete;
    CVideoRenderRaw& operator=(const CVideoRenderRaw&) = delete;

    int StartRender(VideoWindowId window, const BITMAPINFOHEADER& captureFormat);
    void StopRender();
    int RestartRender(const BITMAPINFOHEADER& captureFormat);
    // The caller's picture is never changed: overlays are drawn into a copy.
    void WriteData(const uint8_t* picture, size_t length);
    void EnableRender(int on) { m_drawing.store(on); }
    void SetRenderPos(const VideoRect& rect);
    void SetText(const char* text);
    void SetImage(const char* file, int mode);
    int DrawTextAt(const char* text, int x, int y);
    void SetImageAt(const char* file, int x, int y);
    int SavePicture(const char* path);

    bool HasConverter() const;
    void GetSurfaceFormat(PictureFormat& format) const;

private:
    void StopRenderLocked();
    int StartRenderLocked(VideoWindowId window, const BITMAPINFOHEADER& captureFormat);

    Logger* m_log;
    std::unique_ptr<ColorConverter> m_converter;
    int m_captionOn = 0;
    TextOverlay m_caption;
    ImageOverlay m_pictureOverlay;
    int m_pictureOverlayOn = 0;
    VideoWindowId m_window = 0;
    mutable std::recursive_mutex m_lock;
    DDSDraw m_drawer;
    std::vector<uint8_t> m_picture;
    VideoRect m_destination{0, 0, 1, 1};
    std::mutex m_destinationLock;
    PictureFormat m_surfaceFormat;
    BITMAPINFOHEADER m_captureFormat;
    size_t m_captureBytes = 0;
    std::atomic<int> m_drawing{1};
    int m_saveRequest = 0;
    std::string m_savePath;
    OverlayList m_overlays;
};
