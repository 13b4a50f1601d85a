// The timer queue when an allocation fails: its own program, since it puts
// its own global operator new in place of the library's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Clock.h"
#include "Event.h"
#include "TimerQueue.h"

namespace {
// Counts down this thread's allocations while above 0; the one that reaches
// 0 fails.
thread_local int t_failIn = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (t_failIn > 0 && --t_failIn == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
// The replaced operator new takes its memory from malloc: free gives it back.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(TimerQueueShortageTest, ATimerThatFindsNoMemoryLeavesTheQueueWhole)
{
    ManualClock clock;
    TimerQueue queue(clock);
    ASSERT_TRUE(queue.Start());
    // Each of the creation's allocations in turn fails; those created are deleted.
    for (int failing = 1; failing <= 8; ++failing) {
        uint32_t id = 0;
        t_failIn = failing;
        try {
            id = queue.CreateTimer(0, 0, [] {});
        } catch (const std::bad_alloc&) {
        }
        t_failIn = 0;
        if (id != 0)
            queue.DeleteTimer(id, true);
    }
    Event fired(false);
    ASSERT_NE(queue.CreateTimer(0, 0, [&] { fired.Set(); }), 0u);
    queue.Recheck();
    EXPECT_TRUE(fired.Wait(5000));
    queue.Stop();
}

TEST(TimerQueueShortageTest, APeriodicTimerComesAgainWhenItsThreadFindsNoMemory)
{
    ManualClock clock;
    TimerQueue queue(clock);
    ASSERT_TRUE(queue.Start());
    // The callback leaves the queue's next allocations on its thread to fail:
    // the timer's next round is set with them.
    std::atomic<int> rounds{0};
    Event fired(false);
    const uint32_t every = queue.CreateTimer(10, 10, [&] {
        t_failIn = 1;
        ++rounds;
        fired.Set();
    });
    ASSERT_NE(every, 0u);
    for (int round = 1; round <= 3; ++round) {
        clock.Advance(10);
        queue.Recheck();
        ASSERT_TRUE(fired.Wait(5000)) << "round " << round;
        fired.Reset();
    }
    EXPECT_EQ(rounds.load(), 3);
    EXPECT_TRUE(queue.DeleteTimer(every, true));
    queue.Stop();
}
