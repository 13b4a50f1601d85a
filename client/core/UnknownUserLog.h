#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "Clock.h"

class Logger;

// The log of commands dropped because they name someone who is not in the
// conference. A peer can name any number of made-up ids, so each id gets one
// line, at most kMaxLines lines go out in any kWindowMs, and only the first
// kMaxRemembered ids are remembered: neither the memory nor the log grows
// with the flood. Lines that did not go out are counted on the next one.
class CUnknownUserLog
{
public:
    static constexpr int kMaxLines = 10;
    static constexpr uint32_t kWindowMs = 10000;
    static constexpr size_t kMaxRemembered = 4096;

    // Without a logger the lines go to the debugger stream (the terminal
    // client writes no log file). The clock must outlive this object.
    explicit CUnknownUserLog(Logger* log, const Clock& clock = Clock::System());

    // Notes that command `commandId` naming `userId` was dropped.
    void Note(uint16_t commandId, uint32_t userId);

    size_t Remembered() const { return m_seen.size(); }

private:
    void Write(const char* line);

    Logger* const m_log;
    const Clock& m_clock;
    std::unordered_set<uint32_t> m_seen;
    uint32_t m_windowStart = 0;
    int m_linesInWindow = 0;
    bool m_windowOpen = false;
    unsigned m_notWritten = 0;
};
