#include "Clock.h"

#include <chrono>
#include <ctime>
#include <new>

const Clock& Clock::System()
{
    // Never destroyed: libraries log from their unload functions, which run
    // after the program's static objects have gone. Made in static storage,
    // not on the heap, so a library unloaded early leaves nothing behind.
    alignas(SystemClock) static unsigned char storage[sizeof(SystemClock)];
    static const SystemClock* const clock = new (storage) SystemClock;
    return *clock;
}

uint32_t SystemClock::TickMs() const
{
    return GetTickMs();
}

int64_t SystemClock::WallSeconds() const
{
    return static_cast<int64_t>(std::time(nullptr));
}

uint32_t GetTickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
    return static_cast<uint32_t>(ms);
}

bool Clock::WaitFor(Event& stop, uint32_t ms) const
{
    return stop.Wait(ms);
}

bool ManualClock::WaitFor(Event& stop, uint32_t ms) const
{
    const uint32_t until = TickMs() + ms;
    m_waiters.fetch_add(1);
    bool stopped = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The stop event has no link to this clock: it is looked at between
        // short waits, so a stop is seen within a few milliseconds.
        while (!(stopped = stop.IsSet()) && TickDiff(TickMs(), until) < 0)
            m_moved.wait_for(lock, std::chrono::milliseconds(5));
    }
    m_waiters.fetch_sub(1);
    return stopped;
}

void ManualClock::Moved()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_moved.notify_all();
}
