#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>

#include "ThreadStackPool.h"

// A thread on a stack of the thread stack pool, given back when the thread
// has been joined: for threads that start and end with a connection.
//
// The thread's signal stack lies in the same memory map, above the stack the
// thread runs on, so that the thread costs the process at most the two maps
// of its stack (ThreadStackPool) where a signal stack of its own would cost
// two more: a server with thousands of such threads would meet the system's
// limit of maps per process (vm.max_map_count) long before its other limits.
// The system puts the thread's own data (its descriptor and thread-local
// storage) at the top of the stack it is given, just below the signal stack:
//
//   guard page | stack, growing down ... thread data | signal stack
//
// A thread that overflows its stack runs into the guard page and faults; the
// fault's handler then runs on the signal stack, which the overflow never
// touched.
class PooledThread
{
public:
    // Enough for a thread that reads or writes a connection and logs, with
    // room to spare for the sanitizers' larger frames.
    static constexpr size_t kDefaultStack = 512 * 1024;

    // The size of a thread's signal stack: the system's least for the
    // processor's state, and no less than 64 KB, so that a handler that formats
    // a report has room.
    static size_t SignalStackBytes();
    // The calling thread's signal stack when it runs on a stack of the pool; a
    // null base on any other thread. Nothing installs it: the thread does
    // (sigaltstack) if it wants one.
    static ThreadStackPool::Stack OwnSignalStack();

    PooledThread() = default;
    ~PooledThread();
    PooledThread(const PooledThread&) = delete;
    PooledThread& operator=(const PooledThread&) = delete;

    // Runs `body` on a thread with `stackSize` bytes of stack for it, besides
    // what the system keeps at the top of a thread's stack. False when the
    // thread could not be made (nothing runs then), with errno telling why:
    // ENOMEM when its stack could not be mapped, else the system's reason for
    // refusing the thread (EAGAIN: too many threads).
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
    // The whole mapping: the thread's stack and, at its top, its signal stack.
    ThreadStackPool::Stack m_stack;
    std::function<void()> m_body;
};
