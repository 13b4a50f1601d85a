#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Event.h"

// Time as the suite reads it: a u32 millisecond tick that wraps about every
// 49.7 days (compare ticks only through TickDiff), and wall-clock seconds.
// Timer-driven code takes a Clock so that tests can move time by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual uint32_t TickMs() const = 0;
    virtual int64_t WallSeconds() const = 0;
    // Waits until `ms` of this clock have passed or the manual-reset event
    // `stop` is set; true when `stop` was set.
    virtual bool WaitFor(Event& stop, uint32_t ms) const;

    // The process clock: the monotonic clock for ticks, the system clock for seconds.
    static const Clock& System();
};

// Signed distance from earlier to later, correct across the u32 wrap.
inline int32_t TickDiff(uint32_t later, uint32_t earlier)
{
    return static_cast<int32_t>(later - earlier);
}

// The process clock's tick, in place of GetTickCount / timeGetTime.
uint32_t GetTickMs();

class SystemClock final : public Clock
{
public:
    uint32_t TickMs() const override;
    int64_t WallSeconds() const override;
};

// A clock that moves only when told to; Advance moves both readings.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(uint32_t tickMs = 0, int64_t wallSeconds = 1'700'000'000)
        : m_tickMs(tickMs), m_wallMs(wallSeconds * 1000)
    {
    }
    uint32_t TickMs() const override { return m_tickMs.load(); }
    int64_t WallSeconds() const override { return m_wallMs.load() / 1000; }
    void Advance(uint32_t ms)
    {
        m_tickMs.fetch_add(ms);
        m_wallMs.fetch_add(ms);
        Moved();
    }
    void SetTick(uint32_t ms)
    {
        m_tickMs.store(ms);
        Moved();
    }
    void SetWallSeconds(int64_t s) { m_wallMs.store(s * 1000); }
    // Returns once the ticks have moved `ms` on from the call, or `stop` is set.
    bool WaitFor(Event& stop, uint32_t ms) const override;
    // Threads inside WaitFor now: a test moves the clock once one waits.
    int Waiters() const { return m_waiters.load(); }

private:
    void Moved();

    std::atomic<uint32_t> m_tickMs;
    std::atomic<int64_t> m_wallMs;
    mutable std::atomic<int> m_waiters{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_moved;
};
