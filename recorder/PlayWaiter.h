#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// The play thread's timed wait for a record's due time. It returns when wake()
// holds (a stop or a seek; the condition variable is notified then) or when ms
// milliseconds have passed. Tests give one that moves a manual clock to the due
// time instead of sleeping.
class IPlayWaiter
{
public:
    virtual ~IPlayWaiter() = default;
    virtual void WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                         const std::function<bool()>& wake) = 0;

    // Waits in real time.
    static IPlayWaiter& RealTime();
};
