#include "PooledThread.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {
thread_local ThreadStackPool::Stack t_signalStack;

// What the system keeps at the top of a stack it is given: the thread's
// descriptor and its static thread-local storage, a few KB, but hundreds of
// KB under ThreadSanitizer, whose per-thread state lives there; a stack that
// cannot hold it makes no thread. The C library tells it as the least stack
// a thread may have (a function other languages' runtimes ask for the same).
size_t SystemShare()
{
    static const size_t share = [] {
        using LeastStack = size_t (*)(const pthread_attr_t*);
        const auto least = reinterpret_cast<LeastStack>(dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
        pthread_attr_t attributes;
        if (!least || pthread_attr_init(&attributes) != 0)
            return size_t{0};
        const size_t bytes = least(&attributes);
        pthread_attr_destroy(&attributes);
        const size_t floor = static_cast<size_t>(PTHREAD_STACK_MIN);
        return bytes > floor ? bytes - floor : size_t{0};
    }();
    return share;
}
} // namespace

size_t PooledThread::SignalStackBytes()
{
    static const size_t bytes = [] {
        const long least = sysconf(_SC_SIGSTKSZ);
        const size_t wanted = std::max<size_t>(least > 0 ? static_cast<size_t>(least) : 0, 64 * 1024);
        const size_t page = ThreadStackPool::PageSize();
        return (wanted + page - 1) / page * page;
    }();
    return bytes;
}

ThreadStackPool::Stack PooledThread::OwnSignalStack()
{
    return t_signalStack;
}

PooledThread::~PooledThread()
{
    // Owners join or detach first; a thread still held keeps running on its stack.
    if (m_running)
        Detach();
}

bool PooledThread::Start(std::function<void()> body, size_t stackSize)
{
    if (m_running) {
        errno = EINVAL;
        return false;
    }
    m_stack = ThreadStackPool::Take(stackSize + SystemShare() + SignalStackBytes());
    if (!m_stack.base)
        return false;
    m_body = std::move(body);
    m_running = true;
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        // The thread is given the mapping but its top: that is its signal stack.
        error = pthread_attr_setstack(&attributes, m_stack.base, m_stack.size - SignalStackBytes());
        if (error == 0)
            error = pthread_create(&m_thread, &attributes, &PooledThread::Entry, this);
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        m_running = false;
        ThreadStackPool::Give(m_stack);
        m_stack = {};
        m_body = nullptr;
        errno = error;
        return false;
    }
    return true;
}

void* PooledThread::Entry(void* self)
{
    auto* thread = static_cast<PooledThread*>(self);
    const size_t signalBytes = SignalStackBytes();
    t_signalStack = {static_cast<char*>(thread->m_stack.base) + thread->m_stack.size - signalBytes, signalBytes};
    // Taken out of the object: a body may end its owner (a self-deleting
    // thread), and nothing here touches the object after that.
    const std::function<void()> body = std::move(thread->m_body);
    body();
    return nullptr;
}

bool PooledThread::IsCurrent() const
{
    return m_running && pthread_equal(m_thread, pthread_self());
}

void PooledThread::Join()
{
    if (!m_running || IsCurrent())
        return;
    pthread_join(m_thread, nullptr);
    m_running = false;
    ThreadStackPool::Give(m_stack);
    m_stack = {};
}

void PooledThread::Detach()
{
    if (!m_running)
        return;
    pthread_detach(m_thread);
    m_running = false;
    m_stack = {};
}
