#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "Clock.h"
#include "ScopedLock.h"

// The server's timer queue: one thread that runs one-shot and periodic
// timers, reading time from a Clock. Callbacks run one at a time on that
// thread. A periodic timer that fell behind (a clock that jumped) fires once
// for every period it missed.
class TimerQueue
{
public:
    using Callback = std::function<void()>;

    explicit TimerQueue(const Clock& clock = Clock::System());
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // False when its thread cannot be made (errno says why).
    bool Start();
    // Deletes every timer and ends the thread after a running callback has finished.
    void Stop();
    bool Running() const;

    // A timer due in `dueMs`, then every `periodMs` (0: once). Returns its id,
    // or 0 when the queue is not running.
    uint32_t CreateTimer(uint32_t dueMs, uint32_t periodMs, Callback callback);
    // Deletes a timer; false when it does not exist (a one-shot that already
    // fired). With `wait`, returns only once a running callback of this timer
    // has finished, unless called from that callback.
    bool DeleteTimer(uint32_t id, bool wait);

    // Makes the thread read the clock again now: for clocks moved by hand.
    void Recheck();
    // True on the queue's own thread, that is inside a callback.
    bool OnTimerThread() const;

    // The process-wide queue that the manager starts; null when none.
    static TimerQueue* Process();
    static void SetProcess(TimerQueue* queue);

private:
    // Due times count on from the queue's first reading of its clock in 64
    // bits, so that their order never wraps as the clock's ticks do; equal
    // due times run in the order they were set.
    using Place = std::pair<int64_t, uint64_t>;
    struct Timer
    {
        Place place;
        uint32_t period;
        Callback callback;
    };
    void Loop();
    // The clock's time on the queue's count; with m_mutex held.
    int64_t NowLocked();

    const Clock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::unordered_map<uint32_t, Timer> m_timers;
    // The timers by due time: the next due is the first, without a walk
    // through them all, and thousands of kicks' timers cost a step each.
    std::map<Place, uint32_t> m_order;
    uint64_t m_placed = 0;
    uint32_t m_lastTick = 0;
    int64_t m_now = 0;
    bool m_clockRead = false;
    uint32_t m_nextId = 1;
    uint32_t m_running = 0; // id of the timer whose callback runs now
    bool m_stop = false;
    bool m_started = false;
    std::atomic<std::thread::id> m_threadId{};
    std::thread m_thread;
};

// Base of objects driven by a timer of the process-wide queue (the
// conferences). A derived class calls KillTimer in its own destructor: by the
// time this base is destroyed the derived part is gone, and OnTimer must not
// run on it.
class CTimerThreadPool
{
public:
    explicit CTimerThreadPool(TimerQueue* queue = TimerQueue::Process());
    virtual ~CTimerThreadPool();
    CTimerThreadPool(const CTimerThreadPool&) = delete;
    CTimerThreadPool& operator=(const CTimerThreadPool&) = delete;

    virtual void OnTimer() = 0;

    // Replaces the object's timer; false without a running queue.
    bool SetTimer(uint32_t dueMs, uint32_t periodMs);
    // Deletes the timer and waits for an OnTimer in flight (unless called from it).
    void KillTimer();

protected:
    CriticalSection m_lock;
    TimerQueue* m_queue;
    uint32_t m_timer = 0;
};
