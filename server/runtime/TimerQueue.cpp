#include "TimerQueue.h"

#include <atomic>
#include <chrono>

#include "CrashReport.h"
#include "ServerLogger.h"
#include "ThreadBase.h"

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
    } catch (const std::system_error&) {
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

uint32_t TimerQueue::CreateTimer(uint32_t dueMs, uint32_t periodMs, Callback callback)
{
    uint32_t id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started || !callback)
            return 0;
        id = m_nextId++;
        if (m_nextId == 0)
            m_nextId = 1;
        m_timers[id] = Timer{m_clock.TickMs() + dueMs, periodMs, std::move(callback)};
    }
    m_wake.notify_all();
    return id;
}

bool TimerQueue::DeleteTimer(uint32_t id, bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool existed = m_timers.erase(id) > 0;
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
        const uint32_t now = m_clock.TickMs();
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (next == m_timers.end() || TickDiff(it->second.due, next->second.due) < 0)
                next = it;
        if (next == m_timers.end()) {
            m_wake.wait(lock);
            continue;
        }
        const int32_t wait = TickDiff(next->second.due, now);
        if (wait > 0) {
            m_wake.wait_for(lock, std::chrono::milliseconds(wait));
            continue;
        }
        const uint32_t id = next->first;
        Callback callback = next->second.callback;
        if (next->second.period)
            next->second.due += next->second.period;
        else
            m_timers.erase(next);
        m_running = id;
        lock.unlock();
        // The queue's thread outlives any one call: a call that fails for
        // want of memory is given up, and the next timer runs.
        try {
            callback();
        } catch (const std::exception& failure) {
            SERVER_LOG(ServerLogger::kError, "TimerQueue: a timer's call failed: %s", failure.what());
        }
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
