#pragma once
// Helpers of the audio/video manager's tests: tone measures, a log sink that
// keeps the lines, and the virtual device's indexes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "AudioDevice.h"
#include "Logger.h"

// Power of one frequency in the PCM (Goertzel).
inline double TonePower(std::span<const int16_t> pcm, double frequency, double rate)
{
    const double coeff = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (int16_t x : pcm) {
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// Signal-to-noise of a pure tone in dB: the tone's share of the PCM's energy
// against the rest, measured in 100 ms blocks so that a phase jump after a
// lost packet costs only its own block.
inline double ToneSnrDb(std::span<const int16_t> pcm, double frequency, double rate)
{
    const size_t block = static_cast<size_t>(rate / 10);
    double tone = 0, total = 0;
    for (size_t at = 0; at + block <= pcm.size(); at += block) {
        const auto part = pcm.subspan(at, block);
        for (int16_t x : part)
            total += double(x) * x;
        // Goertzel power of a sine of amplitude A over N samples is (A N / 2)^2,
        // its energy A^2 N / 2: energy = 2 P / N.
        tone += 2 * TonePower(part, frequency, rate) / double(block);
    }
    const double rest = std::max(total - tone, 1e-9);
    return 10 * std::log10(std::max(tone, 1e-9) / rest);
}

// Share of the 100 ms blocks in which the tone stands at least `db` above the
// rest: a few blocks spoilt by a late packet on a loaded machine do not hide
// whether the right voice is heard cleanly.
inline double ToneBlocksAbove(std::span<const int16_t> pcm, double frequency, double rate, double db)
{
    const size_t block = static_cast<size_t>(rate / 10);
    size_t blocks = 0, clean = 0;
    for (size_t at = 0; at + block <= pcm.size(); at += block, ++blocks)
        clean += ToneSnrDb(pcm.subspan(at, block), frequency, rate) >= db;
    return blocks ? double(clean) / double(blocks) : 0;
}

class KeptLines final : public LogSink
{
public:
    KeptLines() { Logger::SetDebuggerSink(this); }
    ~KeptLines() override { Logger::SetDebuggerSink(nullptr); }
    void Write(const char* text, size_t length) override
    {
        std::lock_guard guard(m_lock);
        m_text.append(text, length);
    }
    size_t Count(const std::string& line) const
    {
        std::lock_guard guard(m_lock);
        size_t n = 0;
        for (size_t at = m_text.find(line); at != std::string::npos; at = m_text.find(line, at + 1))
            ++n;
        return n;
    }

private:
    mutable std::mutex m_lock;
    std::string m_text;
};

// The processor encodes once the client has chosen a codec: G.722.1 at 32 kbps.
inline constexpr int kG7221Codec = 7;

inline int VirtualCapture()
{
    return Audio_GetCapDevicesCount() - 1;
}
inline int VirtualPlayback()
{
    return Audio_GetPlayDevicesCount() - 1;
}
