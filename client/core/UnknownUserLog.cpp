#include "UnknownUserLog.h"

#include <cstdio>
#include <cstring>

#include "Logger.h"

CUnknownUserLog::CUnknownUserLog(Logger* log, const Clock& clock) : m_log(log), m_clock(clock)
{}

void CUnknownUserLog::Note(uint16_t commandId, uint32_t userId)
{
    if (m_seen.count(userId))
        return;
    if (m_seen.size() < kMaxRemembered)
        m_seen.insert(userId);
    const uint32_t now = m_clock.TickMs();
    if (!m_windowOpen || TickDiff(now, m_windowStart) >= static_cast<int32_t>(kWindowMs)) {
        m_windowOpen = true;
        m_windowStart = now;
        m_linesInWindow = 0;
    }
    if (m_linesInWindow >= kMaxLines) {
        ++m_notWritten;
        return;
    }
    ++m_linesInWindow;
    char line[160];
    if (m_notWritten) {
        std::snprintf(line, sizeof line, "%u more commands for users not in the conference were not logged\n",
                      m_notWritten);
        Write(line);
        m_notWritten = 0;
    }
    std::snprintf(line, sizeof line, "ignored command %u for user %u, who is not in the conference\n",
                  unsigned(commandId), unsigned(userId));
    Write(line);
}

void CUnknownUserLog::Write(const char* line)
{
    if (m_log)
        m_log->Print(1, "%s", line);
    else
        Logger::DebugOutput(line, std::strlen(line));
}
