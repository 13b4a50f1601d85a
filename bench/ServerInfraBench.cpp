// The server's block pool against the system allocator, one thread and eight
// threads at once, on the sizes of queued messages and kept packets; and the
// timer queue with many timers waiting, as with thousands of kicks due.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Event.h"
#include "MemManager.h"
#include "TimerQueue.h"

namespace {
constexpr uint32_t kSizes[] = {48, 300, 1400, 4000, 100, 1500, 64, 9000};
constexpr int kHeld = 8;

CMemManager& Pool()
{
    static CMemManager pool(0x20000);
    return pool;
}

void BM_BlockPoolAllocFree(benchmark::State& state)
{
    CMemManager& pool = Pool();
    MemBlock* held[kHeld];
    for (auto _ : state) {
        for (int i = 0; i < kHeld; ++i) {
            held[i] = pool.AllocMem(kSizes[i]);
            held[i]->Data()[0] = static_cast<uint8_t>(i);
        }
        benchmark::DoNotOptimize(held);
        for (int i = kHeld - 1; i >= 0; --i)
            pool.FreeMem(held[i]);
    }
    state.SetItemsProcessed(state.iterations() * kHeld);
}

void BM_MallocFree(benchmark::State& state)
{
    void* held[kHeld];
    for (auto _ : state) {
        for (int i = 0; i < kHeld; ++i) {
            held[i] = std::malloc(kSizes[i]);
            static_cast<uint8_t*>(held[i])[0] = static_cast<uint8_t>(i);
        }
        benchmark::DoNotOptimize(held);
        for (int i = kHeld - 1; i >= 0; --i)
            std::free(held[i]);
    }
    state.SetItemsProcessed(state.iterations() * kHeld);
}

// `range(0)` timers wait an hour; each iteration sets 100 one-shot timers due
// at once and waits until the queue has run them all.
void BM_TimerQueueFireAmongWaiting(benchmark::State& state)
{
    TimerQueue queue;
    queue.Start();
    for (int64_t i = 0; i < state.range(0); ++i)
        queue.CreateTimer(3600000, 0, [] {});
    constexpr int kBatch = 100;
    std::atomic<int> fired{0};
    Event done(false);
    for (auto _ : state) {
        fired.store(0);
        done.Reset();
        for (int i = 0; i < kBatch; ++i)
            queue.CreateTimer(0, 0, [&] {
                if (fired.fetch_add(1) + 1 == kBatch)
                    done.Set();
            });
        done.Wait(60000);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    queue.Stop();
}

// A kick's timer set and called off with `range(0)` timers waiting.
void BM_TimerQueueCreateDeleteAmongWaiting(benchmark::State& state)
{
    TimerQueue queue;
    queue.Start();
    for (int64_t i = 0; i < state.range(0); ++i)
        queue.CreateTimer(3600000, 0, [] {});
    for (auto _ : state)
        queue.DeleteTimer(queue.CreateTimer(200, 0, [] {}), true);
    state.SetItemsProcessed(state.iterations());
    queue.Stop();
}
} // namespace

BENCHMARK(BM_TimerQueueFireAmongWaiting)->Arg(10)->Arg(2000)->Arg(20000)->UseRealTime();
BENCHMARK(BM_TimerQueueCreateDeleteAmongWaiting)->Arg(10)->Arg(2000)->Arg(20000)->UseRealTime();
BENCHMARK(BM_BlockPoolAllocFree)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_MallocFree)->Threads(1)->Threads(8)->UseRealTime();
