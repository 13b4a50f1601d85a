// crash_probe <mode> <log file>: installs the crash report as the server
// does, logs to <log file>, and then crashes in the way <mode> names. Built
// without sanitizers and at -O0, so each crash is the real fault and every
// function below keeps its own frame for the report's call stack.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "CrashReport.h"
#include "ServerLogger.h"
#include "ThreadBase.h"

namespace {
ServerLogger* g_log = nullptr;
std::atomic<bool> g_holdInFlush{false};
std::atomic<bool> g_lockHeld{false};
std::atomic<int> g_atBarrier{0};
} // namespace

// The logger flushes its file under its lock: a flush that never returns
// keeps that lock held for as long as the probe needs.
extern "C" int fflush(FILE* file)
{
    using Flush = int (*)(FILE*);
    static const Flush real = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "fflush"));
    if (file && g_holdInFlush.exchange(false)) {
        g_lockHeld.store(true);
        for (;;)
            pause();
    }
    return real(file);
}

extern "C" {
__attribute__((noinline)) void CrashNullWrite()
{
    *static_cast<volatile int*>(nullptr) = 1;
}

__attribute__((noinline)) int CrashDivide(int divisor)
{
    volatile int dividend = 7;
    volatile int by = divisor;
    return dividend / by;
}

__attribute__((noinline)) void CrashIllegal()
{
    __builtin_trap();
}

__attribute__((noinline)) void CrashBadFree()
{
    // Too large for the per-thread cache: the second free is checked inside
    // the arena's lock, and glibc aborts from there.
    void* volatile block = std::malloc(4096);
    std::free(block);
    std::free(block);
}

__attribute__((noinline)) int CrashRecurse(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return CrashRecurse(depth + 1) + frame[0];
}

// An invariant found broken, as the server's code throws it.
__attribute__((noinline)) void ThrowBrokenInvariant()
{
    throw std::logic_error("the probe's invariant is broken");
}

__attribute__((noinline)) void LetNothingThrough() noexcept
{
    ThrowBrokenInvariant();
}

__attribute__((noinline)) void MainPath(const char* mode)
{
    if (!std::strcmp(mode, "null-main") || !std::strcmp(mode, "logger-lock"))
        CrashNullWrite();
    else if (!std::strcmp(mode, "divide"))
        std::printf("%d\n", CrashDivide(0));
    else if (!std::strcmp(mode, "illegal"))
        CrashIllegal();
    else if (!std::strcmp(mode, "bad-free"))
        CrashBadFree();
    else if (!std::strcmp(mode, "throw-noexcept"))
        LetNothingThrough();
}

__attribute__((noinline)) void WorkerPath(const char* mode)
{
    if (!std::strcmp(mode, "null-worker"))
        CrashNullWrite();
    else if (!std::strcmp(mode, "overflow-worker") || !std::strcmp(mode, "overflow-kept"))
        CrashRecurse(0);
    else if (!std::strcmp(mode, "throw-worker"))
        ThrowBrokenInvariant();
}
}

class ProbeThread : public ThreadBase
{
public:
    explicit ProbeThread(const char* mode) : ThreadBase("probe"), m_mode(mode)
    {
        // On a stack of the pool, whose mapping holds its signal stack too.
        if (!std::strcmp(mode, "overflow-kept"))
            KeepStack();
    }
    uint32_t ThreadProcEx() override
    {
        if (!std::strcmp(m_mode, "logger-lock")) {
            g_holdInFlush.store(true);
            g_log->Log(ServerLogger::kInfo, "holding the logger's lock");
            return 0;
        }
        if (!std::strcmp(m_mode, "two-threads")) {
            // Both threads fault at the same moment.
            g_atBarrier.fetch_add(1);
            while (g_atBarrier.load() < 2) {
            }
            CrashNullWrite();
        }
        WorkerPath(m_mode);
        return 0;
    }

private:
    const char* m_mode;
};

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    CrashReport::Install();
    ServerLogger log("MCU", argv[2]);
    log.m_threshold = ServerLogger::kInfo;
    g_log = &log;
    CrashReport::SetLog(log.FileDescriptor(), false);
    log.Log(ServerLogger::kInfo, "probe %s", argv[1]);

    const std::string mode = argv[1];
    if (mode == "two-threads") {
        ProbeThread first(argv[1]);
        ProbeThread second(argv[1]);
        first.Start();
        second.Start();
        first.Wait();
        second.Wait();
        return 3;
    }
    if (mode == "null-worker" || mode == "overflow-worker" || mode == "overflow-kept" ||
        mode == "logger-lock" || mode == "throw-worker") {
        ProbeThread thread(argv[1]);
        thread.Start();
        if (mode == "logger-lock") {
            while (!g_lockHeld.load())
                usleep(1000);
            MainPath(argv[1]);
        }
        thread.Wait();
        return 3;
    }
    MainPath(argv[1]);
    return 3;
}
