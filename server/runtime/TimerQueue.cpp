#include "TimerQueue.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "CrashReport.h"
#include "ServerLogger.h"
#include "ThreadBase.h"
#include "ThreadShortage.h"

namespace {
std::atomic<TimerQueue*> g_process{nullptr};
} // namespace

TimerQueue::TimerQueue(const Clock& clock) : m_clock(clock)
{}

TimerQueue::~TimerQueue()
{
    TimerQueue* self = this;
    g_process.compare_exchange_strong(self, nullptr);
    Stop();
}

TimerQueue* TimerQueue::Process()
{
    return g_process.load();
}

void TimerQueue::SetProcess(TimerQueue* queue)
{
    g_process.store(queue);
}

bool TimerQueue::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_started)
        return true;
    m_stop = false;
    try {
        m_thread = std::thread([this] {
            CrashReport::PrepareThread();
            Loop();
        });
    } catch (const std::system_error& refused) {
        errno = refused.code().value();
        return false;
    }
    m_started = true;
    return true;
}

void TimerQueue::Stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_started = false;
        m_timers.clear();
        m_order.clear();
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // stopped from its own callback: the loop ends when it returns
        else
            thread.join();
    }
}

bool TimerQueue::Running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

int64_t TimerQueue::NowLocked()
{
    const uint32_t tick = m_clock.TickMs();
    if (m_clockRead)
        m_now += TickDiff(tick, m_lastTick);
    m_lastTick = tick;
    m_clockRead = true;
    return m_now;
}

uint32_t TimerQueue::CreateTimer(uint32_t dueMs, uint32_t periodMs, Callback callback)
{
    uint32_t id;
    bool first;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started || !callback)
            return 0;
        // An id wraps only after four billion timers; one still set keeps its own.
        do {
            id = m_nextId++;
            if (m_nextId == 0)
                m_nextId = 1;
        } while (m_timers.count(id));
        const Place place{NowLocked() + dueMs, m_placed++};
        const auto placed = m_order.emplace(place, id).first;
        // Both maps or neither: the loop runs what the order names.
        try {
            m_timers.emplace(id, Timer{place, periodMs, std::move(callback)});
        } catch (...) {
            m_order.erase(placed);
            throw;
        }
        first = placed == m_order.begin();
    }
    // The loop sleeps until the first due: only a new first changes that.
    if (first)
        m_wake.notify_all();
    return id;
}

bool TimerQueue::DeleteTimer(uint32_t id, bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto it = m_timers.find(id);
    const bool existed = it != m_timers.end();
    if (existed) {
        m_order.erase(it->second.place);
        m_timers.erase(it);
    }
    if (wait && !OnTimerThread())
        m_idle.wait(lock, [&] { return m_running != id; });
    return existed;
}

void TimerQueue::Recheck()
{
    // Taking the lock orders this wake-up after any wait the loop is entering.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wake.notify_all();
}

bool TimerQueue::OnTimerThread() const
{
    return m_threadId.load() == std::this_thread::get_id();
}

void TimerQueue::Loop()
{
    SetCurrentThreadName("TimerQueue");
    m_threadId.store(std::this_thread::get_id());
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_order.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto next = m_order.begin();
        const int64_t wait = next->first.first - NowLocked();
        if (wait > 0) {
            m_wake.wait_for(lock, std::chrono::milliseconds(wait));
            continue;
        }
        // The timer's node of the order is placed again for its next round:
        // nothing is allocated, so a periodic timer outlives any shortage.
        auto node = m_order.extract(next);
        const uint32_t id = node.mapped();
        const auto it = m_timers.find(id);
        Timer& timer = it->second;
        Callback callback;
        if (timer.period) {
            // A copy: the timer may be deleted while its callback runs. One
            // that finds no memory loses this round alone.
            bool lost = false;
            try {
                callback = timer.callback;
            } catch (const std::bad_alloc&) {
                lost = true;
            }
            timer.place = Place{timer.place.first + timer.period, m_placed++};
            node.key() = timer.place;
            m_order.insert(std::move(node));
            // Out of the handler: a line allocates.
            if (lost)
                SERVER_LOG(ServerLogger::kError, "TimerQueue: a timer's round lost: no memory.");
        } else {
            callback = std::move(timer.callback);
            m_timers.erase(it);
        }
        if (!callback)
            continue;
        m_running = id;
        lock.unlock();
        // The queue's thread outlives any one call: a call that fails for
        // want of memory or a thread is given up, and the next timer runs.
        std::array<char, ThreadShortage::kReasonSize> why{};
        if (!ThreadShortage::Survive(callback, [&why](const std::exception& failure) {
                ThreadShortage::CopyReason(failure, why);
            }))
            SERVER_LOG(ServerLogger::kError, "TimerQueue: a timer's call failed: %s", why.data());
        lock.lock();
        m_running = 0;
        m_idle.notify_all();
    }
    m_threadId.store(std::thread::id());
}

CTimerThreadPool::CTimerThreadPool(TimerQueue* queue) : m_queue(queue)
{}

CTimerThreadPool::~CTimerThreadPool()
{
    KillTimer();
}

bool CTimerThreadPool::SetTimer(uint32_t dueMs, uint32_t periodMs)
{
    KillTimer();
    ScopedLock lock(&m_lock);
    if (!m_queue)
        return false;
    m_timer = m_queue->CreateTimer(dueMs, periodMs, [this] { OnTimer(); });
    return m_timer != 0;
}

void CTimerThreadPool::KillTimer()
{
    uint32_t timer;
    {
        ScopedLock lock(&m_lock);
        timer = m_timer;
        m_timer = 0;
    }
    // Wait outside the lock: OnTimer may take it.
    if (timer && m_queue)
        m_queue->DeleteTimer(timer, true);
}
