#include "ThreadBase.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>


namespace
{
// Windows levels to nice values: time-critical and highest ask for more CPU
// than normal, idle for the least.
int NiceFor(int priority)
{
    if (priority >= kPriorityTimeCritical)
        return -15;
    if (priority <= kPriorityIdle)
        return 19;
    return std::clamp(-priority * 5, -10, 10);
}

std::atomic<void (*)()> g_startHook{nullptr};

uint32_t CurrentTid()
{
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}
} // namespace

bool SetThreadPriorityOf(int tid, int priority)
{
    // Raising priority needs privileges we usually lack; the thread then simply
    // runs at normal priority.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority)) == 0;
}

void SetCurrentThreadName(const char* name)
{
    char shortName[16] = {};
    std::snprintf(shortName, sizeof shortName, "%s", name ? name : "");
    pthread_setname_np(pthread_self(), shortName);
}

ThreadBase::ThreadBase(const char* name, uint32_t param)
    : m_param(param), m_name(name ? std::string(name).substr(0, 259) : std::string("No name"))
{
}

ThreadBase::~ThreadBase()
{
    // A thread still held here was neither waited for nor self-deleting; it
    // keeps running on a dead object, so at least do not terminate the process.
    if (Joinable())
        Detach();
}

int ThreadBase::Start()
{
    if (Joinable())
        return 1;
    m_ended.store(false);
    m_exitCode.store(kStillActive);
    m_started.Reset();
    m_go.Reset();
    try {
        // The body waits for m_go so that a self-deleting thread never touches
        // m_thread before it is assigned here.
        auto body = [this] {
            m_threadId.store(CurrentTid());
            m_started.Set();
            m_go.Wait();
            Entry(this);
        };
        if (m_keptStack == 0)
            m_thread = std::thread(body);
        else if (!m_pooled.Start(body, m_keptStack))
            return 0;
    } catch (const std::system_error& refused) {
        errno = refused.code().value();
        return 0;
    }
    m_started.Wait();
    m_go.Set();
    return 1;
}

void ThreadBase::KeepStack(size_t bytes)
{
    m_keptStack = bytes;
}

bool ThreadBase::Joinable() const
{
    return m_thread.joinable() || m_pooled.Joinable();
}

void ThreadBase::Detach()
{
    if (m_thread.joinable())
        m_thread.detach();
    m_pooled.Detach();
}

void SetThreadStartHook(void (*hook)())
{
    g_startHook.store(hook);
}

void ThreadBase::Entry(ThreadBase* self)
{
    if (void (*hook)() = g_startHook.load())
        hook();
    SetCurrentThreadName(self->m_name.c_str());
    const uint32_t code = self->ThreadProcEx();
    self->m_exitCode.store(code);
    self->m_ended.store(true);
    if (self->m_autoDelete.load()) {
        self->Detach();
        delete self;
    }
}

void ThreadBase::SetAutoDelete(uint32_t autoDelete)
{
    m_autoDelete.store(autoDelete);
}

uint32_t ThreadBase::Suspend()
{
    return 0xFFFFFFFFu;
}

uint32_t ThreadBase::Resume()
{
    return 0xFFFFFFFFu;
}

int ThreadBase::SetPriority(int priority)
{
    const uint32_t tid = m_threadId.load();
    if (!Joinable() || tid == 0)
        return 0;
    return SetThreadPriorityOf(static_cast<int>(tid), priority) ? 1 : 0;
}

int ThreadBase::GetExitCode(uint32_t* code)
{
    if (!Joinable() || !code)
        return 0;
    *code = m_exitCode.load();
    return 1;
}

void ThreadBase::Wait()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    m_pooled.Join();
    m_threadId.store(0);
}

uint32_t ThreadBase::ThreadProcEx()
{
    return 0;
}

int ThreadBase::IsStopped() const
{
    if (!Joinable() || m_threadId.load() == 0)
        return 1;
    return m_ended.load() ? 1 : 0;
}
