#include "CVideoRenderRaw.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "ColorConverter.h"
#include "Logger.h"
#include "SaveBitmapFile.h"

CVideoRenderRaw::CVideoRenderRaw(Logger* log, const char* fontFile)
    : m_log(log), m_caption(fontFile), m_pictureOverlay(log), m_overlays(log, fontFile)
{}

CVideoRenderRaw::~CVideoRenderRaw()
{
    StopRender();
}

int CVideoRenderRaw::StartRender(VideoWindowId window, const BITMAPINFOHEADER& captureFormat)
{
    std::lock_guard lock(m_lock);
    return StartRenderLocked(window, captureFormat);
}

int CVideoRenderRaw::StartRenderLocked(VideoWindowId window, const BITMAPINFOHEADER& captureFormat)
{
    VideoWindowHost* host = GetVideoWindowHost();
    if (!host || !host->Exists(window))
        return 0;
    m_window = window;
    m_captureFormat = captureFormat;
    m_captureBytes =
        captureFormat.biSizeImage ? captureFormat.biSizeImage : ColorConverter::PictureBytes(captureFormat);
    PictureFormat wanted;
    wanted.header.biWidth = captureFormat.biWidth;
    wanted.header.biHeight = captureFormat.biHeight;
    wanted.header.biBitCount = captureFormat.biBitCount;
    wanted.header.biCompression = BI_RGB;
    if (!m_drawer.Create(window, wanted))
        return 0;
    {
        std::lock_guard destination(m_destinationLock);
        m_drawer.SetDestRect(m_destination);
    }
    m_drawer.GetOutputFormat(m_surfaceFormat);
    const BITMAPINFOHEADER& surface = m_surfaceFormat.header;
    m_picture.assign(surface.biSizeImage, 0);
    if (m_picture.empty()) {
        m_drawer.ReleaseSurfaces();
        return 0;
    }
    if (surface.biWidth == captureFormat.biWidth && surface.biHeight == captureFormat.biHeight &&
        surface.biCompression == captureFormat.biCompression &&
        surface.biBitCount == captureFormat.biBitCount) {
        m_converter.reset();
    } else {
        if (!m_converter)
            m_converter = std::make_unique<ColorConverter>();
        if (!m_converter->Setup(captureFormat, surface)) {
            m_converter.reset();
            m_picture.clear();
            m_drawer.ReleaseSurfaces();
            return 0;
        }
    }
    m_caption.SetFormat(surface);
    m_pictureOverlay.SetFormat(surface);
    m_overlays.SetFormat(surface);
    if (m_log)
        m_log->Print(
            1,
            "<CVideoRenderRaw::StartRender>,convert format,source format:biCompression = %u,biBitCount = "
            "%d,biWidth = %d,biHeight = %d,biImageSize = %d\t\tdestination format:biCompression = "
            "%u,biBitCount = %d,biWidth = %d,biHeight = %d,biImageSize = %d\n",
            captureFormat.biCompression, captureFormat.biBitCount, captureFormat.biWidth,
            captureFormat.biHeight, static_cast<int>(m_captureBytes), surface.biCompression,
            surface.biBitCount, surface.biWidth, surface.biHeight, static_cast<int>(surface.biSizeImage));
    return 1;
}

void CVideoRenderRaw::StopRender()
{
    std::lock_guard lock(m_lock);
    StopRenderLocked();
}

void CVideoRenderRaw::StopRenderLocked()
{
    m_drawer.ReleaseSurfaces();
    m_picture.clear();
    m_picture.shrink_to_fit();
}

int CVideoRenderRaw::RestartRender(const BITMAPINFOHEADER& captureFormat)
{
    std::lock_guard lock(m_lock);
    StopRenderLocked();
    return StartRenderLocked(m_window, captureFormat);
}

void CVideoRenderRaw::WriteData(const uint8_t* picture, size_t length)
{
    std::lock_guard lock(m_lock);
    if (!m_drawing.load() || m_picture.empty() || !picture || length != m_captureBytes)
        return;
    try {
        // Overlays go into the render's own copy, so that they never reach
        // the encoder through the capture's picture.
        bool ready = true;
        if (m_converter)
            ready = m_converter->Convert(picture, length, m_picture.data(), m_picture.size());
        else
            std::memcpy(m_picture.data(), picture, std::min(length, m_picture.size()));
        if (!ready)
            return;
        if (m_captionOn)
            m_caption.Draw(m_picture.data(), m_picture.size());
        if (m_pictureOverlayOn)
            m_pictureOverlay.Draw(m_picture.data(), m_picture.size());
        m_overlays.DrawAll(m_picture.data(), m_picture.size());
        {
            std::lock_guard destination(m_destinationLock);
            m_drawer.SetDestRect(m_destination);
        }
        m_drawer.Draw(m_picture.data());
    } catch (const std::exception&) {
        if (m_log)
            m_log->Print(1, "CVideoRenderRaw::WriteData , Draw Error======= \n");
        return;
    }
    if (m_saveRequest) {
        SaveBitmapFile(m_picture.data(), m_picture.size(), m_surfaceFormat.header, m_savePath.c_str());
        m_saveRequest = 0;
    }
}

void CVideoRenderRaw::SetRenderPos(const VideoRect& rect)
{
    VideoRect r = rect;
    if (r.right == r.left)
        r.right = r.left + 1;
    if (r.bottom == r.top)
        r.bottom = r.top + 1;
    std::lock_guard destination(m_destinationLock);
    m_destination = r;
}

void CVideoRenderRaw::SetText(const char* text)
{
    std::lock_guard lock(m_lock);
    m_captionOn = text != nullptr;
    m_caption.SetText(text);
}

void CVideoRenderRaw::SetImage(const char* file, int mode)
{
    std::lock_guard lock(m_lock);
    m_pictureOverlayOn = mode != IMG_NONE;
    if (m_pictureOverlayOn) {
        m_pictureOverlayOn = OverlayList::FileExists(file);
        if (m_pictureOverlayOn)
            m_pictureOverlay.SetImage(file, mode);
    }
}

int CVideoRenderRaw::DrawTextAt(const char* text, int x, int y)
{
    m_overlays.AddText(text, x, y);
    return 1;
}

void CVideoRenderRaw::SetImageAt(const char* file, int x, int y)
{
    m_overlays.AddImage(file, x, y);
}

int CVideoRenderRaw::SavePicture(const char* path)
{
    std::lock_guard lock(m_lock);
    m_saveRequest = 1;
    m_savePath = path ? path : "";
    return 1;
}

bool CVideoRenderRaw::HasConverter() const
{
    std::lock_guard lock(m_lock);
    return m_converter != nullptr;
}

void CVideoRenderRaw::GetSurfaceFormat(PictureFormat& format) const
{
    std::lock_guard lock(m_lock);
    format = m_surfaceFormat;
}
