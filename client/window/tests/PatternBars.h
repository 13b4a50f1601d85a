#pragma once
// The test-pattern camera's eight colour bars, seen in a picture of a window.
#include <QColor>
#include <QImage>
#include <cstdlib>

// How many of the eight bars' colours a row of the picture shows (within the
// rounding of a studio-range picture, the codec and the scaling).
inline int BarColoursInRow(const QImage& shot, int left, int right, int y)
{
    const int bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                            {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    int seen = 0;
    for (const auto& bar : bars) {
        for (int x = left; x < right; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - bar[0]) < 40 && std::abs(c.green() - bar[1]) < 40 &&
                std::abs(c.blue() - bar[2]) < 40) {
                ++seen;
                break;
            }
        }
    }
    return seen;
}
