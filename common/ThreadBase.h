#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "Event.h"
#include "PooledThread.h"

// Exit code a thread reports while it still runs (STILL_ACTIVE).
inline constexpr uint32_t kStillActive = 259;

// Windows priority levels that the worker classes pass to SetPriority.
enum ThreadPriority : int
{
    kPriorityIdle = -15,
    kPriorityLowest = -2,
    kPriorityBelowNormal = -1,
    kPriorityNormal = 0,
    kPriorityAboveNormal = 1,
    kPriorityHighest = 2,
    kPriorityTimeCritical = 15,
};

// Best-effort nice value for the calling or given thread; false when refused.
bool SetThreadPriorityOf(int tid, int priority);
// Names the calling thread (the kernel keeps 15 characters).
void SetCurrentThreadName(const char* name);
// A function every ThreadBase thread runs first (null: none); the server's
// crash report gives each thread its own signal stack through it.
void SetThreadStartHook(void (*hook)());

// A named worker thread whose body is ThreadProcEx. The destructor neither stops
// nor waits: the owner sets its own stop flag or event, then calls Wait.
class ThreadBase
{
public:
    explicit ThreadBase(const char* name = nullptr, uint32_t param = 0);
    virtual ~ThreadBase();
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    // 1 when a thread exists afterwards; a second Start while one exists starts
    // nothing. 0 when no thread could be made, with errno telling why (as
    // PooledThread::Start for a kept stack).
    virtual int Start();
    // With 1 the object deletes itself when its body returns; Wait must not follow.
    virtual void SetAutoDelete(uint32_t autoDelete);
    // Linux cannot suspend another thread: both report failure, (DWORD)-1.
    virtual uint32_t Suspend();
    virtual uint32_t Resume();
    virtual int SetPriority(int priority);
    // 1 and the body's result, or kStillActive while it runs; 0 without a thread.
    virtual int GetExitCode(uint32_t* code);
    virtual void Wait();
    virtual uint32_t ThreadProcEx();

    int IsStopped() const;
    uint32_t GetThreadId() const { return m_threadId.load(); }
    const char* GetName() const { return m_name.c_str(); }

protected:
    // Threads started from now on run on stacks of `bytes` kept in the thread
    // stack pool: for threads that come and go with connections, by the
    // thousand. The owner waits for each (Wait), so the stack can go back.
    void KeepStack(size_t bytes = PooledThread::kDefaultStack);

    uint32_t m_param;

private:
    static void Entry(ThreadBase* self);
    bool Joinable() const;
    void Detach();

    std::atomic<uint32_t> m_autoDelete{0};
    std::atomic<uint32_t> m_threadId{0};
    std::atomic<bool> m_ended{false};
    std::atomic<uint32_t> m_exitCode{kStillActive};
    Event m_started{true};
    Event m_go{true};
    std::thread m_thread;
    size_t m_keptStack = 0;
    PooledThread m_pooled;
    std::string m_name;
};
