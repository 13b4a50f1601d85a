#include "EnergyMeter.h"

#include <algorithm>
#include <span>

#include "ByteOrder.h"

namespace {
uint64_t SumMagnitudes16Mono(const uint8_t* pcm, size_t samples)
{
    const std::span<const uint8_t> bytes(pcm, 2 * samples);
    uint64_t sum = 0;
    for (size_t i = 0; i < samples; ++i) {
        const auto x = static_cast<int16_t>(byteorder::Le16(bytes, 2 * i));
        sum += static_cast<uint64_t>(x < 0 ? -static_cast<int32_t>(x) : x);
    }
    return sum;
}
} // namespace

EnergyMeter::EnergyMeter(const Clock& clock) : m_clock(clock)
{
    Start();
}

void EnergyMeter::Start()
{
    m_lastRefresh = m_clock.TickMs();
    m_sumFunction = SumMagnitudes16Mono;
    m_level = 0;
    m_sum = 0;
    m_count = 0;
}

void EnergyMeter::Feed(const uint8_t* pcm, size_t bytes)
{
    const uint32_t now = m_clock.TickMs();
    if (TickDiff(now, m_lastRefresh) >= static_cast<int32_t>(kRefreshMs)) {
        const uint64_t mean = m_count == 0 ? 0 : m_sum / m_count;
        m_level = static_cast<int>(std::min<uint64_t>(mean * 100 / kFullScale, 100));
        m_sum = 0;
        m_count = 0;
        m_lastRefresh = now;
    }
    if (pcm == nullptr)
        return;
    const size_t samples = bytes / 2;
    m_count += static_cast<uint32_t>(samples);
    m_sum += m_sumFunction(pcm, samples);
}
