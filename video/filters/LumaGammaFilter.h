#pragma once
#include "ImageFilter.h"

// Luma gain and offset, then a gamma curve.
class LumaGammaFilter final : public ImageFilter
{
public:
    int Process(Picture& picture, const FilterParams* params) override;

    // The curve's value for v at gamma x 100 (below 1 taken as 1).
    static uint8_t Curve(int v, int gamma);

private:
    int m_tableGamma = -1;
    uint8_t m_table[256] = {};
};
