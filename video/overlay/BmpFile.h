#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "BitmapInfoHeader.h"

// A 24-bit uncompressed BMP read from outside input. The header is normalised
// (size 40, one plane, image size of the padded rows); the pixels are the
// padded rows, bottom row first, as in the file.
struct BmpImage
{
    static constexpr int32_t kMaxWidth = 4096;
    static constexpr int32_t kMaxHeight = 3072;

    BITMAPINFOHEADER info;
    std::vector<uint8_t> pixels;
    size_t stride = 0;
};

// False with the reason when the bytes are not such a file.
bool ReadBmpImage(std::span<const uint8_t> file, BmpImage& image, std::string& reason);
