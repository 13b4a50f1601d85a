#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

constexpr uint32_t MakeFourcc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// The Windows bitmap header that describes a picture format, as our own
// record: fields in memory, 40 little-endian bytes in files and buffers.
struct BITMAPINFOHEADER
{
    static constexpr size_t kSize = 40;

    uint32_t biSize = kSize;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // positive: rows bottom-up; negative: top-down
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;

    // False when fewer than kSize bytes are given.
    static bool Read(std::span<const uint8_t> bytes, BITMAPINFOHEADER& header);
    bool Write(std::span<uint8_t> bytes) const;
};
