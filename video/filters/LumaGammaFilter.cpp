#include "LumaGammaFilter.h"

#include <algorithm>
#include <cmath>

uint8_t LumaGammaFilter::Curve(int v, int gamma)
{
    gamma = std::max(gamma, 1);
    const double value = std::pow(v / 255.0, 100.0 / gamma) * 255;
    return static_cast<uint8_t>(static_cast<int>(value) % 256);
}

int LumaGammaFilter::Process(Picture& picture, const FilterParams* p)
{
    const bool gainOn = p->lumaGain != p->neutralLumaGain || p->lumaOffset != p->neutralLumaOffset;
    const bool gammaOn = p->gamma != p->neutralGamma;
    if (!gainOn && !gammaOn)
        return 0;
    if (!Prepare(picture, kLuma))
        return 0;
    // Gain 0 to 256 keeps y x gain within 16 bits, as the filter was designed;
    // offsets beyond a full swing clip the same.
    const int gain = std::clamp(p->lumaGain, 0, 256);
    const int offset = std::clamp(p->lumaOffset, -255, 255);
    const int gamma = std::max(p->gamma, 1);
    if (gammaOn && gamma != m_tableGamma) {
        for (int v = 0; v < 256; ++v)
            m_table[v] = Curve(v, gamma);
        m_tableGamma = gamma;
    }
    for (int y = 0; y < m_planeHeight[0]; ++y) {
        const uint8_t* in = m_in[0].data + static_cast<ptrdiff_t>(y) * m_in[0].stride;
        uint8_t* out = m_out[0].data + static_cast<ptrdiff_t>(y) * m_out[0].stride;
        for (int x = 0; x < m_planeWidth[0]; ++x) {
            int v = in[x];
            if (gainOn)
                v = std::clamp(((v * gain + 64) >> 7) + offset, 0, 255);
            out[x] = gammaOn ? m_table[v] : static_cast<uint8_t>(v);
        }
    }
    return 1;
}
