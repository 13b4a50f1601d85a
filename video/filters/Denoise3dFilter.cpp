#include "Denoise3dFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void Denoise3dFilter::Release()
{
    cpu::AlignedFree(m_line);
    m_line = nullptr;
    for (uint8_t*& plane : m_previous) {
        cpu::AlignedFree(plane);
        plane = nullptr;
    }
}

void Denoise3dFilter::BuildTable(double d, int coefficients[512])
{
    if (!(d > 0)) {
        std::fill(coefficients, coefficients + 512, 0);
        return;
    }
    // At 255 the curve's base is 0 and its power infinite.
    d = std::min(d, 254.0);
    const double g = std::log(0.25) / std::log(1.0 - d / 255.0);
    for (int i = -256; i < 256; ++i) {
        // |i| of 256 would take a power of a negative base.
        const double similarity = std::max(0.0, 1.0 - std::abs(i) / 255.0);
        coefficients[256 + i] = static_cast<int>(std::lround(std::pow(similarity, g) * i));
    }
}

namespace {
inline int LowPass(int previous, int current, const int* table)
{
    return current + table[256 + previous - current];
}
} // namespace

void Denoise3dFilter::Filter(int plane, const int* h, const int* t)
{
    const int width = m_planeWidth[plane];
    const int height = m_planeHeight[plane];
    const Plane& inPlane = m_in[plane];
    const Plane& outPlane = m_out[plane];
    uint8_t* line = m_line;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = inPlane.data + static_cast<ptrdiff_t>(y) * inPlane.stride;
        uint8_t* out = outPlane.data + static_cast<ptrdiff_t>(y) * outPlane.stride;
        uint8_t* prev = m_previous[plane] + static_cast<ptrdiff_t>(y) * m_previousStride[plane];
        int p = in[0];
        if (y == 0)
            line[0] = static_cast<uint8_t>(p);
        else
            line[0] = static_cast<uint8_t>(LowPass(line[0], p, h));
        out[0] = static_cast<uint8_t>(LowPass(prev[0], line[0], t));
        for (int x = 1; x < width; ++x) {
            p = LowPass(p, in[x], h);
            line[x] = static_cast<uint8_t>(y == 0 ? p : LowPass(line[x], p, h));
            out[x] = static_cast<uint8_t>(LowPass(prev[x], line[x], t));
        }
        std::memcpy(prev, out, static_cast<size_t>(width));
    }
}

int Denoise3dFilter::Process(Picture& picture, const FilterParams* p)
{
    if (!p->denoiseEnable)
        return 0;
    if (!Prepare(picture, kAllPlanes))
        return 0;
    if (p->denoiseLuma != m_strengths[0] || p->denoiseChroma != m_strengths[1] ||
        p->denoiseTemporal != m_strengths[2]) {
        m_strengths[0] = p->denoiseLuma;
        m_strengths[1] = p->denoiseChroma;
        m_strengths[2] = p->denoiseTemporal;
        const double luma = p->denoiseLuma / 100.0;
        const double chroma = p->denoiseChroma / 100.0;
        const double temporal = p->denoiseTemporal / 100.0;
        BuildTable(luma, m_tables[kLumaSpatial]);
        BuildTable(chroma, m_tables[kChromaSpatial]);
        BuildTable(temporal, m_tables[kLumaTemporal]);
        // Without luma strength the ratio has no meaning: no chroma temporal filtering.
        BuildTable(luma > 0 ? temporal / luma * chroma : 0.0, m_tables[kChromaTemporal]);
    }
    if (!m_line) {
        m_line = static_cast<uint8_t*>(cpu::AlignedAlloc(static_cast<size_t>(m_width) + 16, 0));
        if (!m_line)
            return 0;
        // The first picture is the natural past of itself.
        for (int i = 0; i < 3; ++i) {
            m_previousStride[i] = (m_planeWidth[i] / 16 + 2) * 16;
            m_previous[i] = static_cast<uint8_t*>(cpu::AlignedAlloc(
                static_cast<size_t>(m_previousStride[i]) * static_cast<size_t>(m_planeHeight[i]), 0));
            if (!m_previous[i]) {
                Release();
                return 0;
            }
            cpu::CopyPlane(m_previous[i], m_previousStride[i], m_in[i].data, m_in[i].stride, m_planeWidth[i],
                           m_planeHeight[i]);
        }
    }
    Filter(0, m_tables[kLumaSpatial], m_tables[kLumaTemporal]);
    Filter(1, m_tables[kChromaSpatial], m_tables[kChromaTemporal]);
    Filter(2, m_tables[kChromaSpatial], m_tables[kChromaTemporal]);
    return 1;
}
