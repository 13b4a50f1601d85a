#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Event.h"
#include "TimerQueue.h"
#include "TimerRing.h"

namespace {
// Records its calls in a shared log; an optional action runs inside OnTimer.
class Probe : public TimerClient
{
public:
    Probe(int id, std::vector<std::pair<int, uint32_t>>& calls) : m_id(id), m_calls(calls) {}
    void OnTimer(uint32_t parameter) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back({m_id, parameter});
        }
        if (action)
            action();
    }
    std::function<void()> action;

private:
    int m_id;
    std::vector<std::pair<int, uint32_t>>& m_calls;
    static inline std::mutex m_mutex;
};

using Calls = std::vector<std::pair<int, uint32_t>>;

class TimerRingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_queue.Start());
        ASSERT_EQ(m_ring.Start(), 1);
    }
    void TearDown() override
    {
        m_ring.Stop();
        m_queue.Stop();
    }
    Probe& Make(int id)
    {
        m_probes.push_back(std::make_unique<Probe>(id, m_calls));
        return *m_probes.back();
    }

    ManualClock m_clock;
    TimerQueue m_queue{m_clock};
    TimerRing m_ring{m_queue};
    Calls m_calls;
    std::vector<std::unique_ptr<Probe>> m_probes;
};
} // namespace

TEST(TimerRingStartTest, RefusedBeforeStart)
{
    ManualClock clock;
    TimerQueue queue(clock);
    TimerRing ring(queue);
    Calls calls;
    Probe p(1, calls);
    EXPECT_EQ(ring.Start(), 0); // no running queue to tick it
    EXPECT_EQ(ring.Add(&p, 1, 0), 0);
    ASSERT_TRUE(queue.Start());
    ASSERT_EQ(ring.Start(), 1);
    EXPECT_EQ(ring.Add(&p, 0, 0), 0); // zero ticks
    EXPECT_EQ(ring.Add(&p, 1, 0), 1);
}

TEST_F(TimerRingTest, CalledWhenItsTicksRunOut)
{
    Probe& one = Make(1);
    Probe& ten = Make(10);
    ASSERT_EQ(m_ring.Add(&one, 1, 11), 1);
    ASSERT_EQ(m_ring.Add(&ten, 10, 100), 1);
    m_ring.Tick();
    EXPECT_EQ(m_calls, (Calls{{1, 11}}));
    for (int i = 0; i < 8; ++i)
        m_ring.Tick();
    EXPECT_EQ(m_calls.size(), 1u);
    m_ring.Tick();
    EXPECT_EQ(m_calls, (Calls{{1, 11}, {10, 100}}));
    EXPECT_EQ(m_ring.Count(), 0u);
}

TEST_F(TimerRingTest, OrderOfCallsAndOneEntryPerObject)
{
    Probe& a = Make(1);
    Probe& b = Make(2);
    Probe& c = Make(3);
    m_ring.Add(&a, 5, 1);
    m_ring.Add(&a, 2, 2); // replaces the first entry
    m_ring.Add(&b, 2, 3);
    m_ring.Add(&c, 1, 4);
    EXPECT_EQ(m_ring.Count(), 3u);
    m_ring.Tick();
    m_ring.Tick();
    // Same ticks: the later-added one is called first.
    EXPECT_EQ(m_calls, (Calls{{3, 4}, {2, 3}, {1, 2}}));
    for (int i = 0; i < 5; ++i)
        m_ring.Tick();
    EXPECT_EQ(m_calls.size(), 3u);
}

TEST_F(TimerRingTest, RemovingFromTheMiddleKeepsTheOrder)
{
    Probe* p[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = &Make(i);
        m_ring.Add(p[i], static_cast<uint32_t>(4 - i), 0); // added in reverse order of ticks
    }
    EXPECT_EQ(m_ring.Find(p[3]), 0);
    m_ring.Remove(p[2]);
    EXPECT_EQ(m_ring.Find(p[2]), -1);
    EXPECT_EQ(m_ring.Find(p[1]), 1);
    for (int i = 0; i < 4; ++i)
        m_ring.Tick();
    EXPECT_EQ(m_calls, (Calls{{3, 0}, {1, 0}, {0, 0}}));
}

// More than a thousand participants are all supervised: the ring grows and
// keeps its order.
TEST_F(TimerRingTest, GrowsPastAThousandEntriesAndKeepsTheOrder)
{
    Probe& churn = Make(-1);
    for (int i = 0; i < 990; ++i) {
        m_ring.Add(&churn, 1, 0);
        m_ring.Tick();
    }
    m_calls.clear();
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(m_ring.Add(&Make(i), static_cast<uint32_t>(1500 - i), 0), 1) << i;
    EXPECT_EQ(m_ring.Count(), 1500u);
    // The last added is due first.
    for (int i = 0; i < 3; ++i)
        m_ring.Tick();
    EXPECT_EQ(m_calls, (Calls{{1499, 0}, {1498, 0}, {1497, 0}}));
    for (int i = 0; i < 1500; ++i)
        m_ring.Tick();
    EXPECT_EQ(m_calls.size(), 1500u);
    EXPECT_EQ(m_ring.Count(), 0u);
}

TEST_F(TimerRingTest, RemovedObjectIsNeverCalled)
{
    Probe& a = Make(1);
    Probe& b = Make(2);
    m_ring.Add(&a, 1, 0);
    m_ring.Add(&b, 1, 0);
    // b is called first and removes a, which was collected in the same tick.
    b.action = [&] { m_ring.Remove(&a); };
    m_ring.Tick();
    EXPECT_EQ(m_calls, (Calls{{2, 0}}));

    // Re-adding from OnTimer keeps a periodic check going; removing itself is fine.
    int rounds = 0;
    a.action = [&] {
        if (++rounds < 3)
            m_ring.Add(&a, 1, 0);
        else
            m_ring.Remove(&a);
    };
    m_ring.Add(&a, 1, 0);
    for (int i = 0; i < 5; ++i)
        m_ring.Tick();
    EXPECT_EQ(rounds, 3);
}

TEST_F(TimerRingTest, TicksComeFromTheQueueOnTheClock)
{
    Probe& one = Make(1);
    Probe& ten = Make(10);
    Event called(false);
    one.action = [&] { called.Set(); };
    ten.action = [&] { called.Set(); };
    m_ring.Add(&one, 1, 0);
    m_ring.Add(&ten, 10, 0);

    m_clock.Advance(TimerRing::kTickMs - 1);
    m_queue.Recheck();
    EXPECT_FALSE(called.Wait(20));
    m_clock.Advance(1);
    m_queue.Recheck();
    ASSERT_TRUE(called.Wait(5000));

    // 25 seconds later the ten-tick entry has run out, whatever the steps.
    m_clock.Advance(9 * TimerRing::kTickMs);
    m_queue.Recheck();
    ASSERT_TRUE(called.Wait(5000));
    m_ring.Stop();
    EXPECT_EQ(m_calls, (Calls{{1, 0}, {10, 0}}));
}

TEST_F(TimerRingTest, RemoveAndStopWaitForACallInFlight)
{
    Probe& slow = Make(1);
    Event inside(true), release(true);
    std::atomic<bool> finished{false};
    slow.action = [&] {
        inside.Set();
        release.Wait(5000);
        finished.store(true);
    };
    m_ring.Add(&slow, 1, 0);
    m_clock.Advance(TimerRing::kTickMs);
    m_queue.Recheck();
    ASSERT_TRUE(inside.Wait(5000));

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        m_ring.Remove(&slow);
        removed.store(finished.load());
    });
    std::thread stopper([&] { m_ring.Stop(); });
    release.Set();
    remover.join();
    stopper.join();
    EXPECT_TRUE(removed.load()); // Remove returned only after OnTimer had finished
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(m_ring.Count(), 0u);
}
