#include "DDSDraw.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "ColorConverter.h"

namespace {
std::atomic<int> g_overlaySwitch{0};
std::atomic<int> g_overlayCount{0};
// Serialises the test of the count with taking the overlay.
std::mutex g_overlayLock;
} // namespace

DDSDraw::~DDSDraw() = default;

void DDSDraw::SetOverlaySwitch(bool on)
{
    g_overlaySwitch.store(on ? 1 : 0);
}

bool DDSDraw::OverlaySwitch()
{
    return g_overlaySwitch.load() != 0;
}

int DDSDraw::OverlayCount()
{
    return g_overlayCount.load();
}

int DDSDraw::Create(VideoWindowId window, const PictureFormat& format)
{
    ReleaseSurfaces();
    m_window = window;
    m_format = format;
    VideoWindowHost* host = GetVideoWindowHost();
    VideoAcceptedFormats accepted;
    if (!host || !host->Exists(window) || !host->AcceptedFormats(window, accepted) ||
        format.header.biWidth <= 0 || format.header.biHeight == 0)
        return 0;
    m_format.header.biHeight = format.header.biHeight < 0 ? -format.header.biHeight : format.header.biHeight;
    if (!CreateOverlay(accepted) && !CreateOffscreen(accepted.rgbDepth))
        CreateGdi();
    m_source = {0, 0, m_format.header.biWidth, m_format.header.biHeight};
    return m_method != Method::None ? 1 : 0;
}

bool DDSDraw::CreateOverlay(const VideoAcceptedFormats& accepted)
{
    std::lock_guard lock(g_overlayLock);
    if (!OverlaySwitch() || g_overlayCount.load() >= 1 || !(accepted.yuy2 || accepted.uyvy))
        return false;
    BITMAPINFOHEADER& h = m_format.header;
    h.biSize = BITMAPINFOHEADER::kSize;
    h.biPlanes = 1;
    h.biBitCount = 16;
    h.biCompression = accepted.yuy2 ? MakeFourcc('Y', 'U', 'Y', '2') : MakeFourcc('U', 'Y', 'V', 'Y');
    h.biSizeImage = static_cast<uint32_t>(ColorConverter::PictureBytes(h));
    m_format.masks[0] = m_format.masks[1] = m_format.masks[2] = 0;
    ++g_overlayCount;
    m_overlaySlot = true;
    m_method = Method::Overlay;
    return true;
}

void DDSDraw::SetRgb(int bits, uint32_t compression)
{
    BITMAPINFOHEADER& h = m_format.header;
    h.biSize = BITMAPINFOHEADER::kSize;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biCompression = compression;
    if (compression == BI_BITFIELDS) {
        m_format.masks[0] = 0xF800;
        m_format.masks[1] = 0x07E0;
        m_format.masks[2] = 0x001F;
    } else {
        m_format.masks[0] = m_format.masks[1] = m_format.masks[2] = 0;
    }
    h.biSizeImage = static_cast<uint32_t>(ColorConverter::PictureBytes(h));
    m_stride = h.biSizeImage / static_cast<size_t>(h.biHeight);
    m_surface.assign(h.biSizeImage, 0);
}

bool DDSDraw::CreateOffscreen(int depth)
{
    switch (depth) {
    case 16:
        SetRgb(16, BI_BITFIELDS);
        break;
    case 24:
        SetRgb(24, BI_RGB);
        break;
    case 32:
        SetRgb(32, BI_RGB);
        break;
    default:
        return false;
    }
    m_method = Method::Offscreen;
    return true;
}

void DDSDraw::CreateGdi()
{
    SetRgb(24, BI_RGB);
    m_method = Method::Gdi;
}

void DDSDraw::Draw(const uint8_t* picture)
{
    VideoWindowHost* host = GetVideoWindowHost();
    if (m_method == Method::None || !picture || !host)
        return;
    PictureFormat shown = m_format;
    if (m_method == Method::Overlay) {
        VideoRect area;
        if (!host->ClientRect(m_window, area))
            return;
        VideoRect source = m_source;
        VideoRect destination = m_destination;
        if (!ClipOverlay(area.Width(), area.Height(), m_format.header.biWidth, m_format.header.biHeight,
                         source, destination))
            return;
        host->Present(m_window, picture, shown, source, destination);
        return;
    }
    // RGB pictures are stored bottom-up; the host takes rows top-down.
    const int32_t height = m_format.header.biHeight;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(m_surface.data() + static_cast<size_t>(row) * m_stride,
                    picture + static_cast<size_t>(height - 1 - row) * m_stride, m_stride);
    shown.header.biHeight = -height;
    host->Present(m_window, m_surface.data(), shown, m_source, m_destination);
}

void DDSDraw::ReleaseSurfaces()
{
    if (m_overlaySlot) {
        m_overlaySlot = false;
        --g_overlayCount;
    }
    m_surface.clear();
    m_surface.shrink_to_fit();
    m_method = Method::None;
}

bool ClipOverlay(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight, VideoRect& source,
                 VideoRect& destination)
{
    // Both crops of an axis are in proportion to the destination's full size,
    // so a picture cut on both sides keeps its scale.
    const int64_t width = destination.Width();
    const int64_t height = destination.Height();
    if (width <= 0 || height <= 0)
        return false;
    if (destination.right > areaWidth) {
        source.right = static_cast<int32_t>((areaWidth - int64_t{destination.left}) * pictureWidth / width);
        destination.right = areaWidth;
    }
    if (destination.left < 0) {
        source.left = static_cast<int32_t>(-int64_t{destination.left} * pictureWidth / width);
        destination.left = 0;
    }
    if (destination.bottom > areaHeight) {
        source.bottom =
            static_cast<int32_t>((areaHeight - int64_t{destination.top}) * pictureHeight / height);
        destination.bottom = areaHeight;
    }
    if (destination.top < 0) {
        source.top = static_cast<int32_t>(-int64_t{destination.top} * pictureHeight / height);
        destination.top = 0;
    }
    return destination.Width() > 0 && destination.Height() > 0 && source.Width() > 0 && source.Height() > 0;
}
