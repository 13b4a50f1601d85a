#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Event.h"
#include "ReadWriteLock.h"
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
