#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "Clock.h"
#include "MulticastReassembler.h"
#include "ThreadBase.h"

// A UDP socket on a multicast group and the thread that reads it: each
// datagram goes through the reassembly, each whole message to the callback,
// on that thread.
class MulticastSocket : private ThreadBase
{
public:
    using Callback = MulticastReassembler::Deliver;

    static constexpr int kReceiveBuffer = 65536;
    static constexpr size_t kDatagramBytes = 8196;

    explicit MulticastSocket(const Clock& clock = Clock::System());
    ~MulticastSocket() override;

    // Binds to `address` (any address when null or empty) and `port` (0: the
    // system's choice) and starts the thread; false when any step fails, with
    // nothing left open.
    bool Create(const char* address, uint16_t port, Callback callback, void* context);
    bool SetLoopback(bool on);
    bool SetTtl(int ttl);
    void SetTimeout(uint32_t ms);
    // Joins the group on any interface.
    bool Join(const char* group);
    bool Leave();
    // Leaves the group, ends the thread, frees every block and closes the socket.
    void Destroy();

    int Descriptor() const { return m_fd; }
    // The port bound, 0 when none.
    uint16_t LocalPort() const;

private:
    uint32_t ThreadProcEx() override;

    const Clock& m_clock;
    int m_fd = -1;
    int m_stopFd = -1;
    bool m_threadRunning = false;
    // Network order; 0 when no group is joined.
    uint32_t m_group = 0;
    std::unique_ptr<MulticastReassembler> m_reassembler;
};
