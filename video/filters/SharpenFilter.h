#pragma once
#include "ImageFilter.h"

// Motion-adaptive temporal smoothing of luma: groups of eight pixels that
// changed little since the last output follow the new picture slowly.
class SharpenFilter final : public ImageFilter
{
public:
    ~SharpenFilter() override { Release(); }
    void Release() override;
    int Process(Picture& picture, const FilterParams* params) override;

    // The factor a group's total change is multiplied by.
    static int Factor(int strength) { return (65536 + strength / 2) / strength; }

private:
    uint8_t* m_previous = nullptr; // the last output luma, starting black
    int m_previousStride = 0;
};
