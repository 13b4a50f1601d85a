#pragma once
#include <cstdint>

#include "BitmapInfoHeader.h"

struct DevicePages;

// A window the video library draws into: an opaque id that the window host
// hands out (a widget of the Qt host, a record of the memory host).
using VideoWindowId = uintptr_t;

struct VideoRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const VideoRect&) const = default;
};

// A picture format as drawers hand it to their owners: the header and, for
// BI_BITFIELDS, the three colour masks.
struct PictureFormat
{
    BITMAPINFOHEADER header;
    uint32_t masks[3] = {};
};

// What a window can show without conversion by the host.
struct VideoAcceptedFormats
{
    bool yuy2 = false;
    bool uyvy = false;
    int rgbDepth = 0; // bits per RGB pixel the host prefers; 0: none
};

constexpr uint32_t WM_USER = 0x0400;

class VideoWindowHost
{
public:
    virtual ~VideoWindowHost() = default;

    virtual bool Exists(VideoWindowId id) = 0;
    virtual bool ClientRect(VideoWindowId id, VideoRect& rect) = 0;
    virtual bool AcceptedFormats(VideoWindowId id, VideoAcceptedFormats& formats) = 0;
    // The picture's rows are top-down whatever the sign of the format's height,
    // each as long as the format's row stride. source is in picture pixels,
    // destination in client coordinates. False when the picture was not taken.
    virtual bool Present(VideoWindowId id, const uint8_t* picture, const PictureFormat& format,
                         const VideoRect& source, const VideoRect& destination) = 0;
    // Posted to the window's thread; never waits for it.
    virtual void Notify(VideoWindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // Shows a capture device's pages over the owner window and returns when the
    // user closes them; false when this host shows no device pages.
    virtual bool ShowDevicePages(VideoWindowId owner, DevicePages& pages)
    {
        (void)owner;
        (void)pages;
        return false;
    }
};

// The one host of the process; the host must outlive every drawer using it.
void SetVideoWindowHost(VideoWindowHost* host);
VideoWindowHost* GetVideoWindowHost();
