#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "Event.h"
#include "ReadWriteLock.h"
#include "WaitUntil.h"
#include "WorkPool.h"

namespace {
class Counting : public WorkItem
{
public:
    void Run(void* context, uint32_t flags) override
    {
        EXPECT_EQ(context, this);
        EXPECT_EQ(flags, 0u);
        runs.fetch_add(1);
    }
    std::atomic<int> runs{0};
};

// Holds one read share of its owner's lock while queued, as the manager's
// messages do, and gives it back on the pool thread.
class Message : public WorkItem
{
public:
    explicit Message(ReadWriteLock& lock) : m_lock(lock) {}
    void Run(void*, uint32_t) override
    {
        done.store(true);
        m_lock.DoneReading();
    }
    std::atomic<bool> done{false};

private:
    ReadWriteLock& m_lock;
};
} // namespace

TEST(WorkPoolTest, RunsEveryItemOnceOnSeveralThreads)
{
    WorkPool pool;
    Counting item;
    EXPECT_EQ(pool.Queue(&item), 0); // not started
    ASSERT_EQ(pool.Start(4), 1);

    std::vector<Counting> items(200);
    for (Counting& i : items)
        ASSERT_EQ(pool.Queue(&i), 1);

    // Four items that wait for each other show four threads at work.
    std::atomic<int> arrived{0};
    struct Meet : WorkItem
    {
        std::atomic<int>* arrived;
        void Run(void*, uint32_t) override
        {
            arrived->fetch_add(1);
            for (int i = 0; i < 5000 && arrived->load() < 4; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } meets[4];
    for (Meet& m : meets) {
        m.arrived = &arrived;
        pool.Queue(&m);
    }
    ASSERT_EQ(pool.Stop(), 1); // runs what is queued first
    EXPECT_EQ(arrived.load(), 4);
    for (Counting& i : items)
        EXPECT_EQ(i.runs.load(), 1);
    EXPECT_EQ(pool.Queue(&item), 0); // stopped
}

TEST(WorkPoolTest, WriterWaitsForQueuedMessages)
{
    WorkPool pool;
    ReadWriteLock workLock;
    std::vector<std::unique_ptr<Message>> messages;
    Event gate(true);
    struct Blocker : WorkItem
    {
        Event* gate;
        void Run(void*, uint32_t) override { gate->Wait(5000); }
    } blocker;
    blocker.gate = &gate;
    ASSERT_EQ(pool.Start(1), 1);
    pool.Queue(&blocker); // keeps the only worker busy
    for (int i = 0; i < 5; ++i) {
        messages.push_back(std::make_unique<Message>(workLock));
        workLock.WaitToRead();
        pool.Queue(messages.back().get());
    }
    EXPECT_EQ(workLock.WaitToWrite(10), ReadWriteLock::kWaitTimeout);
    gate.Set();
    EXPECT_EQ(workLock.WaitToWrite(), ReadWriteLock::kWaitObject0);
    for (auto& m : messages)
        EXPECT_TRUE(m->done.load());
    workLock.DoneWriting();
    pool.Stop();
}

TEST(WorkPoolTest, ProcessPoolBehindWorkItemQueue)
{
    Counting item;
    EXPECT_EQ(item.Queue(), 0);
    ASSERT_EQ(WorkPool::Process().Start(20), 1);
    EXPECT_EQ(item.Queue(), 1);
    WorkPool::Process().Stop();
    EXPECT_EQ(item.runs.load(), 1);
}

// A worker that must wait for a queued item takes it back instead: an item
// not started yet is removed (one queued run of it), never one that a worker
// runs or has run.
TEST(WorkPoolTest, CancelTakesBackOnlyAQueuedItemNotStarted)
{
    WorkPool pool;
    Event gate(true);
    Event running(true);
    struct Blocker : WorkItem
    {
        Event* gate;
        Event* running;
        void Run(void*, uint32_t) override
        {
            running->Set();
            gate->Wait(30000);
        }
    } blocker;
    blocker.gate = &gate;
    blocker.running = &running;
    Counting queued, twice;
    ASSERT_EQ(pool.Start(1), 1);
    pool.Queue(&blocker);
    ASSERT_TRUE(running.Wait(30000));
    pool.Queue(&queued);
    pool.Queue(&twice);
    pool.Queue(&twice);

    EXPECT_FALSE(pool.Cancel(&blocker)) << "running";
    EXPECT_TRUE(pool.Cancel(&queued));
    EXPECT_FALSE(pool.Cancel(&queued)) << "taken back already";
    EXPECT_TRUE(pool.Cancel(&twice));
    gate.Set();
    ASSERT_EQ(pool.Stop(), 1);
    EXPECT_EQ(queued.runs.load(), 0);
    EXPECT_EQ(twice.runs.load(), 1);
    EXPECT_FALSE(pool.Cancel(&twice)) << "run already";
}

// Jobs shared out: with workers free they take part (three jobs that wait
// for each other all arrive), and with every worker busy the caller does each
// job alone, once, and takes back the helpers no worker got to.
TEST(WorkPoolTest, WorkShareDoesEachJobOnceWithOrWithoutFreeWorkers)
{
    WorkPool pool;
    ASSERT_EQ(pool.Start(2), 1);
    std::atomic<int> arrived{0};
    std::vector<std::atomic<int>> met(3);
    WorkShare(pool, 3, [&](size_t job) {
        arrived.fetch_add(1);
        for (int i = 0; i < 30000 && arrived.load() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        met[job].store(arrived.load());
    }).RunAll(8);
    for (const auto& m : met)
        EXPECT_EQ(m.load(), 3) << "three threads at once";

    Event gate(true);
    std::atomic<int> busy{0};
    struct Blocker : WorkItem
    {
        Event* gate;
        std::atomic<int>* busy;
        void Run(void*, uint32_t) override
        {
            busy->fetch_add(1);
            gate->Wait(30000);
        }
    } blockers[2];
    for (Blocker& b : blockers) {
        b.gate = &gate;
        b.busy = &busy;
        pool.Queue(&b);
    }
    ASSERT_TRUE(WaitUntil([&] { return busy.load() == 2; }));
    std::vector<std::atomic<int>> done(100);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    WorkShare(pool, done.size(), [&](size_t job) {
        done[job].fetch_add(1);
        elsewhere += std::this_thread::get_id() == caller ? 0 : 1;
    }).RunAll(8);
    for (const auto& d : done)
        EXPECT_EQ(d.load(), 1);
    EXPECT_EQ(elsewhere.load(), 0);
    gate.Set();
    ASSERT_EQ(pool.Stop(), 1);
}
