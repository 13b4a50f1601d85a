#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "ThreadBase.h"
#include "WakeEvent.h"

// One received datagram; valid only during OnReceive (it lives on the receive thread's stack).
struct UdpDatagram
{
    static constexpr int kMaxLength = 1536;
    uint32_t sourceAddress = 0; // network byte order
    uint8_t data[kMaxLength];
    uint16_t sourcePort = 0; // host byte order
    int32_t length = 0;      // 1 .. kMaxLength
};

// Where one copy of a datagram goes.
struct UdpAddress
{
    uint32_t address = 0; // network byte order
    uint16_t port = 0;    // host byte order
};

// A UDP endpoint on every local address with its own receive thread, which
// hands each datagram to OnReceive; any thread may send.
class CIOSocketUdp : public ThreadBase
{
public:
    static constexpr uint32_t kExitCode = 10;
    // Datagrams taken off the socket at most per wake-up of the receive thread.
    static constexpr int kReceiveBatch = 64;
    // Copies handed to the system at most in one call of SendToMany.
    static constexpr size_t kSendBatch = 256;

    CIOSocketUdp();
    ~CIOSocketUdp() override;

    // Binds `port` on the any-address (`address`, the configured one, is not
    // bound) and starts the receive thread; 0 on failure, with a log line
    // naming the address and port bound and the system's reason.
    int Start(const char* address, uint16_t port);
    // Ends the receive thread and closes the socket.
    void Stop();
    // One datagram to an IPv4 address (network order) and port (host order):
    // the length, or -1. Never blocks.
    int SendTo(const void* data, int length, uint32_t address, uint16_t port);
    // The same datagram to every address in `to`, in order, with one system call
    // for each kSendBatch copies. A copy that fails is skipped and the others
    // still go: the number of copies sent. Never blocks.
    int SendToMany(const void* data, int length, std::span<const UdpAddress> to);

    virtual void OnReceive(const UdpDatagram& datagram) {}

    uint32_t ThreadProcEx() override;

    // The port bound, host order; 0 before Start.
    uint16_t Port() const;

protected:
    WakeEvent m_stop;
    int m_hSocket = -1;
};
