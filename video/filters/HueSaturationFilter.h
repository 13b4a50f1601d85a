#pragma once
#include "ImageFilter.h"

// Rotates the hue and scales the saturation of the chroma planes.
class HueSaturationFilter final : public ImageFilter
{
public:
    HueSaturationFilter();
    int Process(Picture& picture, const FilterParams* params) override;

    // Sine and cosine of -180 to 180 degrees, times 128, truncated.
    int Sine(int degrees) const { return m_sine[degrees + 180]; }
    int Cosine(int degrees) const { return m_cosine[degrees + 180]; }

private:
    int m_sine[361];
    int m_cosine[361];
};
