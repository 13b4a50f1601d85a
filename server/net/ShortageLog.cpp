#include "ShortageLog.h"

#include <algorithm>

#include "DescriptorLimit.h"
#include "ServerLogger.h"

ShortageLog::ShortageLog(const Clock& clock, Texts texts)
    : m_clock(clock), m_texts(std::move(texts)), m_lineAt(clock.TickMs())
{
    // Read once here, while descriptors are free: a sanitizer build checks the
    // clock's type at its first call through a pipe, which it cannot make
    // when accept has just failed for want of descriptors.
}

ShortageLog::ShortageLog(const Clock& clock, uint16_t port, int headroom)
    : ShortageLog(clock, Texts{"ListenThread", "new connections on port " + std::to_string(port),
                               "connections on port " + std::to_string(port), [headroom] {
                                   return "velkron may hold " + std::to_string(DescriptorLimit::Current()) +
                                          " open descriptors and keeps " + std::to_string(headroom) +
                                          " of them for the participants already in. New logins are taken "
                                          "again once some leave.";
                               }})
{}

void ShortageLog::Refused(const char* why)
{
    Refused([why] { return std::string(why); });
}

void ShortageLog::Refused(const std::function<std::string()>& why)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t now = m_clock.TickMs();
    m_lastRefusal = now;
    // The lines are made in memory that may be short too: a line that finds
    // none is lost, and the count goes on as if it had been written.
    if (!m_inShortage) {
        m_inShortage = true;
        m_lineAt = now;
        m_unlogged = 0;
        try {
            const std::string detail = m_texts.detail ? ": " + m_texts.detail() : ".";
            SERVER_LOG(m_texts.level, "%s: %s %s (%s)%s", m_texts.source.c_str(), m_texts.doing.c_str(),
                       m_texts.refused.c_str(), why().c_str(), detail.c_str());
        } catch (const std::bad_alloc&) {
        }
        return;
    }
    ++m_unlogged;
    if (TickDiff(now, m_lineAt) < static_cast<int32_t>(kQuietMs))
        return;
    try {
        SERVER_LOG(m_texts.level, "%s: still %s %s now and then (%s): %u %s since the last line.",
                   m_texts.source.c_str(), m_texts.doing.c_str(), m_texts.refused.c_str(), why().c_str(),
                   m_unlogged, m_texts.done.c_str());
    } catch (const std::bad_alloc&) {
    }
    m_lineAt = now;
    m_unlogged = 0;
}

void ShortageLog::Check()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_inShortage || TickDiff(m_clock.TickMs(), m_lastRefusal) < static_cast<int32_t>(kQuietMs))
        return;
    m_inShortage = false;
    SERVER_LOG(ServerLogger::kInfo, "%s: %s %s again; %u %s since the last line.", m_texts.source.c_str(),
               m_texts.undoing.c_str(), m_texts.accepted.c_str(), m_unlogged, m_texts.done.c_str());
    m_unlogged = 0;
}

int ShortageLog::NextCheckMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_inShortage)
        return -1;
    return std::max<int32_t>(0, static_cast<int32_t>(kQuietMs) - TickDiff(m_clock.TickMs(), m_lastRefusal));
}

bool ShortageLog::InShortage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inShortage;
}
