#include "SaveBitmapFile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BitmapFileHeader.h"
#include "ColorConverter.h"

int SaveBitmapFile(const uint8_t* picture, size_t length, const BITMAPINFOHEADER& format, const char* path)
{
    if (!picture || !path)
        return 0;
    BITMAPINFOHEADER rgb;
    rgb.biWidth = format.biWidth;
    rgb.biHeight = static_cast<int32_t>(std::abs(format.biHeight));
    rgb.biBitCount = 24;
    rgb.biCompression = BI_RGB;
    rgb.biSizeImage = static_cast<uint32_t>(ColorConverter::PictureBytes(rgb));
    ColorConverter converter;
    if (!rgb.biSizeImage || !converter.Setup(format, rgb))
        return 0;
    const size_t headers = BITMAPFILEHEADER::kSize + BITMAPINFOHEADER::kSize;
    std::vector<uint8_t> file(headers + rgb.biSizeImage);
    if (!converter.Convert(picture, length, file.data() + headers, rgb.biSizeImage))
        return 0;
    BITMAPFILEHEADER head;
    head.bfSize = static_cast<uint32_t>(file.size());
    head.bfOffBits = static_cast<uint32_t>(headers);
    head.Write(file);
    rgb.Write(std::span<uint8_t>(file).subspan(BITMAPFILEHEADER::kSize));
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written ? 1 : 0;
}
