#include "ImageOverlay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ColorConverter.h"
#include "Logger.h"

namespace {

// Larger than any accepted bitmap (4096 x 3072 x 3 and its headers).
constexpr long kMaxFileBytes = 64L << 20;

bool ReadFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > static_cast<size_t>(kMaxFileBytes))
            break;
    }
    std::fclose(f);
    return true;
}

} // namespace

ImageOverlay::ImageOverlay(Logger* log) : m_log(log), m_converter(std::make_unique<ColorConverter>())
{}

ImageOverlay::~ImageOverlay() = default;

void ImageOverlay::Load(const char* file)
{
    m_loaded = false;
    m_mask.clear();
    m_converted.clear();
    m_image = BmpImage{};
    if (!file)
        return;
    std::vector<uint8_t> bytes;
    if (!ReadFile(file, bytes))
        return;
    std::string reason;
    if (bytes.size() > static_cast<size_t>(kMaxFileBytes) || !ReadBmpImage(bytes, m_image, reason)) {
        if (reason.empty())
            reason = "file too large";
        if (m_log)
            m_log->Print(1, "ImageOverlay refused bitmap %s: %s\n", file, reason.c_str());
        m_image = BmpImage{};
        return;
    }
    const int width = m_image.info.biWidth;
    const int height = m_image.info.biHeight;
    m_mask.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int row = 0; row < height; ++row) {
        const uint8_t* pixel = m_image.pixels.data() + static_cast<size_t>(row) * m_image.stride;
        for (int column = 0; column < width; ++column, pixel += 3)
            m_mask[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)] =
                (pixel[0] | pixel[1] | pixel[2]) != 0;
    }
    m_loaded = true;
}

void ImageOverlay::Convert()
{
    m_converted.clear();
    if (!m_loaded || m_paint.kind == OverlayPaint::Kind::None)
        return;
    m_target = m_format;
    m_target.biWidth = m_image.info.biWidth;
    m_target.biHeight = m_image.info.biHeight;
    m_target.biSizeImage = static_cast<uint32_t>(ColorConverter::PictureBytes(m_target));
    m_targetPaint = OverlayPaint::For(m_target);
    // The converted bitmap gets a buffer of its own size, however large.
    if (!m_target.biSizeImage || m_targetPaint.kind == OverlayPaint::Kind::None ||
        !m_converter->Setup(m_image.info, m_target))
        return;
    m_converted.assign(m_target.biSizeImage, 0);
    if (!m_converter->Convert(m_image.pixels.data(), m_image.pixels.size(), m_converted.data(),
                              m_converted.size()))
        m_converted.clear();
}

void ImageOverlay::Place()
{
    if (!m_loaded || !m_formatKnown)
        return;
    const int W = m_paint.width, H = m_paint.height;
    const int w = m_image.info.biWidth, h = m_image.info.biHeight;
    switch (m_mode) {
    case IMG_NONE:
        m_relative.Apply(m_x, m_y, W, H, w, h);
        break;
    case IMG_BOTTOMLEFT:
        m_x = 0;
        m_y = H - h - 1;
        break;
    case IMG_TOPRIGHT:
        m_x = W - w - 1;
        m_y = 0;
        break;
    case IMG_BOTTOMRIGHT:
        m_x = W - w - 1;
        m_y = H - h - 1;
        break;
    case IMG_CENTER:
        m_x = (W - w) / 2;
        m_y = (H - h) / 2;
        break;
    default:
        m_x = m_y = 0;
        break;
    }
}

void ImageOverlay::SetImage(const char* file, int mode)
{
    Load(file);
    m_mode = mode;
    if (m_formatKnown) {
        Convert();
        Place();
    }
}

void ImageOverlay::SetImageAt(const char* file, int x, int y)
{
    Load(file);
    m_mode = IMG_NONE;
    m_x = x;
    m_y = y;
    if (m_formatKnown) {
        Convert();
        Place();
    }
}

void ImageOverlay::SetFormat(const BITMAPINFOHEADER& format)
{
    m_format = format;
    m_paint = OverlayPaint::For(format);
    m_formatKnown = true;
    Convert();
    Place();
}

void ImageOverlay::Draw(uint8_t* picture, size_t length)
{
    const OverlayPaint& p = m_paint;
    if (p.kind == OverlayPaint::Kind::None || m_converted.empty() || !picture || length < p.pictureBytes)
        return;
    const int w = m_image.info.biWidth, h = m_image.info.biHeight;
    const int visibleWidth = std::min(w, p.width);
    const int visibleHeight = std::min(h, p.height);
    const int left = OverlayLeft(m_x, visibleWidth, p.width);
    // Bitmaps stand one row lower than texts: rows y + 1 to y + visible height.
    const int top = std::max(0, std::min(m_y + 1, p.height - visibleHeight));
    const int bytesPerPixel = p.BytesPerPixel();
    const bool packedYuv = p.kind == OverlayPaint::Kind::Yuy2 || p.kind == OverlayPaint::Kind::Uyvy;
    // Offsets of luma and of the pair's U and V in a packed YUV pixel pair.
    const int luma = p.kind == OverlayPaint::Kind::Uyvy ? 1 : 0;
    const int u = p.kind == OverlayPaint::Kind::Uyvy ? 0 : 1;
    const int v = u + 2;
    for (int row = 0; row < visibleHeight; ++row) {
        // The file's first rows (the bitmap's bottom) fill the lowest rows.
        const int fileRow = visibleHeight - 1 - row;
        const uint8_t* mask = m_mask.data() + static_cast<size_t>(fileRow) * static_cast<size_t>(w);
        const int shownRow = h - 1 - fileRow;
        const uint8_t* source =
            m_converted.data() +
            static_cast<size_t>(m_targetPaint.bottomUp ? fileRow : shownRow) * m_targetPaint.stride;
        for (int column = 0; column < visibleWidth; ++column) {
            if (!mask[column])
                continue;
            const int x = left + column;
            uint8_t* pixel = p.Pixel(picture, x, top + row);
            const uint8_t* from = source + static_cast<size_t>(column) * static_cast<size_t>(bytesPerPixel);
            if (!packedYuv) {
                std::copy_n(from, bytesPerPixel, pixel);
                continue;
            }
            // The picture's pixel may stand at the other place of its pair, so
            // its chroma byte is the U or V of the source pair that it needs.
            const uint8_t* pair = source + static_cast<size_t>(column & ~1) * 2;
            pixel[luma] = from[luma];
            if ((column | 1) < w)
                pixel[1 - luma] = (x & 1) ? pair[v] : pair[u];
        }
    }
}
