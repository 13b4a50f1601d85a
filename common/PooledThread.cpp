#include "PooledThread.h"

PooledThread::~PooledThread()
{
    // Owners join or detach first; a thread still held keeps running on its stack.
    if (m_running)
        Detach();
}

bool PooledThread::Start(std::function<void()> body, size_t stackSize)
{
    if (m_running)
        return false;
    m_stack = ThreadStackPool::Take(stackSize);
    if (!m_stack.base)
        return false;
    m_body = std::move(body);
    m_running = true;
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        started = pthread_attr_setstack(&attributes, m_stack.base, m_stack.size) == 0 &&
                  pthread_create(&m_thread, &attributes, &PooledThread::Entry, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        m_running = false;
        ThreadStackPool::Give(m_stack);
        m_stack = {};
        m_body = nullptr;
        return false;
    }
    return true;
}

void* PooledThread::Entry(void* self)
{
    // Taken out of the object: a body may end its owner (a self-deleting
    // thread), and nothing here touches the object after that.
    const std::function<void()> body = std::move(static_cast<PooledThread*>(self)->m_body);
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
