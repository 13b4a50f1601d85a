#include "CrashReport.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string_view>

#include "CrashReportState.h"
#include "PooledThread.h"
#include "ThreadBase.h"
#include "ThreadStackPool.h"

namespace {
using crash_report::g_state;
using crash_report::kSignals;

constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kSignalCount];
std::atomic<bool> g_installed{false};

// The thread's alternate signal stack, and the one it replaced (a
// sanitizer's, or none), put back when the thread ends so that whoever made
// that one can free it. A thread on a stack of the thread stack pool has its
// signal stack at the top of that stack's mapping; any other thread takes one
// from the pool, with a guard page below it, and gives it back when it ends,
// since threads come and go by the thousand with connections.
// The thread-local record has no destructor: the C library registers one of
// those at the record's first use with an allocation, and aborts the process
// when that finds no memory. The thread's end comes through a key instead,
// whose value lives in the thread's own block.
struct AltStack
{
    ThreadStackPool::Stack stack;
    bool taken = false;
    stack_t replaced{};
};
thread_local AltStack t_altStack;

std::terminate_handler g_previousTerminate = nullptr;

// Copies as much of `text` as fits, line breaks and other controls as blanks:
// the report's lines stay its own.
void CopyText(char* to, size_t size, const char* text)
{
    size_t n = 0;
    for (; text && text[n] && n + 1 < size; ++n)
        to[n] = static_cast<unsigned char>(text[n]) < 0x20 ? ' ' : text[n];
    to[n] = '\0';
}

_Unwind_Reason_Code NoteFrame(_Unwind_Context* context, void*)
{
    if (g_state.thrownFrames == crash_report::State::kThrownFrames)
        return _URC_END_OF_STACK;
    // The outermost frame, the thread's start, returns nowhere.
    if (const uintptr_t address = _Unwind_GetIP(context))
        g_state.thrownAt[g_state.thrownFrames++] = address;
    return _URC_NO_REASON;
}

// Whether the frame at `address` is the C++ runtime's way into std::terminate:
// the throw (or a sanitizer's wrapper of it) that found no handler, the call
// that a function letting no exception through makes, or std::terminate.
bool IntoTerminate(uintptr_t address)
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(address - 1), &info) || !info.dli_sname)
        return false;
    const std::string_view name = info.dli_sname;
    for (std::string_view end : {"__cxa_throw", "__cxa_rethrow", "__cxa_call_terminate", "_ZSt9terminatev"})
        if (name.ends_with(end))
            return true;
    return false;
}

// Notes what reached std::terminate for the report of the abort that
// follows. No handler's cost falls on the throws that are caught: the stack
// of the throw is still here. An exception that no handler takes ends the
// process from inside its throw, before any unwinding; one leaving a
// function that lets none through ends it once the destructors on its way
// have run: the stack then begins at the last frame whose destructors ran.
void NoteTerminate()
{
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = -1;
        char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        CopyText(g_state.thrownType, sizeof g_state.thrownType, status == 0 ? readable : type->name());
        std::free(readable);
        try {
            throw;
        } catch (const std::exception& e) {
            CopyText(g_state.thrownWhat, sizeof g_state.thrownWhat, e.what());
        } catch (...) {
        }
    }
    g_state.thrownFrames = 0;
    _Unwind_Backtrace(NoteFrame, nullptr);
    // The rows from the thrower on: the terminate handler and the runtime's
    // frames above it tell nothing.
    int from = 0;
    for (int i = 0; i < g_state.thrownFrames; ++i)
        if (IntoTerminate(g_state.thrownAt[i]))
            from = i + 1;
    g_state.thrownFrames -= from;
    std::memmove(g_state.thrownAt, g_state.thrownAt + from,
                 sizeof g_state.thrownAt[0] * g_state.thrownFrames);
    g_state.terminatedThread.store(gettid());
}

[[noreturn]] void OnTerminate()
{
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true))
        NoteTerminate();
    // The C++ library's own handler writes its line to the console and aborts.
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

pthread_key_t g_threadEnd;

void PutBack(void* record)
{
    AltStack& altStack = *static_cast<AltStack*>(record);
    sigaltstack(&altStack.replaced, nullptr);
    if (altStack.taken)
        ThreadStackPool::Give(altStack.stack);
    altStack.stack = {};
}
} // namespace

std::string CrashReport::ReportPathFor(const std::string& programPath)
{
    const size_t slash = programPath.rfind('/');
    const size_t dot = programPath.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        return programPath.substr(0, dot + 1) + "RPT";
    return programPath + ".RPT";
}

const char* CrashReport::ReportPath()
{
    return g_state.reportPath;
}

void CrashReport::PrepareThread()
{
    if (!g_installed.load() || t_altStack.stack.base)
        return;
    ThreadStackPool::Stack memory = PooledThread::OwnSignalStack();
    const bool taken = !memory.base;
    if (taken)
        memory = ThreadStackPool::Take(PooledThread::SignalStackBytes());
    if (!memory.base)
        return;
    stack_t stack{};
    stack.ss_sp = memory.base;
    stack.ss_size = memory.size;
    stack_t replaced{};
    if (sigaltstack(&stack, &replaced) != 0) {
        if (taken)
            ThreadStackPool::Give(memory);
        return;
    }
    t_altStack.stack = memory;
    t_altStack.taken = taken;
    t_altStack.replaced = replaced;
    pthread_setspecific(g_threadEnd, &t_altStack);
}

bool CrashReport::Install()
{
    if (g_installed.load())
        return true;
    char program[sizeof g_state.reportPath - 8] = {};
    const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    const std::string path = ReportPathFor(n > 0 ? std::string(program, static_cast<size_t>(n)) : "velkron");
    std::snprintf(g_state.reportPath, sizeof g_state.reportPath, "%s", path.c_str());

    const time_t now = std::time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    g_state.utcOffset = local.tm_gmtoff;

    int probe[2] = {-1, -1};
    if (pipe2(probe, O_NONBLOCK | O_CLOEXEC) == 0) {
        g_state.probeRead = probe[0];
        g_state.probeWrite = probe[1];
    }

    // One key for the process's life, however often the report is installed.
    static const bool keyed = pthread_key_create(&g_threadEnd, &PutBack) == 0;
    if (!keyed)
        return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = crash_report::Handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fault while the report is written kills at once: with these
    // blocked the kernel does not enter the handler again on this thread.
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            for (size_t j = 0; j < i; ++j)
                sigaction(kSignals[j], &g_previous[j], nullptr);
            return false;
        }
    }
    g_previousTerminate = std::set_terminate(OnTerminate);
    g_installed.store(true);
    PrepareThread();
    SetThreadStartHook(&CrashReport::PrepareThread);
    return true;
}

void CrashReport::Remove()
{
    if (!g_installed.exchange(false))
        return;
    SetThreadStartHook(nullptr);
    std::set_terminate(g_previousTerminate);
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    g_state.logFd.store(-1);
    g_state.echo.store(0);
}

void CrashReport::SetLog(int fd, bool echo)
{
    g_state.logFd.store(fd);
    g_state.echo.store(echo ? 1 : 0);
}
