#pragma once
// The frame number that the test-pattern camera draws at the top left of each
// picture, read back from a presented 32-bit picture.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "VideoWindowHost.h"

// The 3x5 digits of the test pattern's frame number, one row of three cells
// per entry, left cell in bit 2.
constexpr uint8_t kPatternDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Cells of a 24th of the height, from two cells in, four cells per digit; -1
// when the number cannot be read.
inline int PatternFrameNumber(const uint8_t* picture, const PictureFormat& format)
{
    const int width = format.header.biWidth, height = std::abs(format.header.biHeight);
    if (!picture || format.header.biBitCount != 32 || width <= 0)
        return -1;
    const int block = std::max(2, height / 24);
    const auto lit = [&](int cellX, int cellY) {
        const int x = 2 * block + cellX * block + block / 2, y = 2 * block + cellY * block + block / 2;
        if (x >= width || y >= height)
            return 0;
        const uint8_t* p = picture + (static_cast<size_t>(y) * width + x) * 4;
        return p[0] + p[1] + p[2] > 3 * 128 ? 1 : 0;
    };
    int number = 0, digits = 0;
    for (int d = 0; d < 9; ++d) {
        // The number's dark box ends one cell after its last digit; the bars beyond it may be bright.
        if (lit(4 * d, -1))
            break;
        uint8_t rows[5];
        bool any = false;
        for (int r = 0; r < 5; ++r) {
            rows[r] = static_cast<uint8_t>(lit(4 * d, r) << 2 | lit(4 * d + 1, r) << 1 | lit(4 * d + 2, r));
            any = any || rows[r];
        }
        // Past the box the bars run down every row alike, which no digit does.
        if (!any || std::all_of(rows, rows + 5, [&](uint8_t row) { return row == rows[0]; }))
            break;
        int digit = -1;
        for (int v = 0; v < 10 && digit < 0; ++v)
            if (std::equal(rows, rows + 5, kPatternDigitRows[v]))
                digit = v;
        if (digit < 0)
            return -1;
        number = number * 10 + digit;
        ++digits;
    }
    return digits ? number : -1;
}
