#pragma once
#include "ImageFilter.h"

// Spatial and temporal low pass over all three planes.
class Denoise3dFilter final : public ImageFilter
{
public:
    ~Denoise3dFilter() override { Release(); }
    void Release() override;
    int Process(Picture& picture, const FilterParams* params) override;

    // coefficients[256 + i] for differences i = -256 to 255 at strength d; d
    // of 0 or below gives zeros, d is kept below 255.
    static void BuildTable(double d, int coefficients[512]);
    enum Table
    {
        kLumaSpatial,
        kLumaTemporal,
        kChromaSpatial,
        kChromaTemporal,
    };
    const int* Coefficients(Table table) const { return m_tables[table]; }

private:
    void Filter(int plane, const int* spatial, const int* temporal);

    int m_strengths[3] = {-1, -1, -1};
    int m_tables[4][512] = {};
    uint8_t* m_line = nullptr;
    uint8_t* m_previous[3] = {};
    int m_previousStride[3] = {};
};
