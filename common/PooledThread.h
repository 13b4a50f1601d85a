#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>

#include "ThreadStackPool.h"

// A thread on a stack of the thread stack pool, given back when the thread
// has been joined: for threads that start and end with a connection.
class PooledThread
{
public:
    // Enough for a thread that reads or writes a connection and logs, with
    // room to spare for the sanitizers' larger frames.
    static constexpr size_t kDefaultStack = 512 * 1024;

    PooledThread() = default;
    ~PooledThread();
    PooledThread(const PooledThread&) = delete;
    PooledThread& operator=(const PooledThread&) = delete;

    // False when the thread could not be made (nothing runs then).
    bool Start(std::function<void()> body, size_t stackSize = kDefaultStack);
    bool Joinable() const { return m_running; }
    // True on the thread itself.
    bool IsCurrent() const;
    void Join();
    // The thread runs on by itself; its stack is not kept (it cannot be
    // known when the thread is done with it).
    void Detach();

private:
    static void* Entry(void* self);

    pthread_t m_thread{};
    bool m_running = false;
    ThreadStackPool::Stack m_stack;
    std::function<void()> m_body;
};
