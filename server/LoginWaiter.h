#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"

class PacketSocket;

// Holds new connections until their first frame has arrived whole or their
// time runs out, on one thread of its own with poll, so that silent or
// trickling peers never occupy the work pool that the conferences run on.
class LoginWaiter
{
public:
    // `timedOut` is false once bytes can be read. The callee owns `connection`.
    using Ready = std::function<void(PacketSocket* connection, const char* peerAddress, uint16_t peerPort,
                                     bool timedOut)>;

    // `largestFrame`: a head announcing a longer body is handed on at once (its read fails).
    LoginWaiter(const Clock& clock, Ready ready, uint32_t largestFrame = 4096);
    ~LoginWaiter();
    LoginWaiter(const LoginWaiter&) = delete;
    LoginWaiter& operator=(const LoginWaiter&) = delete;

    bool Start(uint32_t waitMs);
    // Ends the thread and destroys the connections still waiting.
    void Stop();
    // Takes a new connection from `peerAddress` into the waiting list, where a
    // host holds at most `perHost` connections and all hosts together `total`,
    // whatever the age of the connections or what they have sent. Connections
    // whose peers have gone leave first. At its share, the host itself makes
    // room; while all places are taken, the host holding the most does (the
    // newcomer's own when it holds as many), so that no hosts, however many,
    // keep out the connections of a host holding fewer places. The host hands
    // on its oldest whole frame, else gives up its oldest silent connection,
    // else its oldest with part of a frame; the newcomer counts as its host's
    // newest. What is given up goes to `ready` as timed out; a frame already
    // whole never is. While the list is full and no host holds more than one
    // place beyond the newcomer's host, nobody's place is taken: the call
    // waits until one is free (a frame arrives, a peer goes, a time runs out)
    // or the waiter stops.
    void Admit(PacketSocket* connection, const char* peerAddress, uint16_t peerPort, size_t perHost,
               size_t total);
    size_t Pending() const;
    // Newcomers waiting in Admit for a free place.
    size_t WaitingForPlace() const;

private:
    struct Entry
    {
        PacketSocket* connection;
        std::string peerAddress;
        uint16_t peerPort;
        uint32_t since;
        // Part of a frame is there: looked at every slice, polled only for its end.
        bool partial = false;
    };
    enum class Arrival
    {
        kNone,
        kPartial,
        kReady,
        // The peer closed or reset before its frame was whole.
        kClosed,
    };
    // What leaves the list in one step, handed over once the lock is released.
    struct Leaving
    {
        std::vector<Entry> handedOn;
        std::vector<Entry> givenUp;
        std::vector<PacketSocket*> gone;

        void Take(Entry&& entry, Arrival arrival);
        bool Empty() const;
    };
    Arrival Check(int fd) const;
    // Under m_mutex: moves out the connections whose peers have gone.
    void DropGone(Leaving& leaving);
    // Under m_mutex: one connection of `over` leaves, the newcomer counting as
    // its newest; false when that was the newcomer.
    bool MakeRoom(const std::string& over, Entry& newcomer, Leaving& leaving);
    void HandOver(Leaving& leaving);
    void Loop();
    // Under m_mutex: ends the episodes of hosts that have no connection
    // waiting any more, moving their counts into `ended`.
    void EndEpisodes(std::vector<std::pair<std::string, uint32_t>>& ended);
    static void LogEnded(const std::vector<std::pair<std::string, uint32_t>>& ended);

    const Clock& m_clock;
    Ready m_ready;
    uint32_t m_largestFrame;
    uint32_t m_waitMs = 4000;
    mutable std::mutex m_mutex;
    // Told when connections leave the list, and at the stop.
    std::condition_variable m_room;
    size_t m_waitingForPlace = 0;
    std::vector<Entry> m_entries;
    // Connections given up or refused per host since it went over its share;
    // the episode ends when none of its connections waits any more.
    std::map<std::string, uint32_t> m_overShare;
    int m_wakeFd = -1;
    bool m_stop = false;
    std::thread m_thread;
};
