#include "SendQueue.h"

#include <chrono>

#include "CrashReport.h"
#include "PacketSocket.h"
#include "ThreadBase.h"

SendQueue::SendQueue(const Clock& clock, uint32_t stallMs, size_t maxBytes)
    : m_clock(clock), m_stallMs(stallMs), m_maxBytes(maxBytes)
{}

SendQueue::~SendQueue()
{
    Stop();
}

bool SendQueue::Start(PacketSocket* socket, std::function<void()> onFailed)
{
    Stop();
    std::lock_guard<std::mutex> lock(m_lock);
    m_socket = socket;
    m_onFailed = std::move(onFailed);
    m_stop = m_failed = m_writing = m_finish = m_shutDown = m_shutDone = m_ended = false;
    m_fullSince.reset();
    // A writer per connection: thousands start and end together when a
    // network comes back or goes away, so their stacks are kept.
    if (!m_thread.Start([this] {
            CrashReport::PrepareThread();
            Write();
        }))
        return false;
    m_running = true;
    return true;
}

bool SendQueue::RequestStop(bool shutDown)
{
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        if (shutDown) {
            taken = m_shutDone || (m_running && !m_ended && !m_writing);
            m_shutDown = m_shutDown || taken;
        }
    }
    m_wake.notify_all();
    return taken;
}

bool SendQueue::Finish()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_running || m_ended || m_stop)
            return false;
        m_finish = m_shutDown = true;
    }
    m_wake.notify_all();
    return true;
}

bool SendQueue::WaitEnded(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_endedSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_ended || !m_running; });
}

void SendQueue::Stop()
{
    RequestStop(false);
    m_thread.Join();
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
    m_frames.clear();
    m_bytes = 0;
    m_socket = nullptr;
    m_onFailed = nullptr;
    m_endedSignal.notify_all();
}

SendQueue::Result SendQueue::Push(const uint8_t* data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running || m_stop || m_failed || m_ended)
        return Result::kStopped;
    // One frame always fits into an empty queue, whatever its size.
    if (!m_frames.empty() && m_bytes + length > m_maxBytes) {
        const uint32_t now = m_clock.TickMs();
        if (!m_fullSince)
            m_fullSince = now;
        return TickDiff(now, *m_fullSince) >= static_cast<int32_t>(m_stallMs) ? Result::kStalled
                                                                              : Result::kFull;
    }
    m_fullSince.reset();
    try {
        m_frames.emplace_back(data, data + length);
    } catch (const std::bad_alloc&) {
        return Result::kNoMemory;
    }
    m_bytes += length;
    m_wake.notify_one();
    return Result::kQueued;
}

size_t SendQueue::QueuedBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes;
}

void SendQueue::Write()
{
    SetCurrentThreadName("DeviceSend");
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_finish || !m_frames.empty(); });
        if (m_stop || m_frames.empty())
            break;
        std::vector<uint8_t> frame = std::move(m_frames.front());
        m_frames.pop_front();
        m_bytes -= frame.size();
        m_writing = true;
        lock.unlock();
        // The frame send's own time-out (no progress for five seconds) now
        // waits on this thread alone.
        const bool sent = SOCKET_Send(m_socket, frame.data(), static_cast<uint32_t>(frame.size())) > 0;
        lock.lock();
        m_writing = false;
        if (!sent) {
            m_failed = true;
            m_frames.clear();
            m_bytes = 0;
            std::function<void()> onFailed = m_onFailed;
            lock.unlock();
            if (onFailed)
                onFailed();
            lock.lock();
            break;
        }
    }
    if (m_shutDown) {
        lock.unlock();
        SOCKET_Shutdown(m_socket);
        lock.lock();
        m_shutDone = true;
    }
    m_ended = true;
    m_endedSignal.notify_all();
}
