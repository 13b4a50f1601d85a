#pragma once
#include <cstdint>

#include "Clock.h"

// The log of a listener refusing connections for want of descriptors. A
// server near its limit with people coming and going refuses now and then
// for as long as it stays there: a line per refusal, or per start and end of
// each brief shortage, would write the log full. So the shortage is logged
// when it begins, at most once a minute while refusals go on (with how many
// there were), and once when it ends for good: a minute without a refusal.
class ShortageLog
{
public:
    static constexpr uint32_t kQuietMs = 60000;

    ShortageLog(const Clock& clock, uint16_t port, int headroom);

    // A connection refused for `why`.
    void Refused(const char* why);
    // Logs the end once a minute has passed without a refusal.
    void Check();
    // How long until Check may log the end: -1 outside a shortage.
    int NextCheckMs() const;
    bool InShortage() const { return m_inShortage; }

private:
    const Clock& m_clock;
    uint16_t m_port;
    int m_headroom;
    bool m_inShortage = false;
    uint32_t m_lineAt = 0;
    uint32_t m_lastRefusal = 0;
    // Refusals since the last line.
    uint32_t m_unlogged = 0;
};
