#pragma once
#include <cstdint>
#include <functional>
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
    void Add(PacketSocket* connection, const char* peerAddress, uint16_t peerPort);
    size_t Pending() const;
    // Before one more connection from `peerAddress`: when that host has
    // `perHost` waiting already, or all together `total` wait, the oldest
    // idle connection (nothing sent for kIdleGraceMs) of that host, or else of
    // the host with the most waiting, is handed on as timed out. So one
    // host's idle connections are held to its share and cannot keep others
    // out, while a burst of logins that send at once is not turned away.
    void MakeRoomFor(const char* peerAddress, size_t perHost, size_t total);
    static constexpr uint32_t kIdleGraceMs = 200;

private:
    struct Entry
    {
        PacketSocket* connection;
        std::string peerAddress;
        uint16_t peerPort;
        uint32_t since;
        // Part of a frame is there: looked at every slice, no longer polled.
        bool partial = false;
    };
    enum class Arrival
    {
        kNone,
        kPartial,
        kReady,
    };
    Arrival Check(int fd) const;
    void Loop();

    const Clock& m_clock;
    Ready m_ready;
    uint32_t m_largestFrame;
    uint32_t m_waitMs = 4000;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    int m_wakeFd = -1;
    bool m_stop = false;
    std::thread m_thread;
};
