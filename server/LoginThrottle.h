#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "Clock.h"

// Wrong passwords per remote address: an address that sends too many within a
// window has all its logins refused for a while, so that the password cannot
// be guessed at network speed.
class LoginThrottle
{
public:
    static constexpr uint32_t kDefaultFailures = 10;
    static constexpr uint32_t kDefaultWindowSec = 120;
    static constexpr uint32_t kDefaultBanSec = 300;

    explicit LoginThrottle(const Clock& clock) : m_clock(clock) {}

    // `failures` of 0 turns the throttle off.
    void Configure(uint32_t failures, uint32_t windowSec, uint32_t banSec);
    // True while `address` is refused.
    bool Banned(const std::string& address);
    // Counts a wrong password from `address`; true when it starts a ban.
    bool Failed(const std::string& address);
    // A login that passed: the address's earlier failures no longer count.
    void Passed(const std::string& address);

    uint32_t BanSeconds() const { return m_banMs / 1000; }
    uint32_t WindowSeconds() const { return m_windowMs / 1000; }
    uint32_t Failures() const { return m_failures; }

private:
    struct Record
    {
        std::deque<uint32_t> failures;
        bool banned = false;
        uint32_t bannedAt = 0;
    };
    // Drops what no longer counts: failures older than the window, bans that ran out.
    void Expire(Record& record, uint32_t now) const;
    void Sweep(uint32_t now);

    const Clock& m_clock;
    uint32_t m_failures = kDefaultFailures;
    uint32_t m_windowMs = kDefaultWindowSec * 1000;
    uint32_t m_banMs = kDefaultBanSec * 1000;
    std::mutex m_lock;
    std::map<std::string, Record> m_records;
};
