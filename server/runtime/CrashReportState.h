#pragma once
// What the crash handler reads, set up by CrashReport.cpp before a fault can
// happen. Private to the two files of the crash report.
#include <atomic>
#include <csignal>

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
};

extern State g_state;

inline constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};

// The signal handler (SA_SIGINFO). Calls only async-signal-safe functions.
void Handler(int signal, siginfo_t* info, void* context);
} // namespace crash_report
