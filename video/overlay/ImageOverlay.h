#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "BmpFile.h"
#include "OverlayPaint.h"

class ColorConverter;
class Logger;

// Where the picture overlay stands (W, H the picture size, w, h the bitmap's).
enum IMG_DISPLAYMODE : int
{
    IMG_TOPLEFT = 0,     // (0, 0)
    IMG_BOTTOMLEFT = 1,  // (0, H - h - 1)
    IMG_TOPRIGHT = 2,    // (W - w - 1, 0)
    IMG_BOTTOMRIGHT = 3, // (W - w - 1, H - h - 1)
    IMG_CENTER = 4,      // ((W - w) / 2, (H - h) / 2)
    IMG_NONE = 254,      // no picture overlay; placed at a point
};

// A 24-bit BMP drawn into pictures: loaded and converted to the picture format
// once, then its non-black pixels are copied into each picture.
class ImageOverlay
{
public:
    explicit ImageOverlay(Logger* log = nullptr);
    virtual ~ImageOverlay();
    ImageOverlay(const ImageOverlay&) = delete;
    ImageOverlay& operator=(const ImageOverlay&) = delete;

    // A file that cannot be read or is refused leaves nothing loaded.
    void SetImage(const char* file, int mode);
    void SetImageAt(const char* file, int x, int y);
    void SetFormat(const BITMAPINFOHEADER& format);
    void Draw(uint8_t* picture, size_t length);

    bool Loaded() const { return m_loaded; }
    int X() const { return m_x; }
    int Y() const { return m_y; }

private:
    void Load(const char* file);
    void Convert();
    void Place();

    Logger* m_log;
    BmpImage m_image;
    std::vector<uint8_t> m_mask; // file row order
    BITMAPINFOHEADER m_format;
    OverlayPaint m_paint;
    int m_x = 0;
    int m_y = 0;
    std::unique_ptr<ColorConverter> m_converter;
    BITMAPINFOHEADER m_target;
    OverlayPaint m_targetPaint;
    std::vector<uint8_t> m_converted;
    bool m_loaded = false;
    bool m_formatKnown = false;
    int m_mode = IMG_NONE;
    RelativePosition m_relative;
};
