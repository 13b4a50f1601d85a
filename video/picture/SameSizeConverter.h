#pragma once
#include <cstdint>

#include "CpuFeatures.h"

struct SwsContext;

// libswscale between two colour spaces at one picture size: the last resort
// of the picture conversion.
class SameSizeConverter
{
public:
    SameSizeConverter() = default;
    ~SameSizeConverter() { Release(); }
    SameSizeConverter(const SameSizeConverter&) = delete;
    SameSizeConverter& operator=(const SameSizeConverter&) = delete;

    // False when either code has no libswscale format or the scaler refuses the pair.
    bool Init(int width, int height, uint32_t sourceCode, uint32_t destinationCode);
    // Planes in the order Y, U (Cb), V (Cr) for planar codes; true when rows came out.
    bool Convert(const uint8_t* const source[4], const int sourceStrides[4], uint8_t* const destination[4],
                 const int destinationStrides[4]);
    void Release();

    // libswscale's pixel format for a code (AV_PIX_FMT_NONE when it has none).
    static int PixelFormat(uint32_t code);

private:
    bool Fail();

    SwsContext* m_context = nullptr;
    int m_height = 0;
    // libswscale may write whole SIMD blocks past a row's end, so it writes
    // into rows with room to spare and the rows are copied out.
    AlignedBuffer m_work;
    uint8_t* m_workPlanes[4] = {};
    int m_workStrides[4] = {};
    int m_planes = 0;
    int m_rowBytes[4] = {};
    int m_rows[4] = {};
};
