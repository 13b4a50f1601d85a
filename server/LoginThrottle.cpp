#include "LoginThrottle.h"

namespace {
// Records kept before the ones that count no more are swept out.
constexpr size_t kSweepAbove = 1024;
} // namespace

void LoginThrottle::Configure(uint32_t failures, uint32_t windowSec, uint32_t banSec)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_failures = failures;
    m_windowMs = windowSec * 1000;
    m_banMs = banSec * 1000;
    m_records.clear();
}

void LoginThrottle::Expire(Record& record, uint32_t now) const
{
    if (record.banned && TickDiff(now, record.bannedAt) >= static_cast<int32_t>(m_banMs)) {
        record.banned = false;
        record.failures.clear();
    }
    while (!record.failures.empty() &&
           TickDiff(now, record.failures.front()) >= static_cast<int32_t>(m_windowMs))
        record.failures.pop_front();
}

void LoginThrottle::Sweep(uint32_t now)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        Expire(it->second, now);
        it = !it->second.banned && it->second.failures.empty() ? m_records.erase(it) : std::next(it);
    }
}

bool LoginThrottle::Banned(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_failures == 0)
        return false;
    const auto it = m_records.find(address);
    if (it == m_records.end())
        return false;
    Expire(it->second, m_clock.TickMs());
    return it->second.banned;
}

bool LoginThrottle::Failed(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_failures == 0)
        return false;
    const uint32_t now = m_clock.TickMs();
    if (m_records.size() > kSweepAbove)
        Sweep(now);
    Record& record = m_records[address];
    Expire(record, now);
    if (record.banned)
        return false;
    record.failures.push_back(now);
    if (record.failures.size() < m_failures)
        return false;
    record.banned = true;
    record.bannedAt = now;
    record.failures.clear();
    return true;
}

void LoginThrottle::Passed(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_records.erase(address);
}
