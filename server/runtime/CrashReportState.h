#pragma once
// What the crash handler reads, set up by CrashReport.cpp before a fault can
// happen. Private to the two files of the crash report.
#include <atomic>
#include <csignal>
#include <cstdint>

namespace crash_report {
struct State
{
    char reportPath[4096] = {};
    // Seconds east of UTC when the report was installed; the handler cannot
    // call localtime.
    long utcOffset = 0;
    std::atomic<int> logFd{-1};
    std::atomic<int> echo{0};
    // A pipe whose write end tells readable memory from unreadable (EFAULT)
    // without touching it; both ends non-blocking.
    int probeRead = -1;
    int probeWrite = -1;

    // What reached std::terminate, noted by the terminate handler before
    // the abort whose report names it: the thread (0: nothing noted), the
    // exception's type and what() ("" when none was in flight), and the call
    // stack from the frame that threw (or that let no exception through).
    std::atomic<long> terminatedThread{0};
    char thrownType[256] = {};
    char thrownWhat[512] = {};
    static constexpr int kThrownFrames = 64;
    uintptr_t thrownAt[kThrownFrames] = {};
    int thrownFrames = 0;
};

extern State g_state;

inline constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};

// The signal handler (SA_SIGINFO). Calls only async-signal-safe functions.
void Handler(int signal, siginfo_t* info, void* context);
} // namespace crash_report
