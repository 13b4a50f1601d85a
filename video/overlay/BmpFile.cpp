#include "BmpFile.h"

#include "BitmapFileHeader.h"

bool ReadBmpImage(std::span<const uint8_t> file, BmpImage& image, std::string& reason)
{
    BITMAPFILEHEADER head;
    BITMAPINFOHEADER info;
    if (!BITMAPFILEHEADER::Read(file, head) || head.bfType != BITMAPFILEHEADER::kMagic) {
        reason = "not a BMP file";
        return false;
    }
    if (!BITMAPINFOHEADER::Read(file.subspan(BITMAPFILEHEADER::kSize), info) ||
        info.biSize < BITMAPINFOHEADER::kSize) {
        reason = "no 40-byte info header";
        return false;
    }
    if (info.biBitCount != 24 || info.biCompression != BI_RGB) {
        reason = "not 24-bit uncompressed";
        return false;
    }
    if (info.biWidth < 1 || info.biWidth > BmpImage::kMaxWidth || info.biHeight < 1 ||
        info.biHeight > BmpImage::kMaxHeight) {
        reason = "size out of range";
        return false;
    }
    const size_t stride = (static_cast<size_t>(info.biWidth) * 3 + 3) & ~size_t{3};
    const size_t bytes = stride * static_cast<size_t>(info.biHeight);
    if (head.bfOffBits > file.size() || bytes > file.size() - head.bfOffBits) {
        reason = "pixel data outside the file";
        return false;
    }
    image.info = BITMAPINFOHEADER{};
    image.info.biWidth = info.biWidth;
    image.info.biHeight = info.biHeight;
    image.info.biBitCount = 24;
    image.info.biSizeImage = static_cast<uint32_t>(bytes);
    image.stride = stride;
    image.pixels.assign(file.begin() + head.bfOffBits,
                        file.begin() + head.bfOffBits + static_cast<ptrdiff_t>(bytes));
    return true;
}
