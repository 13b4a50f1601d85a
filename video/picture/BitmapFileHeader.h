#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// The 14-byte head of a BMP file, little-endian.
struct BITMAPFILEHEADER
{
    static constexpr size_t kSize = 14;
    static constexpr uint16_t kMagic = 0x4D42; // "BM"

    uint16_t bfType = kMagic;
    uint32_t bfSize = 0;
    uint16_t bfReserved1 = 0;
    uint16_t bfReserved2 = 0;
    uint32_t bfOffBits = 0;

    static bool Read(std::span<const uint8_t> bytes, BITMAPFILEHEADER& header);
    bool Write(std::span<uint8_t> bytes) const;
};
