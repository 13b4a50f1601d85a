// The timer queue and ring, the work pool, the thread stack pool and a
// participant's kick when an allocation fails: a program of its own, since it puts its own global
// operator new in place of the library's.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Event.h"
#include "MeetingUser.h"
#include "PacketSocket.h"
#include "ThreadStackPool.h"
#include "TimerQueue.h"
#include "TimerRing.h"
#include "WorkPool.h"

// Only the throwing forms are replaced: the nothrow ones stay the library's.
#include "ReplacedNew.h"

namespace {
// Counts down this thread's allocations while above 0; the one that reaches
// 0 fails.
thread_local int t_failIn = 0;
// While set, every allocation of this thread fails, and each is counted.
thread_local bool t_noMemory = false;
thread_local int t_refused = 0;

// No memory for this thread while it lives.
class NoMemory
{
public:
    NoMemory() { t_noMemory = true; }
    ~NoMemory() { t_noMemory = false; }
    NoMemory(const NoMemory&) = delete;
    NoMemory& operator=(const NoMemory&) = delete;
};
} // namespace

bool AllocationRefused(std::size_t) noexcept
{
    if (t_noMemory) {
        ++t_refused;
        return true;
    }
    return t_failIn > 0 && --t_failIn == 0;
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

namespace {
// Writes its number into a shared log when run.
class Numbered : public WorkItem
{
public:
    void Run(void*, uint32_t) override
    {
        std::lock_guard<std::mutex> lock(*mutex);
        log->push_back(number);
    }
    int number = 0;
    std::mutex* mutex = nullptr;
    std::vector<int>* log = nullptr;
};

class Gate : public WorkItem
{
public:
    void Run(void*, uint32_t) override
    {
        running.Set();
        open.Wait(30000);
    }
    Event running{true};
    Event open{true};
};
} // namespace

// The pool's queue grows a block at a time. A queueing that finds no memory
// for one is taken all the same, at once and without trying again (the
// timer's thread queues the silence checks, and a conference's messages wait
// on its run): the items run in the order queued, and one taken back before
// its run never runs.
TEST(WorkPoolShortageTest, AQueueingThatFindsNoMemoryIsTakenAtOnceAndRunsInTurn)
{
    std::mutex mutex;
    std::vector<int> ran;
    // More than a block of the queue, without memory, then some with memory back.
    std::vector<Numbered> items(300);
    Gate gate;
    // After what its items use: a test that ends early stops the pool first.
    WorkPool pool;
    ASSERT_EQ(pool.Start(1), 1);
    ASSERT_EQ(pool.Queue(&gate), 1);
    ASSERT_TRUE(gate.running.Wait(30000));

    std::vector<int> expected;
    int taken = 0;
    t_refused = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].number = static_cast<int>(i);
        items[i].mutex = &mutex;
        items[i].log = &ran;
        const NoMemory none;
        if (i < 250)
            taken += pool.Queue(&items[i]);
    }
    for (size_t i = 250; i < items.size(); ++i)
        taken += pool.Queue(&items[i]);
    EXPECT_EQ(taken, 300);
    EXPECT_EQ(t_refused, 1) << "allocations tried without memory";
    int again = -1;
    {
        const NoMemory none;
        again = pool.Queue(&items[280]);
    }
    EXPECT_EQ(again, 0) << "a second run of an item still waiting for memory";
    // For an item whose one run takes all that was queued for it, the run to
    // come counts: it runs once, in its turn.
    {
        const NoMemory none;
        again = pool.QueueOrWaiting(&items[280]);
    }
    EXPECT_EQ(again, 1) << "an item still waiting for memory, queued for its coming run";
    // One taken back from the queue proper, one from the items that found no memory.
    EXPECT_TRUE(pool.Cancel(&items[3]));
    EXPECT_TRUE(pool.Cancel(&items[270]));
    EXPECT_FALSE(pool.Cancel(&items[270]));
    for (size_t i = 0; i < items.size(); ++i)
        if (i != 3 && i != 270)
            expected.push_back(static_cast<int>(i));
    gate.open.Set();
    ASSERT_EQ(pool.Stop(), 1);
    EXPECT_EQ(ran, expected);
}

// A stop shares its steps out among the pool's workers: a step that meets a
// shortage, on a worker or on the caller's thread, is given up alone, and the
// caller returns once every helper is back, throwing nothing.
TEST(WorkPoolShortageTest, AShareWhoseJobsFindNoMemoryReturnsWithEveryHelperBack)
{
    WorkPool pool;
    ASSERT_EQ(pool.Start(1), 1);
    std::atomic<int> arrived{0};
    std::atomic<int> onWorker{0};
    const auto caller = std::this_thread::get_id();
    // Each job waits for the other: the caller takes one, the helper the other.
    WorkShare share(pool, 2, [&](size_t) {
        arrived.fetch_add(1);
        for (int i = 0; i < 30000 && arrived.load() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        onWorker += std::this_thread::get_id() == caller ? 0 : 1;
        t_failIn = 1;
        std::vector<int> needsMemory(16);
        t_failIn = 0;
    });
    size_t givenUp = 0;
    EXPECT_NO_THROW(givenUp = share.RunAll(1));
    t_failIn = 0;
    EXPECT_EQ(givenUp, 2u);
    EXPECT_EQ(onWorker.load(), 1);
    ASSERT_EQ(pool.Stop(), 1);
}

namespace {
class Check : public TimerClient
{
public:
    explicit Check(TimerRing& ring) : m_ring(ring) {}
    // Adds itself again for the next round while no memory is to be had.
    void OnTimer(uint32_t) override
    {
        ++calls;
        const NoMemory none;
        readded = m_ring.Add(this, 2, 0);
    }
    int calls = 0;
    int readded = -1;

private:
    TimerRing& m_ring;
};
} // namespace

// A participant's silence check adds itself again at each call: one that
// finds no memory then keeps its entry, and its check comes round again.
TEST(TimerRingShortageTest, ACheckAddedAgainWithoutMemoryComesRoundAgain)
{
    ManualClock clock;
    TimerQueue queue(clock);
    ASSERT_TRUE(queue.Start());
    TimerRing ring(queue);
    ASSERT_EQ(ring.Start(), 1);
    Check check(ring);
    ASSERT_EQ(ring.Add(&check, 1, 0), 1);
    ring.Tick();
    EXPECT_EQ(check.calls, 1);
    EXPECT_EQ(check.readded, 1);
    EXPECT_EQ(ring.Find(&check), 0);
    ring.Tick();
    EXPECT_EQ(check.calls, 1);
    ring.Tick();
    EXPECT_EQ(check.calls, 2);
    EXPECT_EQ(check.readded, 1);
    ring.Remove(&check);
    EXPECT_EQ(ring.Count(), 0u);
    ring.Stop();
    queue.Stop();
}

// A kick ends its connection a moment after the notice, from a timer; a
// timer that finds no memory ends it at once.
TEST(KickShortageTest, AConnectionWhoseTimerFindsNoMemoryEndsAtOnce)
{
    ManualClock clock;
    TimerQueue queue(clock);
    ASSERT_TRUE(queue.Start());
    TimerQueue::SetProcess(&queue);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    {
        CMeetingUser user(clock, 1);
        user.m_connection = SOCKET_Create();
        ASSERT_TRUE(SOCKET_Attach(user.m_connection, ends[0]));
        user.m_state = CDeviceItem::kRunning;
        t_failIn = 1;
        EXPECT_NO_THROW(user.ShotDownLater(200));
        t_failIn = 0;
        EXPECT_EQ(user.m_state.load(), static_cast<uint32_t>(CDeviceItem::kShutDown));
        char byte = 0;
        EXPECT_EQ(recv(ends[1], &byte, 1, MSG_DONTWAIT), 0) << "the connection ended";
    }
    close(ends[1]);
    TimerQueue::SetProcess(nullptr);
    queue.Stop();
}
