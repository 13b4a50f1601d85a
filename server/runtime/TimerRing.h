#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class TimerQueue;

// An object the timer ring calls back.
class TimerClient
{
public:
    virtual ~TimerClient() = default;
    virtual void OnTimer(uint32_t parameter) = 0;
};

// Counts registered objects down in ticks of 2500 ms and calls each once its
// count reaches 0 (the participants' 25-second liveness checks). An object has
// at most one entry; a periodic check registers again from OnTimer.
//
// Entries are kept sorted by ticks remaining (equal ticks in the order they
// were added); the ring grows with the objects registered, so every
// participant is supervised however many there are, and an entry is found by
// its object, so that thousands of participants come and go without a walk
// through the ring each. Callbacks run on the tick's thread
// outside the ring lock, the last one due first. Once Remove has returned,
// the object is not called any more (a call already running is waited for,
// unless Remove comes from that very call).
class TimerRing
{
public:
    static constexpr uint32_t kTickMs = 2500;

    explicit TimerRing(TimerQueue& queue);
    ~TimerRing();
    TimerRing(const TimerRing&) = delete;
    TimerRing& operator=(const TimerRing&) = delete;

    // Empties the ring and starts the 2500-ms tick on the queue; 0 when the queue is not running.
    int Start();
    // Ends the tick (a running tick finishes first) and empties the ring.
    int Stop();

    // 0 for 0 ticks, before Start, or without memory for the entry (the
    // object then has none). An object added before, and not removed since,
    // keeps its entry's memory, called or not: adding it again takes
    // nothing, so a periodic check registered once never finds no room.
    int Add(TimerClient* object, uint32_t ticks, uint32_t parameter);
    int Remove(TimerClient* object);
    // The place of the object's entry from the one due first, or -1.
    int Find(TimerClient* object) const;
    uint32_t Count() const;

    // One tick: what the timer runs every 2500 ms.
    void Tick();

    // The process-wide ring that the manager starts; null when none.
    static TimerRing* Process();
    static void SetProcess(TimerRing* ring);

private:
    struct Entry
    {
        TimerClient* object = nullptr;
        uint32_t parameter = 0;
    };
    // The tick an entry falls due at, counted from Start, then the order of adding.
    using Place = std::pair<uint64_t, uint64_t>;
    using Entries = std::map<Place, Entry>;
    // Where an object's entry is: in the ring, or kept in m_called.
    struct Slot
    {
        Place place;
        bool called = false;
    };
    void RemoveLocked(TimerClient* object);

    TimerQueue& m_queue;
    mutable std::mutex m_lock;
    std::condition_variable m_callDone;
    Entries m_ring;
    // The entries called since their last Add, kept until the object is added
    // again or removed, so that adding it again allocates nothing.
    Entries m_called;
    std::unordered_map<TimerClient*, Slot> m_places;
    uint64_t m_ticks = 0;
    uint64_t m_added = 0;
    uint32_t m_timer = 0;
    bool m_started = false;
    // Collected at the current tick and not yet called, the next call last.
    std::vector<Entry> m_due;
    TimerClient* m_calling = nullptr;
    std::thread::id m_tickThread;
};
