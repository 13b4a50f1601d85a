#include "ShortageLog.h"

#include <algorithm>

#include "DescriptorLimit.h"
#include "ServerLogger.h"

ShortageLog::ShortageLog(const Clock& clock, uint16_t port, int headroom)
    : m_clock(clock), m_port(port), m_headroom(headroom), m_lineAt(clock.TickMs())
{
    // Read once here, while descriptors are free: a sanitizer build checks the
    // clock's type at its first call through a pipe, which it cannot make
    // when accept has just failed for want of descriptors.
}

void ShortageLog::Refused(const char* why)
{
    const uint32_t now = m_clock.TickMs();
    m_lastRefusal = now;
    if (!m_inShortage) {
        m_inShortage = true;
        m_lineAt = now;
        m_unlogged = 0;
        SERVER_LOG(ServerLogger::kError,
                   "ListenThread: refusing new connections on port %u (%s): velkron may hold %llu open "
                   "descriptors and keeps %d of them for the participants already in. New logins are taken "
                   "again once some leave.",
                   m_port, why, static_cast<unsigned long long>(DescriptorLimit::Current()), m_headroom);
        return;
    }
    ++m_unlogged;
    if (TickDiff(now, m_lineAt) < static_cast<int32_t>(kQuietMs))
        return;
    SERVER_LOG(ServerLogger::kError,
               "ListenThread: still refusing new connections on port %u now and then (%s): %u refused since "
               "the last line.",
               m_port, why, m_unlogged);
    m_lineAt = now;
    m_unlogged = 0;
}

void ShortageLog::Check()
{
    if (!m_inShortage || TickDiff(m_clock.TickMs(), m_lastRefusal) < static_cast<int32_t>(kQuietMs))
        return;
    m_inShortage = false;
    SERVER_LOG(ServerLogger::kInfo,
               "ListenThread: accepting connections on port %u again; %u refused since the last line.",
               m_port, m_unlogged);
    m_unlogged = 0;
}

int ShortageLog::NextCheckMs() const
{
    if (!m_inShortage)
        return -1;
    return std::max<int32_t>(0, static_cast<int32_t>(kQuietMs) - TickDiff(m_clock.TickMs(), m_lastRefusal));
}
