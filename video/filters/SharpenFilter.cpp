#include "SharpenFilter.h"

#include <cstdlib>
#include <cstring>

void SharpenFilter::Release()
{
    cpu::AlignedFree(m_previous);
    m_previous = nullptr;
}

int SharpenFilter::Process(Picture& picture, const FilterParams* p)
{
    // A negative strength, like 0, turns the step off.
    if (!p->sharpenEnable || p->sharpen <= 0)
        return 0;
    if (!Prepare(picture, kLuma))
        return 0;
    if (!m_previous) {
        m_previousStride = (m_planeWidth[0] / 16 + 2) * 16;
        m_previous = static_cast<uint8_t*>(cpu::AlignedCalloc(static_cast<size_t>(m_previousStride),
                                                              static_cast<size_t>(m_planeHeight[0]), 0));
        if (!m_previous)
            return 0;
    }
    const int k = Factor(p->sharpen);
    const int groups = m_planeWidth[0] / 8;
    for (int y = 0; y < m_planeHeight[0]; ++y) {
        const uint8_t* in = m_in[0].data + static_cast<ptrdiff_t>(y) * m_in[0].stride;
        uint8_t* out = m_out[0].data + static_cast<ptrdiff_t>(y) * m_out[0].stride;
        uint8_t* previous = m_previous + static_cast<ptrdiff_t>(y) * m_previousStride;
        for (int g = 0; g < groups; ++g) {
            const uint8_t* c = in + 8 * g;
            uint8_t* prev = previous + 8 * g;
            int sum = 0;
            for (int i = 0; i < 8; ++i)
                sum += std::abs(c[i] - prev[i]);
            const int t = sum * k > 65535 ? 65535 : sum * k;
            for (int i = 0; i < 8; ++i) {
                const int d = std::abs(c[i] - prev[i]);
                int a = t == 65535 ? d : d * t / 65536;
                if (d && !a)
                    a = 1;
                const int value = c[i] > prev[i] ? prev[i] + a : prev[i] - a;
                out[8 * g + i] = prev[i] = static_cast<uint8_t>(value);
            }
        }
        if (out != in)
            std::memcpy(out + 8 * groups, in + 8 * groups, static_cast<size_t>(m_planeWidth[0] - 8 * groups));
    }
    return 1;
}
