#include "PlayWaiter.h"

#include <chrono>

namespace {
class RealTimeWaiter final : public IPlayWaiter
{
public:
    void WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                 const std::function<bool()>& wake) override
    {
        cv.wait_for(lock, std::chrono::milliseconds(ms), wake);
    }
};
} // namespace

IPlayWaiter& IPlayWaiter::RealTime()
{
    static RealTimeWaiter waiter;
    return waiter;
}
