#include "SendQueue.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "CrashReport.h"
#include "PacketSocket.h"
#include "ThreadBase.h"

namespace {
// A queue keeps room for this many frames once it has caught up; a queue
// that grew beyond it gives the rest back.
constexpr size_t kKeptRoom = 64;
} // namespace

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
    return m_endedSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_ended || !m_running; });
}

void SendQueue::Stop()
{
    RequestStop(false);
    m_thread.Join();
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
    std::vector<Entry>().swap(m_frames);
    m_next = 0;
    m_bytes = 0;
    m_socket = nullptr;
    m_onFailed = nullptr;
    m_endedSignal.notify_all();
}

SendQueue::Result SendQueue::Push(const uint8_t* data, uint32_t length)
{
    return Queue(length, [&] { return Entry{SharedFrame({data, length})}; });
}

SendQueue::Result SendQueue::Push(const SharedFrame& frame, std::span<const uint8_t> ownHead)
{
    if (ownHead.size() > kOwnHead || ownHead.size() > frame.Size())
        throw std::invalid_argument("SendQueue::Push: an own head longer than allowed or than the frame");
    return Queue(frame.Size(), [&] {
        Entry entry{frame};
        std::copy(ownHead.begin(), ownHead.end(), entry.ownHead.begin());
        entry.ownLength = static_cast<uint8_t>(ownHead.size());
        return entry;
    });
}

template <class Make> SendQueue::Result SendQueue::Queue(uint32_t length, Make make)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running || m_stop || m_failed || m_ended)
        return Result::kStopped;
    // One frame always fits into an empty queue, whatever its size.
    if (m_next < m_frames.size() && m_bytes + length > m_maxBytes) {
        const uint32_t now = m_clock.TickMs();
        if (!m_fullSince)
            m_fullSince = now;
        return TickDiff(now, *m_fullSince) >= static_cast<int32_t>(m_stallMs) ? Result::kStalled
                                                                              : Result::kFull;
    }
    m_fullSince.reset();
    try {
        // The room of the frames sent is taken before the queue grows, once
        // they are half of it: moving the waiting ones forward then costs
        // less than the frames pushed until the next time.
        if (m_frames.size() == m_frames.capacity() && m_next >= m_frames.size() / 2 && m_next > 0) {
            m_frames.erase(m_frames.begin(), m_frames.begin() + static_cast<ptrdiff_t>(m_next));
            m_next = 0;
        }
        m_frames.push_back(make());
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
        m_wake.wait(lock, [this] { return m_stop || m_finish || m_next < m_frames.size(); });
        if (m_stop || m_next == m_frames.size())
            break;
        const Entry entry = std::move(m_frames[m_next++]);
        if (m_next == m_frames.size()) {
            if (m_frames.capacity() > kKeptRoom)
                std::vector<Entry>().swap(m_frames);
            else
                m_frames.clear();
            m_next = 0;
        }
        m_bytes -= entry.frame.Size();
        m_writing = true;
        lock.unlock();
        // The frame send's own time-out (no progress for five seconds) now
        // waits on this thread alone.
        const std::span<const uint8_t> bytes = entry.frame.Bytes();
        const bool sent = SOCKET_Send(m_socket, {entry.ownHead.data(), entry.ownLength},
                                      bytes.subspan(entry.ownLength)) > 0;
        lock.lock();
        m_writing = false;
        if (!sent) {
            m_failed = true;
            std::vector<Entry>().swap(m_frames);
            m_next = 0;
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
