// The timer queue, the work pool and the thread stack pool when an
// allocation fails: a program of its own, since it puts its own global
// operator new in place of the library's.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "Clock.h"
#include "Event.h"
#include "ThreadStackPool.h"
#include "TimerQueue.h"
#include "WorkPool.h"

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

namespace {
class Counted : public WorkItem
{
public:
    void Run(void*, uint32_t) override { ran.Set(); }
    Event ran{false};
};
} // namespace

TEST(WorkPoolShortageTest, APoolWhoseWorkersFindNoMemoryStartsNoneAndCanStartLater)
{
    WorkPool pool;
    // Each of the start's allocations in turn fails: the start fails whole,
    // and the pool is left as it was before.
    for (int failing = 1; failing <= 12; ++failing) {
        t_failIn = failing;
        int started = -1;
        EXPECT_NO_THROW(started = pool.Start(4)) << "allocation " << failing;
        const bool failed = t_failIn == 0;
        t_failIn = 0;
        if (!failed) {
            EXPECT_EQ(started, 1);
            pool.Stop();
            break;
        }
        EXPECT_EQ(started, 0) << "allocation " << failing;
    }
    ASSERT_EQ(pool.Start(2), 1);
    Counted item;
    ASSERT_EQ(pool.Queue(&item), 1);
    EXPECT_TRUE(item.ran.Wait(5000));
    pool.Stop();
}

// A stack given back as its thread ends, with no memory to keep it in, goes
// back to the system: nothing may be thrown where a thread ends.
TEST(ThreadStackPoolShortageTest, AStackThereIsNoMemoryToKeepIsUnmapped)
{
    // A size of its own: keeping it needs a new list, which finds no memory.
    const size_t page = ThreadStackPool::PageSize();
    const ThreadStackPool::Stack stack = ThreadStackPool::Take(37 * page);
    ASSERT_NE(stack.base, nullptr);
    t_failIn = 1;
    ThreadStackPool::Give(stack);
    t_failIn = 0;
    // msync says ENOMEM of memory no longer mapped.
    EXPECT_EQ(msync(stack.base, page, MS_ASYNC), -1);
    EXPECT_EQ(errno, ENOMEM);
}
