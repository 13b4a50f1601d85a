#include "OverlayPaint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ColorConverter.h"
#include "ColorSpace.h"

OverlayPaint OverlayPaint::For(const BITMAPINFOHEADER& format)
{
    OverlayPaint paint;
    const bool rgb = format.biCompression == BI_RGB || format.biCompression == BI_BITFIELDS;
    if (format.biCompression == MakeFourcc('Y', 'U', 'Y', '2'))
        paint.kind = Kind::Yuy2;
    else if (format.biCompression == MakeFourcc('U', 'Y', 'V', 'Y'))
        paint.kind = Kind::Uyvy;
    else if (rgb && format.biBitCount == 16)
        paint.kind = Kind::Rgb16;
    else if (format.biCompression == BI_RGB && format.biBitCount == 24)
        paint.kind = Kind::Rgb24;
    else if (format.biCompression == BI_RGB && format.biBitCount == 32)
        paint.kind = Kind::Rgb32;
    uint32_t code = 0;
    int strides[4] = {};
    paint.pictureBytes = ColorConverter::PictureBytes(format);
    if (paint.kind == Kind::None || !paint.pictureBytes || !FormatToColorSpace(format, code, strides)) {
        paint.kind = Kind::None;
        return paint;
    }
    paint.width = format.biWidth;
    paint.height = static_cast<int>(std::llabs(format.biHeight));
    paint.stride = static_cast<size_t>(strides[0]);
    paint.bottomUp = rgb && format.biHeight > 0;
    return paint;
}

int OverlayPaint::BytesPerPixel() const
{
    switch (kind) {
    case Kind::Rgb24:
        return 3;
    case Kind::Rgb32:
        return 4;
    case Kind::None:
        return 0;
    default:
        return 2;
    }
}

int OverlayLeft(int x, int visible, int size)
{
    return std::max(0, std::min(x, size - visible - 1));
}

void RelativePosition::Apply(int& x, int& y, int pictureWidth, int pictureHeight, int width, int height)
{
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return;
    if (std::fabs(fx) < 1e-5f)
        fx = static_cast<float>(x) / static_cast<float>(pictureWidth);
    else
        x = std::min(static_cast<int>(static_cast<float>(pictureWidth) * fx), pictureWidth - width);
    if (std::fabs(fy) < 1e-5f)
        fy = static_cast<float>(y) / static_cast<float>(pictureHeight);
    else
        y = std::min(static_cast<int>(static_cast<float>(pictureHeight) * fy), pictureHeight - height);
}
