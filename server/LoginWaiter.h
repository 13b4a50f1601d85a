#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Clock.h"
#include "DescriptorLimit.h"
#include "ShortageLog.h"

class PacketSocket;

// Holds new connections until their first frame has arrived whole or their
// time runs out, on one thread of its own, so that silent or trickling peers
// never occupy the work pool that the conferences run on, nor the listener:
// whoever arrives is taken in at once, and nobody waits behind anybody.
class LoginWaiter
{
public:
    // `timedOut` is false once bytes can be read. The callee owns a connection
    // timed out, and another when it returns true; false means it has no room
    // for that one yet: the waiter keeps it and offers it again, in turn, and
    // closes it unanswered once it has waited `roomWaitMs`.
    using Ready = std::function<bool(PacketSocket* connection, const char* peerAddress, uint16_t peerPort,
                                     bool timedOut)>;

    struct Limits
    {
        // How long a connection may hold a place before its frame is whole.
        uint32_t waitMs = 4000;
        // How long a whole frame may wait for room at the receiver.
        uint32_t roomWaitMs = 10000;
        // Connections waiting for their frames: of one host, and places in all.
        size_t perHost = 32;
        size_t total = 256;
        // How many descriptors are free (see DescriptorLimit::Free; asked
        // again after 0.1 s; in between, a connection handed on counts as
        // holding its descriptor): the connections waiting for their
        // frames, in places, beside them or for room, hold at most as many
        // as remain free, half of those free to them, so that whoever comes
        // next finds one, and the listener its own.
        std::function<uint64_t(uint64_t enough)> freeDescriptors = DescriptorLimit::Free;
    };

    // `largestFrame`: a head announcing a longer body is handed on at once (its read fails).
    LoginWaiter(const Clock& clock, Ready ready, uint32_t largestFrame = 4096);
    ~LoginWaiter();
    LoginWaiter(const LoginWaiter&) = delete;
    LoginWaiter& operator=(const LoginWaiter&) = delete;

    bool Start(const Limits& limits);
    // Ends the thread and destroys the connections still waiting. Allocates
    // nothing and throws nothing, so that it runs whole from the destructor
    // while memory is short.
    void Stop();
    // Takes a new connection from `peerAddress`, never waiting. One whose
    // first frame is whole already is handed on. The others wait for their
    // frames: in one of `total` places, where `waitMs` runs, or, while all are
    // taken, beside them until one is free, in the order they came; each is
    // polled wherever it waits and handed on once its frame is whole. A host
    // holds at most `perHost` of them, whatever their age or what they have
    // sent. Connections whose peers have gone leave first. At its share, the
    // host itself makes room; while all places are taken, a host holding at
    // least two more than the newcomer's does, and the newcomer's own when it
    // alone holds the most, so that no hosts, however many, keep out the
    // connections of a host holding fewer; otherwise (a tie among them)
    // nobody's connection is given up and the newcomer waits beside the
    // places. Above the bound of the descriptors (Limits::freeDescriptors)
    // the host holding the most makes room, its whole frames waiting for
    // room at the receiver counted with its waiting connections; where
    // several do, the one whose connection waited longest; and no other
    // rule applies. The host hands on its oldest whole frame, else gives up
    // its oldest silent connection, else its oldest with part of a frame,
    // else (only beyond the bound) closes its newest frame waiting for room,
    // unanswered as one that waited too long; the newcomer counts as its
    // host's newest. What else is given up goes to `ready` as timed out.
    void Admit(PacketSocket* connection, const char* peerAddress, uint16_t peerPort);
    // Connections waiting for their first frame, in a place or beside them.
    size_t Pending() const;
    // The receiver has room again: the frames waiting for it are offered at
    // once, on the caller's thread, rather than at the waiter's next slice.
    // Cheap while none waits.
    void RoomMade();

private:
    struct Entry
    {
        PacketSocket* connection = nullptr;
        std::string peerAddress;
        uint16_t peerPort = 0;
        // When it took its place, or was first offered on without room.
        uint32_t since = 0;
        // Names it to the poll; 0 for none.
        uint64_t id = 0;
        bool placed = false;
    };
    using Entries = std::list<Entry>;
    enum class Arrival
    {
        kNone,
        kPartial,
        kReady,
        // The peer closed or reset before its frame was whole.
        kClosed,
    };
    // What leaves in one step, handed over once the lock is released.
    struct Leaving
    {
        std::vector<Entry> handedOn;
        // Answered "no data".
        std::vector<Entry> givenUp;
        // Closed unanswered: nobody is left to answer, or a whole frame had
        // no room; going away is no fault worth a line.
        std::vector<PacketSocket*> closed;
        // Given up, answered or not.
        size_t gaveUp = 0;

        void Take(Entry&& entry, Arrival arrival);
        bool Empty() const;
    };
    Arrival Check(int fd) const;
    // Under m_mutex: the newcomer waits in a place (true), or beside them.
    bool Wait(Entry&& newcomer);
    // Under m_mutex: moves `it` out of the list it is in.
    Entry Remove(Entries::iterator it);
    // Under m_mutex: one more, or one fewer, connection of `host` waits.
    void CountIn(const std::string& host);
    // Under m_mutex: one more connection of `host` given up; true when that
    // begins the host's episode.
    bool CountOverShare(const std::string& host);
    // Under m_mutex: `host` joins the hosts holding `count`.
    void Rank(const std::string& host, size_t count);
    void CountOut(const std::string& host);
    void Unrank(const std::string& host, size_t count);
    // Under m_mutex: free places go to those waiting beside them, oldest first.
    void FillPlaces();
    // Under m_mutex: the places whose peers have gone leave, a whole frame
    // among them handed on.
    void DropGone(Leaving& leaving);
    // Under m_mutex: one connection of `over` leaves, the newcomer (if any)
    // counting as its newest; false when that was the newcomer.
    bool MakeRoom(const std::string& over, Entry* newcomer, Leaving& leaving);
    // Under m_mutex: moves `it` out of the frames waiting for room.
    Entry RemoveHeld(std::deque<Entry>::iterator it);
    // Beyond the bound: how many waited and how many descriptors were free,
    // and how many gave way for it.
    struct Shortfall
    {
        size_t waiting = 0;
        uint64_t free = 0;
        size_t gaveWay = 0;
    };
    // Under m_mutex: waiting connections give way while, with `newcomer` (if
    // any) waiting too, fewer descriptors would be free than wait; each that
    // goes frees one and leaves one fewer waiting. False when the newcomer
    // itself gave way.
    bool KeepBound(Entry* newcomer, Leaving& leaving, Shortfall& shortfall);
    // Under m_mutex: the descriptors free while `waiting` wait, by the last
    // count, or by a new one when that is old or said too little.
    uint64_t FreeWhile(size_t waiting);
    // Under m_mutex: one waiting connection gives way to the bound: another,
    // the newcomer, or none when none waits.
    enum class Gave
    {
        kOne,
        kNewcomer,
        kNone,
    };
    Gave GiveWay(Entry* newcomer, Leaving& leaving);
    void LogBound(const Shortfall& shortfall);
    // Hands on what leaves; a whole frame the receiver has no room for waits
    // for it.
    void HandOver(Leaving& leaving);
    void Offer(Entry&& entry);
    // Under m_mutex: a whole frame waits for room, its time counted from now,
    // and within the bound, as its host's.
    void Hold(Entry&& entry, Leaving& leaving, Shortfall& shortfall);
    // Offers the frames waiting for room again, oldest first, and closes those
    // that waited too long. From any thread.
    void OfferHeld();
    void Loop();
    // The loop's rounds until the waiter stops.
    void Serve();
    // Under m_mutex: ends the episodes of hosts that have no connection
    // waiting any more, moving their counts into `ended`.
    void EndEpisodes(std::vector<std::pair<std::string, uint32_t>>& ended);
    static void LogOverShare(const std::string& host);
    static void LogEnded(const std::string& host, uint32_t count);

    const Clock& m_clock;
    Ready m_ready;
    uint32_t m_largestFrame;
    Limits m_limits;
    mutable std::mutex m_mutex;
    // In places, oldest first: the order their times run out.
    Entries m_places;
    // Beside the places, in the order they came; only while all are taken.
    Entries m_overflow;
    // Connections waiting in either list, per host, and the hosts by that
    // count: a crowd of any size costs each newcomer a look-up, not a count.
    std::map<std::string, size_t> m_perHost;
    std::map<size_t, std::set<std::string>> m_hostsByCount;
    std::unordered_map<uint64_t, Entries::iterator> m_byId;
    uint64_t m_nextId = 1;
    // Whole frames the receiver had no room for yet, oldest first, and how
    // many per host: they take no place, and count only in the bound.
    std::deque<Entry> m_held;
    std::map<std::string, size_t> m_heldPerHost;
    // Whether m_held has any, read without the lock.
    std::atomic<bool> m_holding{false};
    // Connections given up or refused per host since it went over its share;
    // the episode ends when none of its connections waits any more.
    std::map<std::string, uint32_t> m_overShare;
    // Newcomers waiting beside full places: a crowd of hosts holding as many
    // each, or logins of as many arriving at once.
    ShortageLog m_crowd;
    // Connections given up to the bound of the descriptors.
    ShortageLog m_bound;
    // Connections the receiver took, ever: each holds its descriptor there.
    std::atomic<uint64_t> m_handedOn{0};
    // The last count of free descriptors: how many, how many waited then,
    // when, whether it only says "at least that many", and how many had
    // been handed on then.
    struct FreeCount
    {
        uint64_t free = 0;
        size_t waiting = 0;
        uint32_t at = 0;
        bool atLeast = false;
        uint64_t handedOn = 0;
    };
    std::optional<FreeCount> m_freeCount;
    int m_epollFd = -1;
    int m_wakeFd = -1;
    // Also before the start and after the stop: nothing is taken in then.
    bool m_stop = true;
    // Ends the loop's pause after a round that found no memory.
    std::condition_variable m_stopped;
    std::thread m_thread;
};
