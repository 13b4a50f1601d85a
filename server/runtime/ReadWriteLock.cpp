#include "ReadWriteLock.h"

#include <chrono>

template <class Pred>
bool ReadWriteLock::WaitFor(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Pred pred)
{
    if (timeoutMs == kInfinite) {
        m_changed.wait(lock, pred);
        return true;
    }
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

uint32_t ReadWriteLock::WaitToWrite(uint32_t timeoutMs)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool got =
        WaitFor(lock, timeoutMs, [&] { return (m_writeDepth == 0 || m_writer == self) && m_readers == 0; });
    if (!got)
        return kWaitTimeout;
    m_writer = self;
    ++m_writeDepth;
    return kWaitObject0;
}

void ReadWriteLock::DoneWriting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writeDepth == 0 || m_writer != std::this_thread::get_id())
        return;
    if (--m_writeDepth == 0) {
        m_writer = {};
        m_changed.notify_all();
    }
}

uint32_t ReadWriteLock::WaitToRead(uint32_t timeoutMs)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!WaitFor(lock, timeoutMs, [&] { return m_writeDepth == 0 || m_writer == self; }))
        return kWaitTimeout;
    ++m_readers;
    return kWaitObject0;
}

void ReadWriteLock::DoneReading()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readers == 0)
        return;
    if (--m_readers == 0)
        m_changed.notify_all();
}

uint32_t ReadWriteLock::Readers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readers;
}
