#pragma once
#include <cstddef>
#include <cstdint>

#include "BitmapInfoHeader.h"

// How overlays reach the pixels of a picture in one format: where a pixel of
// picture coordinates (x from the left, y from the top as shown) lies in
// memory, whatever the row order.
struct OverlayPaint
{
    enum class Kind
    {
        None,
        Yuy2,
        Uyvy,
        Rgb16,
        Rgb24,
        Rgb32,
    };

    Kind kind = Kind::None;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    size_t pictureBytes = 0;
    bool bottomUp = false;

    // The five formats overlays draw into; any other gives Kind::None.
    static OverlayPaint For(const BITMAPINFOHEADER& format);

    int BytesPerPixel() const;
    uint8_t* Pixel(uint8_t* picture, int x, int y) const
    {
        const size_t row = static_cast<size_t>(bottomUp ? height - 1 - y : y);
        return picture + row * stride + static_cast<size_t>(x) * static_cast<size_t>(BytesPerPixel());
    }
};

// The first column of an overlay visible width wide at x: kept one pixel off
// the right edge as the overlays always were, and inside the picture even when
// the overlay is as wide as the picture.
int OverlayLeft(int x, int visible, int size);

// Where the relative position of an overlay at a point stands: the first
// picture format fixes the point as a fraction of the picture, later formats
// move it to the same fraction while keeping the overlay inside.
struct RelativePosition
{
    float fx = 0;
    float fy = 0;

    void Apply(int& x, int& y, int pictureWidth, int pictureHeight, int width, int height);
};
