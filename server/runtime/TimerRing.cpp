#include "TimerRing.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "ServerLogger.h"
#include "TimerQueue.h"

namespace {
std::atomic<TimerRing*> g_process{nullptr};

uint32_t Next(uint32_t i)
{
    return (i + 1) % TimerRing::kSlots;
}
uint32_t Prev(uint32_t i)
{
    return (i + TimerRing::kSlots - 1) % TimerRing::kSlots;
}
} // namespace

TimerRing::TimerRing(TimerQueue& queue) : m_queue(queue)
{}

TimerRing::~TimerRing()
{
    TimerRing* self = this;
    g_process.compare_exchange_strong(self, nullptr);
    Stop();
}

TimerRing* TimerRing::Process()
{
    return g_process.load();
}

void TimerRing::SetProcess(TimerRing* ring)
{
    g_process.store(ring);
}

int TimerRing::Start()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_started)
        return 1;
    m_head = m_tail = 0;
    m_timer = m_queue.CreateTimer(kTickMs, kTickMs, [this] { Tick(); });
    m_started = m_timer != 0;
    return m_started ? 1 : 0;
}

int TimerRing::Stop()
{
    uint32_t timer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        timer = m_timer;
        m_timer = 0;
        m_started = false;
        m_head = m_tail = 0;
        std::fill(std::begin(m_ring), std::end(m_ring), Entry{});
        m_due.clear();
    }
    // Lets a running tick finish before the ring goes away.
    if (timer)
        m_queue.DeleteTimer(timer, true);
    return 1;
}

int TimerRing::FindLocked(TimerClient* object) const
{
    for (uint32_t i = m_head; i != m_tail; i = Next(i))
        if (m_ring[i].object == object)
            return static_cast<int>(i);
    return -1;
}

int TimerRing::Find(TimerClient* object) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return FindLocked(object);
}

uint32_t TimerRing::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return (m_tail + kSlots - m_head) % kSlots;
}

void TimerRing::RemoveEntryLocked(int slot)
{
    // Close the gap by moving every later entry one place towards the head.
    uint32_t i = static_cast<uint32_t>(slot);
    for (uint32_t next = Next(i); next != m_tail; i = next, next = Next(next))
        m_ring[i] = m_ring[next];
    m_ring[i] = Entry{};
    m_tail = Prev(m_tail);
}

int TimerRing::Add(TimerClient* object, uint32_t ticks, uint32_t parameter)
{
    if (!object || ticks == 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_started)
        return 0;
    if (const int slot = FindLocked(object); slot >= 0)
        RemoveEntryLocked(slot);
    if (Next(m_tail) == m_head) {
        SERVER_LOG(ServerLogger::kWarn, "TimerRing::Add ring full (%u entries), timer refused", kSlots - 1);
        return 0;
    }
    uint32_t i = m_tail;
    m_ring[i] = Entry{object, ticks, parameter};
    m_tail = Next(m_tail);
    // Sink the new entry towards the head past every entry with more ticks.
    while (i != m_head && m_ring[i].ticks < m_ring[Prev(i)].ticks) {
        std::swap(m_ring[i], m_ring[Prev(i)]);
        i = Prev(i);
    }
    return 1;
}

int TimerRing::Remove(TimerClient* object)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (const int slot = FindLocked(object); slot >= 0)
        RemoveEntryLocked(slot);
    // A call collected at this tick but not yet made is dropped, and one that
    // is running now is waited for, so the caller may destroy the object.
    std::erase_if(m_due, [object](const Entry& e) { return e.object == object; });
    if (std::this_thread::get_id() != m_tickThread)
        m_callDone.wait(lock, [&] { return m_calling != object; });
    return 1;
}

void TimerRing::Tick()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_started)
        return;
    m_tickThread = std::this_thread::get_id();
    for (uint32_t i = m_head; i != m_tail; i = Next(i))
        --m_ring[i].ticks;
    while (m_head != m_tail && m_ring[m_head].ticks == 0) {
        m_due.push_back(m_ring[m_head]);
        m_ring[m_head] = Entry{};
        m_head = Next(m_head);
    }
    while (!m_due.empty()) {
        const Entry e = m_due.back();
        m_due.pop_back();
        m_calling = e.object;
        lock.unlock();
        e.object->OnTimer(e.parameter);
        lock.lock();
        m_calling = nullptr;
        m_callDone.notify_all();
    }
    m_tickThread = std::thread::id();
}
