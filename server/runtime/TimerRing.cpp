#include "TimerRing.h"

#include <atomic>
#include <iterator>

#include "TimerQueue.h"

namespace {
std::atomic<TimerRing*> g_process{nullptr};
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
    m_ring.clear();
    m_called.clear();
    m_places.clear();
    m_ticks = 0;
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
        m_ring.clear();
        m_called.clear();
        m_places.clear();
        m_due.clear();
    }
    // Lets a running tick finish before the ring goes away.
    if (timer)
        m_queue.DeleteTimer(timer, true);
    return 1;
}

int TimerRing::Find(TimerClient* object) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto slot = m_places.find(object);
    if (slot == m_places.end() || slot->second.called)
        return -1;
    return static_cast<int>(std::distance(m_ring.begin(), m_ring.find(slot->second.place)));
}

uint32_t TimerRing::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<uint32_t>(m_ring.size());
}

void TimerRing::RemoveLocked(TimerClient* object)
{
    const auto slot = m_places.find(object);
    if (slot == m_places.end())
        return;
    (slot->second.called ? m_called : m_ring).erase(slot->second.place);
    m_places.erase(slot);
}

int TimerRing::Add(TimerClient* object, uint32_t ticks, uint32_t parameter)
{
    if (!object || ticks == 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_started)
        return 0;
    // After every entry due as early or earlier, before those due later.
    const Place place{m_ticks + ticks, m_added++};
    const auto slot = m_places.find(object);
    if (slot != m_places.end()) {
        // The entry's own node moves to its new place.
        auto node = (slot->second.called ? m_called : m_ring).extract(slot->second.place);
        node.key() = place;
        node.mapped().parameter = parameter;
        m_ring.insert(std::move(node));
        slot->second = Slot{place, false};
        return 1;
    }
    // Both maps or neither: an entry in the ring without its place would
    // outlive its object's removal.
    try {
        const auto added = m_ring.emplace(place, Entry{object, parameter}).first;
        try {
            m_places.emplace(object, Slot{place, false});
        } catch (const std::bad_alloc&) {
            m_ring.erase(added);
            throw;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int TimerRing::Remove(TimerClient* object)
{
    std::unique_lock<std::mutex> lock(m_lock);
    RemoveLocked(object);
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
    ++m_ticks;
    while (!m_ring.empty() && m_ring.begin()->first.first <= m_ticks) {
        // What finds no room here stays in the ring and is due at the next tick.
        try {
            m_due.push_back(m_ring.begin()->second);
        } catch (const std::bad_alloc&) {
            break;
        }
        m_places.find(m_ring.begin()->second.object)->second.called = true;
        m_called.insert(m_ring.extract(m_ring.begin()));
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
