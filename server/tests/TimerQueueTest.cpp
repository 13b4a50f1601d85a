#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Event.h"
#include "TimerQueue.h"

TEST(TimerQueueTest, OneShotAndPeriodicTimersOnAManualClock)
{
    ManualClock clock;
    TimerQueue queue(clock);
    EXPECT_EQ(queue.CreateTimer(1, 0, [] {}), 0u); // not running
    ASSERT_TRUE(queue.Start());

    std::atomic<int> once{0}, periodic{0};
    Event fired(false);
    const uint32_t oneShot = queue.CreateTimer(100, 0, [&] {
        ++once;
        fired.Set();
    });
    const uint32_t every = queue.CreateTimer(50, 50, [&] {
        ++periodic;
        fired.Set();
    });
    ASSERT_NE(oneShot, 0u);
    ASSERT_NE(every, 0u);

    clock.Advance(50);
    queue.Recheck();
    ASSERT_TRUE(fired.Wait(5000));
    clock.Advance(250); // the one-shot once, the periodic timer for every period missed
    queue.Recheck();
    for (int i = 0; i < 50 && (once.load() < 1 || periodic.load() < 6); ++i)
        fired.Wait(100);
    EXPECT_EQ(once.load(), 1);
    EXPECT_EQ(periodic.load(), 6);
    EXPECT_FALSE(queue.DeleteTimer(oneShot, true)); // already gone
    EXPECT_TRUE(queue.DeleteTimer(every, true));
    fired.Reset();
    clock.Advance(500);
    queue.Recheck();
    EXPECT_FALSE(fired.Wait(20));
    EXPECT_EQ(periodic.load(), 6);
}

namespace {
// The timers a queue ran, in the order it ran them.
class RunOrder
{
public:
    TimerQueue::Callback Note(int name)
    {
        return [this, name] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_names.push_back(name);
        };
    }
    std::vector<int> Names()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_names;
};

// Moves the clock to `tick` and waits up to `waitMs` until the queue has run
// `count` timers in all.
bool RunUntil(ManualClock& clock, TimerQueue& queue, RunOrder& order, uint32_t tick, size_t count,
              int waitMs = 10000)
{
    clock.SetTick(tick);
    queue.Recheck();
    for (int i = 0; i < waitMs && order.Names().size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return order.Names().size() == count;
}
} // namespace

// Timers set in any order, on a clock about to wrap, run in the order of
// their due times, those due together in the order they were set; a timer
// called off never runs, and those after it run at their own times.
TEST(TimerQueueTest, TimersRunInDueOrderAcrossTheClocksWrapAndCalledOffOnesNever)
{
    const uint32_t start = 0xFFFFFF00u;
    ManualClock clock(start);
    TimerQueue queue(clock);
    ASSERT_TRUE(queue.Start());
    RunOrder order;
    // {name, due from now}: 200 and later fall due after the clock wraps.
    const std::vector<std::pair<int, uint32_t>> timers = {{1, 300}, {2, 100}, {3, 1000}, {4, 100}, {5, 255},
                                                          {6, 256}, {7, 50},  {8, 300},  {9, 700}, {10, 100}};
    std::vector<uint32_t> ids;
    for (const auto& [name, due] : timers)
        ids.push_back(queue.CreateTimer(due, 0, order.Note(name)));
    EXPECT_TRUE(queue.DeleteTimer(ids[6], false)); // 7, the first due
    EXPECT_TRUE(queue.DeleteTimer(ids[5], false)); // 6, the first after the wrap
    EXPECT_FALSE(queue.DeleteTimer(ids[5], false));

    // Before the first one still set is due, nothing runs.
    EXPECT_FALSE(RunUntil(clock, queue, order, start + 99, 1, 50));
    EXPECT_TRUE(order.Names().empty());
    ASSERT_TRUE(RunUntil(clock, queue, order, start + 256, 4)) << order.Names().size();
    EXPECT_EQ(order.Names(), (std::vector<int>{2, 4, 10, 5}));
    // All the rest at once: still one at a time by due time.
    ASSERT_TRUE(RunUntil(clock, queue, order, start + 5000, 8)) << order.Names().size();
    EXPECT_EQ(order.Names(), (std::vector<int>{2, 4, 10, 5, 1, 8, 9, 3}));
    for (uint32_t id : ids)
        EXPECT_FALSE(queue.DeleteTimer(id, true)) << "a one-shot that ran is gone";
}

// A periodic timer called off between its runs runs no more, while one set
// beside it goes on at its period; and thousands of timers called off leave
// nothing behind to run.
TEST(TimerQueueTest, APeriodicTimerCalledOffRunsNoMoreAndTheOthersGoOn)
{
    ManualClock clock;
    TimerQueue queue(clock);
    ASSERT_TRUE(queue.Start());
    RunOrder order;
    const uint32_t first = queue.CreateTimer(10, 10, order.Note(1));
    queue.CreateTimer(10, 10, order.Note(2));
    std::vector<uint32_t> kicks;
    for (int i = 0; i < 5000; ++i)
        kicks.push_back(queue.CreateTimer(15 + static_cast<uint32_t>(i % 7), 0, order.Note(100)));
    for (uint32_t id : kicks)
        EXPECT_TRUE(queue.DeleteTimer(id, false));
    ASSERT_TRUE(RunUntil(clock, queue, order, 10, 2));
    EXPECT_TRUE(queue.DeleteTimer(first, true));
    ASSERT_TRUE(RunUntil(clock, queue, order, 40, 5));
    EXPECT_EQ(order.Names(), (std::vector<int>{1, 2, 2, 2, 2}));
}

namespace {
class Ticker : public CTimerThreadPool
{
public:
    explicit Ticker(TimerQueue* queue) : CTimerThreadPool(queue) {}
    ~Ticker() override { KillTimer(); }
    void OnTimer() override
    {
        inside.Set();
        release.Wait(5000);
        ++calls;
    }
    Event inside{true}, release{true};
    std::atomic<int> calls{0};
};
} // namespace

TEST(TimerQueueTest, KillingATimerWaitsForItsCallback)
{
    ManualClock clock;
    TimerQueue queue(clock);
    ASSERT_TRUE(queue.Start());
    auto ticker = std::make_unique<Ticker>(&queue);
    ASSERT_TRUE(ticker->SetTimer(10, 10));
    clock.Advance(10);
    queue.Recheck();
    ASSERT_TRUE(ticker->inside.Wait(5000));

    std::atomic<bool> killed{false};
    std::thread killer([&] {
        ticker->KillTimer();
        killed.store(true);
    });
    EXPECT_FALSE(ticker->inside.Wait(0) && killed.load()); // still inside OnTimer
    ticker->release.Set();
    killer.join();
    EXPECT_EQ(ticker->calls.load(), 1);
    ticker.reset(); // no callback can reach it now
    clock.Advance(100);
    queue.Recheck();
    queue.Stop();
}

TEST(TimerQueueTest, StopWaitsForTheRunningCallback)
{
    ManualClock clock;
    auto queue = std::make_unique<TimerQueue>(clock);
    ASSERT_TRUE(queue->Start());
    Event inside(true), release(true);
    std::atomic<bool> finished{false};
    queue->CreateTimer(0, 0, [&] {
        inside.Set();
        release.Wait(5000);
        finished.store(true);
    });
    queue->Recheck();
    ASSERT_TRUE(inside.Wait(5000));
    std::thread releaser([&] { release.Set(); });
    queue.reset(); // destroying the queue joins its thread after the callback
    EXPECT_TRUE(finished.load());
    releaser.join();
}
