#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Clock.h"
#include "Event.h"
#include "Logger.h"
#include "PooledThread.h"
#include "ScopedLock.h"
#include "ThreadStackPool.h"
#include "ThreadBase.h"
#include "WaitUntil.h"
#include "WorkThread.h"

using namespace std::chrono_literals;

TEST(ScopedLockTest, NullDoesNothingAndLockIsReentrant)
{
    { ScopedLock none(nullptr); }
    CriticalSection cs;
    {
        ScopedLock outer(&cs);
        ScopedLock inner(&cs);
        std::thread other([&] { EXPECT_FALSE(cs.try_lock()); });
        other.join();
    }
    std::thread other([&] {
        ASSERT_TRUE(cs.try_lock());
        cs.unlock();
    });
    other.join();
}

TEST(EventTest, ManualAndAutoReset)
{
    Event manual(true);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0)); // stays set
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));

    Event automatic(false, true);
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0)); // cleared by the wait

    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        automatic.Set();
    });
    EXPECT_TRUE(automatic.Wait(kInfinite));
    setter.join();
}

TEST(ClockTest, TickDiffAcrossWrapAndManualClock)
{
    EXPECT_EQ(TickDiff(5u, 0xFFFFFFFBu), 10);
    EXPECT_EQ(TickDiff(0xFFFFFFFBu, 5u), -10);
    ManualClock clock(0xFFFFFFF0u, 100);
    clock.Advance(0x20);
    EXPECT_EQ(clock.TickMs(), 0x10u);
    EXPECT_EQ(clock.WallSeconds(), 100);
    const uint32_t a = GetTickMs();
    EXPECT_GE(TickDiff(GetTickMs(), a), 0);
}

TEST(ClockTest, WaitForEndsWhenTheClockHasMovedOnOrTheStopIsSet)
{
    Event stop(true);
    // A manual clock's wait ends only when its ticks reach the end, across the wrap.
    ManualClock clock(0xFFFFFF00u);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = clock.WaitFor(stop, 0x200) ? 1 : 0; });
    while (clock.Waiters() == 0)
        std::this_thread::sleep_for(1ms);
    clock.Advance(0x1FF);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(result.load(), -1);
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(clock.Waiters(), 0);

    // A stop ends the wait without the clock moving, on either clock.
    std::thread stopped([&] { result = clock.WaitFor(stop, 1000) ? 1 : 0; });
    while (clock.Waiters() == 0)
        std::this_thread::sleep_for(1ms);
    stop.Set();
    stopped.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(Clock::System().WaitFor(stop, kInfinite));
    stop.Reset();
    EXPECT_FALSE(Clock::System().WaitFor(stop, 1));
}

namespace
{
class GatedThread : public ThreadBase
{
public:
    explicit GatedThread(std::atomic<int>* deleted = nullptr) : ThreadBase("gated"), m_deleted(deleted) {}
    ~GatedThread() override
    {
        if (m_deleted)
            m_deleted->fetch_add(1);
    }
    uint32_t ThreadProcEx() override
    {
        running.Set();
        release.Wait();
        return 42;
    }
    Event running{true};
    Event release{true};

private:
    std::atomic<int>* m_deleted;
};
} // namespace

TEST(ThreadBaseTest, LifecycleAndExitCode)
{
    GatedThread t;
    EXPECT_STREQ(ThreadBase().GetName(), "No name");
    EXPECT_STREQ(t.GetName(), "gated");
    EXPECT_EQ(t.IsStopped(), 1);
    uint32_t code = 0;
    EXPECT_EQ(t.GetExitCode(&code), 0);

    ASSERT_EQ(t.Start(), 1);
    EXPECT_EQ(t.Start(), 1); // a second Start starts nothing
    t.running.Wait();
    EXPECT_EQ(t.IsStopped(), 0);
    ASSERT_EQ(t.GetExitCode(&code), 1);
    EXPECT_EQ(code, kStillActive);
    EXPECT_EQ(t.Suspend(), 0xFFFFFFFFu);
    EXPECT_EQ(t.Resume(), 0xFFFFFFFFu);
    t.SetPriority(kPriorityBelowNormal); // best effort; must not fail the thread

    t.release.Set();
    while (!t.IsStopped())
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(t.GetExitCode(&code), 1); // ended, handle still held before Wait
    EXPECT_EQ(code, 42u);
    t.Wait();
    EXPECT_EQ(t.IsStopped(), 1);
    EXPECT_EQ(t.GetThreadId(), 0u);

    // A new Start after Wait runs a new thread.
    t.running.Reset();
    ASSERT_EQ(t.Start(), 1);
    t.running.Wait();
    t.Wait();
}

TEST(ThreadBaseTest, AutoDeleteDeletesItself)
{
    std::atomic<int> deleted{0};
    auto* t = new GatedThread(&deleted);
    t->SetAutoDelete(1);
    t->release.Set();
    ASSERT_EQ(t->Start(), 1);
    for (int i = 0; i < 2000 && deleted.load() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(deleted.load(), 1);
}

// Threads that come and go with connections run on kept stacks: a thread
// started after the last one was waited for runs on the stack that one gave
// back, and a self-deleting one runs on one too.
TEST(ThreadBaseTest, AThreadOnAKeptStackGivesItBackToTheNext)
{
    struct Probe : ThreadBase
    {
        explicit Probe(std::atomic<int>* deleted = nullptr) : deleted(deleted) { KeepStack(256 * 1024); }
        ~Probe() override
        {
            if (deleted)
                deleted->fetch_add(1);
        }
        uint32_t ThreadProcEx() override
        {
            volatile char local = 0;
            at = &local;
            return 7;
        }
        std::atomic<int>* deleted;
        const volatile char* at = nullptr;
    };
    Probe probe;
    ASSERT_EQ(probe.Start(), 1);
    probe.Wait();
    const volatile char* first = probe.at;
    ASSERT_EQ(probe.Start(), 1);
    probe.Wait();
    EXPECT_EQ(probe.at, first) << "the same stack, the same frame";

    std::atomic<int> deleted{0};
    auto* self = new Probe(&deleted);
    self->SetAutoDelete(1);
    ASSERT_EQ(self->Start(), 1);
    EXPECT_TRUE(WaitUntil([&] { return deleted.load() == 1; }));
}

namespace
{
struct MapLine
{
    uintptr_t start = 0;
    uintptr_t end = 0;
    std::string protection;
};

// The process's memory maps as the system lists them.
std::vector<MapLine> Maps()
{
    std::vector<MapLine> maps;
    std::ifstream in("/proc/self/maps");
    for (std::string line; std::getline(in, line);) {
        MapLine map;
        const size_t dash = line.find('-');
        const size_t space = line.find(' ');
        map.start = std::stoull(line.substr(0, dash), nullptr, 16);
        map.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        map.protection = line.substr(space + 1, 4);
        maps.push_back(map);
    }
    return maps;
}

std::optional<MapLine> MapOf(const std::vector<MapLine>& maps, uintptr_t address)
{
    for (const MapLine& map : maps)
        if (address >= map.start && address < map.end)
            return map;
    return std::nullopt;
}

// The maps that hold some of [from, to).
size_t MapsOver(const std::vector<MapLine>& maps, uintptr_t from, uintptr_t to)
{
    size_t count = 0;
    for (const MapLine& map : maps)
        count += map.start < to && map.end > from ? 1 : 0;
    return count;
}

// Whether the kernel can read the byte at `address`: it copies it into a pipe
// or refuses with EFAULT, without this process touching it.
bool Readable(uintptr_t address)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const bool readable = write(pipeEnds[1], reinterpret_cast<const void*>(address), 1) == 1;
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return readable;
}

size_t Page()
{
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A stack of the pool: its guard page faults, and the two take at most two maps.
::testing::AssertionResult GuardedStack(const ThreadStackPool::Stack& stack, size_t mapsAtMost)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(stack.base);
    if (!stack.base)
        return ::testing::AssertionFailure() << "no stack";
    if (Readable(base - 1))
        return ::testing::AssertionFailure() << "the page below the stack can be read";
    if (!Readable(base) || !Readable(base + stack.size - 1))
        return ::testing::AssertionFailure() << "the stack cannot be read";
    const size_t maps = MapsOver(Maps(), base - Page(), base + stack.size);
    if (maps > mapsAtMost)
        return ::testing::AssertionFailure() << maps << " maps hold the stack and its guard page";
    return ::testing::AssertionSuccess();
}
} // namespace

// The guard page below a stack of the pool faults at any access; where the
// kernel marks guard pages (Linux 6.13 on) it costs no map of its own, and on
// an older kernel (its answer to the call stood in for here) it is a second map.
TEST(ThreadStackPoolTest, AStacksGuardPageFaultsWithOneMapForBothOrTwoOnOlderKernels)
{
    void* scratch = mmap(nullptr, Page(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(scratch, MAP_FAILED);
    const bool kernelMarks = madvise(scratch, Page(), 102) == 0;
    munmap(scratch, Page());
    const ThreadStackPool::Stack stack = ThreadStackPool::Take(64 * 1024);
    EXPECT_TRUE(GuardedStack(stack, kernelMarks ? 1 : 2));
    ThreadStackPool::Give(stack);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // madvise(..., MADV_GUARD_INSTALL) answered as a kernel before 6.13 does.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_madvise, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 102, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(2);
        // Of another size than any kept one, so that it is mapped anew.
        const ThreadStackPool::Stack old = ThreadStackPool::Take(96 * 1024);
        const std::vector<MapLine> maps = Maps();
        const std::optional<MapLine> guard = MapOf(maps, reinterpret_cast<uintptr_t>(old.base) - 1);
        const bool pageOfItsOwn = guard && guard->protection == "---p" && guard->end - guard->start == Page();
        _exit(GuardedStack(old, 2) && pageOfItsOwn ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the older kernel's guard page; 2: no filter";
}

// A thread on a kept stack has its signal stack in the same memory map, above
// the stack it runs on: an overflow of its stack meets the guard page first.
TEST(PooledThreadTest, AThreadsSignalStackLiesAboveItsStackInTheSameMap)
{
    EXPECT_EQ(PooledThread::OwnSignalStack().base, nullptr) << "a thread of its own making has none";
    ThreadStackPool::Stack signal;
    uintptr_t frame = 0;
    // The stack the thread runs on, as the system knows it.
    void* stackBase = nullptr;
    size_t stackSize = 0;
    std::vector<MapLine> maps;
    Event done(true);
    PooledThread thread;
    ASSERT_TRUE(thread.Start([&] {
        // Its frame, not a local: a sanitizer may keep locals off the stack.
        frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        signal = PooledThread::OwnSignalStack();
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstack(&attributes, &stackBase, &stackSize);
            pthread_attr_destroy(&attributes);
        }
        maps = Maps();
        done.Set();
    }));
    done.Wait();
    thread.Join();

    ASSERT_NE(signal.base, nullptr);
    EXPECT_GE(signal.size, PooledThread::SignalStackBytes());
    const uintptr_t signalBase = reinterpret_cast<uintptr_t>(signal.base);
    EXPECT_GT(signalBase, frame) << "the signal stack lies above the stack the thread runs on";
    const std::optional<MapLine> stack = MapOf(maps, frame);
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->protection, "rw-p");
    EXPECT_LE(stack->start, signalBase) << "one map holds both";
    EXPECT_LE(signalBase + signal.size, stack->end) << "one map holds both";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stackBase) + stackSize, signalBase) << "right above it";
    EXPECT_GE(stackSize, PooledThread::kDefaultStack);
    EXPECT_TRUE(GuardedStack({stackBase, stackSize + signal.size}, 2));
}

TEST(PooledThreadTest, AThreadWhoseStackCannotBeMappedIsNotStartedAndSaysWhy)
{
    PooledThread thread;
    bool ran = false;
    errno = 0;
    EXPECT_FALSE(thread.Start([&] { ran = true; }, size_t{1} << 62));
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_FALSE(thread.Joinable());
    EXPECT_FALSE(ran);
}

namespace
{
struct Worker
{
    std::atomic<bool> stop{false};
    Event entered{true};
    int Quick() { return 7; }
    int UntilStopped()
    {
        entered.Set();
        while (!stop.load())
            std::this_thread::sleep_for(1ms);
        return 3;
    }
};

struct SilentDebugger : LogSink
{
    std::string text;
    std::mutex m;
    void Write(const char* t, size_t n) override
    {
        std::lock_guard l(m);
        text.append(t, n);
    }
};
} // namespace

TEST(WorkThreadTest, StopWaitsForACooperativeBody)
{
    Worker w;
    CWorkThread t;
    ASSERT_EQ(t.Create(&w, &Worker::UntilStopped), 1);
    w.entered.Wait();
    uint32_t code = 0;
    ASSERT_EQ(t.GetExitCode(&code), 1);
    EXPECT_EQ(code, kStillActive);
    w.stop = true;
    t.Stop();
    EXPECT_FALSE(t.HasThread());
    EXPECT_EQ(t.GetExitCode(&code), 0);
}

TEST(WorkThreadTest, StopGivesUpOnABlockedBodyWithoutKillingIt)
{
    SilentDebugger debugger;
    Logger::SetDebuggerSink(&debugger);
    auto w = std::make_shared<Worker>();
    {
        CWorkThread t;
        t.SetName("stuck");
        t.SetStopTimeout(50);
        ASSERT_EQ(t.CreateWith([w] { return w->UntilStopped(); }), 1);
        w->entered.Wait();
        const auto start = std::chrono::steady_clock::now();
        t.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_FALSE(t.HasThread());
    } // the owner is gone while the body still runs
    {
        std::lock_guard l(debugger.m);
        EXPECT_NE(debugger.text.find("\"stuck\" did not end within 50 ms"), std::string::npos);
    }
    w->stop = true; // the detached body ends on its own
    std::this_thread::sleep_for(20ms);
    Logger::SetDebuggerSink(nullptr);
}

TEST(WorkThreadTest, NullObjectOrProcedureReturnsZero)
{
    CWorkThread t;
    ASSERT_EQ(t.Create<Worker>(nullptr, &Worker::Quick), 1);
    uint32_t code = kStillActive;
    while (t.GetExitCode(&code) && code == kStillActive)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(code, 0u);
    t.Stop();

    Worker w;
    ASSERT_EQ(t.Create(&w, static_cast<int (Worker::*)()>(nullptr)), 1);
    t.Stop();
    ASSERT_EQ(t.Create(&w, &Worker::Quick), 1);
    while (t.GetExitCode(&code) && code == kStillActive)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(code, 7u);
    t.Stop();
}

TEST(WorkThreadTest, AutoDeleteDeletesItself)
{
    Worker w;
    auto* t = new CWorkThread;
    t->SetAutoDelete(1);
    ASSERT_EQ(t->Create(&w, &Worker::Quick), 1);
    // Nothing to observe but the absence of a leak or double free under the sanitizers.
    std::this_thread::sleep_for(50ms);
}
