// Counts every global operator new of this program, to show that logging and
// the queue's data path allocate nothing once their buffers exist.
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "BufferQueue.h"
#include "Logger.h"

#define REPLACED_NEW_NOTHROW_ASKS
#include "ReplacedNew.h"

namespace {
std::atomic<long> g_allocations{0};
}

bool AllocationRefused(std::size_t) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return false;
}

TEST(NoAllocTest, LoggingAllocatesNothingPerLine)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("quillon-noalloc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "Test.log").string();
    {
        ManualClock clock;
        Logger log(Logger::kFile, 1, path.c_str(), false);
        log.SetClock(&clock);
        log.Print(1, "warm up %d\n", 0);
        const long before = g_allocations.load();
        for (int i = 0; i < 1000; ++i) {
            log.Print(1, "line %d of %s\n", i, "the test");
            if (i % 100 == 0)
                clock.Advance(1000); // stamp lines too
        }
        EXPECT_EQ(g_allocations.load() - before, 0);
    }
    std::filesystem::remove_all(dir);
}

TEST(NoAllocTest, QueueDataPathAllocatesNothing)
{
    BufferQueue q(4, 64);
    const long before = g_allocations.load();
    uint32_t tag = 0;
    for (int round = 0; round < 1000; ++round) {
        DataBuffer* a = q.GetFree(0);
        DataBuffer* b = q.GetFree(0);
        a->SetTag(tag + 1);
        b->SetTag(tag);
        a->Assign("payload", 7);
        q.PutFullOrdered(a);
        q.PutFullOrdered(b);
        tag += 2;
        q.PutFree(q.GetFull(0));
        q.DropFull(0, 1);
    }

    // A hand-over between two threads, once the threads exist.
    std::atomic<bool> ready{false};
    std::atomic<long> during{0};
    std::thread consumer([&] {
        ready = true;
        for (int i = 0; i < 1000; ++i)
            q.PutFree(q.GetFull(kInfinite));
    });
    while (!ready)
        std::this_thread::yield();
    const long start = g_allocations.load();
    for (int i = 0; i < 1000; ++i)
        q.PutFull(q.GetFree(kInfinite));
    during = g_allocations.load() - start;
    consumer.join();
    EXPECT_EQ(during.load(), 0);
    EXPECT_EQ(start - before, 1); // only the thread's own start-up record
}
