#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "BitmapFileHeader.h"
#include "BitmapInfoHeader.h"

// A 24-bit BMP file laid out by hand: pixel(x, row) gives B, G, R of file
// row `row` (the bottom row first).
template <class Pixel> std::vector<uint8_t> MakeBmp(int width, int height, Pixel pixel)
{
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> file(54 + stride * static_cast<size_t>(height), 0);
    BITMAPFILEHEADER head;
    head.bfSize = static_cast<uint32_t>(file.size());
    head.bfOffBits = 54;
    head.Write(file);
    BITMAPINFOHEADER info;
    info.biWidth = width;
    info.biHeight = height;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<uint32_t>(stride * static_cast<size_t>(height));
    info.Write(std::span<uint8_t>(file).subspan(14));
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            const auto bgr = pixel(x, row);
            std::copy(bgr.begin(), bgr.end(),
                      file.begin() + 54 + static_cast<ptrdiff_t>(row * stride + x * 3));
        }
    return file;
}

inline std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = ::testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}
