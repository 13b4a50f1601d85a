#include "HueSaturationFilter.h"

#include <algorithm>
#include <cmath>

HueSaturationFilter::HueSaturationFilter()
{
    for (int h = -180; h <= 180; ++h) {
        const double angle = h * 3.1415926 / 180;
        m_sine[h + 180] = static_cast<int>(std::sin(angle) * 128);
        m_cosine[h + 180] = static_cast<int>(std::cos(angle) * 128);
    }
}

int HueSaturationFilter::Process(Picture& picture, const FilterParams* p)
{
    if (p->hue == p->neutralHue && p->saturation == p->neutralSaturation)
        return 0;
    if (!Prepare(picture, kChroma))
        return 0;
    // The hue comes from another participant's settings too: it indexes the tables.
    const int hue = std::clamp(p->hue, -180, 180);
    const int64_t s = Sine(hue);
    const int64_t c = Cosine(hue);
    const int64_t saturation = p->saturation;
    for (int y = 0; y < m_planeHeight[1]; ++y) {
        const uint8_t* inU = m_in[1].data + static_cast<ptrdiff_t>(y) * m_in[1].stride;
        const uint8_t* inV = m_in[2].data + static_cast<ptrdiff_t>(y) * m_in[2].stride;
        uint8_t* outU = m_out[1].data + static_cast<ptrdiff_t>(y) * m_out[1].stride;
        uint8_t* outV = m_out[2].data + static_cast<ptrdiff_t>(y) * m_out[2].stride;
        for (int x = 0; x < m_planeWidth[1]; ++x) {
            const int64_t u = inU[x] - 128;
            const int64_t v = inV[x] - 128;
            const int64_t nu = ((((u * c) >> 7) + ((v * s) >> 7)) * saturation >> 6) + 128;
            const int64_t nv = ((((v * c) >> 7) - ((u * s) >> 7)) * saturation >> 6) + 128;
            outU[x] = static_cast<uint8_t>(std::clamp<int64_t>(nu, 0, 255));
            outV[x] = static_cast<uint8_t>(std::clamp<int64_t>(nv, 0, 255));
        }
    }
    return 1;
}
