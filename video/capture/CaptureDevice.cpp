#include "CaptureDevice.h"

#include <linux/videodev2.h>

#include <cstdio>

namespace {

struct PixelFormatRow
{
    uint32_t pixelFormat;
    const char* name;
};

// MJPEG is delivered decoded, but its formats keep the name of a compressed one.
constexpr PixelFormatRow kPixelFormats[] = {
    {V4L2_PIX_FMT_YUYV, "YUY2"},     {V4L2_PIX_FMT_UYVY, "UYVY"},   {V4L2_PIX_FMT_YVYU, "YVYU"},
    {V4L2_PIX_FMT_YUV420, "I420"},   {V4L2_PIX_FMT_YVU420, "YV12"}, {V4L2_PIX_FMT_BGR24, "RGB24"},
    {V4L2_PIX_FMT_MJPEG, "Unknown"},
};

const PixelFormatRow* FindPixelFormat(uint32_t pixelFormat)
{
    for (const PixelFormatRow& row : kPixelFormats)
        if (row.pixelFormat == pixelFormat)
            return &row;
    return nullptr;
}

} // namespace

bool IsDeliverablePixelFormat(uint32_t pixelFormat)
{
    return FindPixelFormat(pixelFormat) != nullptr;
}

std::string CaptureFormatText(const CaptureFormat& format)
{
    char text[96];
    std::snprintf(text, sizeof text, "%dx%d ,%d fps ,", format.width, format.height,
                  format.FramesPerSecond());
    const PixelFormatRow* row = FindPixelFormat(format.pixelFormat);
    return std::string(text) + (row ? row->name : "Unknown");
}

bool DeliveredPictureFormat(uint32_t pixelFormat, int32_t width, int32_t height, BITMAPINFOHEADER& header)
{
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    BITMAPINFOHEADER bi{};
    bi.biWidth = width;
    bi.biHeight = height;
    const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_YVYU:
        if (width % 2)
            return false;
        bi.biBitCount = 16;
        bi.biCompression = pixelFormat == V4L2_PIX_FMT_YUYV   ? MakeFourcc('Y', 'U', 'Y', '2')
                           : pixelFormat == V4L2_PIX_FMT_UYVY ? MakeFourcc('U', 'Y', 'V', 'Y')
                                                              : MakeFourcc('Y', 'V', 'Y', 'U');
        bi.biSizeImage = pixels * 2;
        break;
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_MJPEG:
        if (width % 2 || height % 2)
            return false;
        bi.biBitCount = 12;
        bi.biCompression = pixelFormat == V4L2_PIX_FMT_YVU420 ? MakeFourcc('Y', 'V', '1', '2')
                                                              : MakeFourcc('I', '4', '2', '0');
        bi.biSizeImage = pixels * 3 / 2;
        break;
    case V4L2_PIX_FMT_BGR24:
        // A 24-bit bitmap: rows padded to 4 bytes, stored bottom-up.
        bi.biBitCount = 24;
        bi.biCompression = BI_RGB;
        bi.biSizeImage = ((static_cast<uint32_t>(width) * 3 + 3) & ~3u) * static_cast<uint32_t>(height);
        break;
    default:
        return false;
    }
    header = bi;
    return true;
}
