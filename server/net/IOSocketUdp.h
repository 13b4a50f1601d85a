#pragma once
#include <cstdint>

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

// A UDP endpoint on every local address with its own receive thread, which
// hands each datagram to OnReceive; any thread may send.
class CIOSocketUdp : public ThreadBase
{
public:
    static constexpr uint32_t kExitCode = 10;

    CIOSocketUdp();
    ~CIOSocketUdp() override;

    // Binds `port` on the any-address (`address` only names it in the failure
    // line) and starts the receive thread; 0 on failure.
    int Start(const char* address, uint16_t port);
    // Ends the receive thread and closes the socket.
    void Stop();
    // One datagram to an IPv4 address (network order) and port (host order):
    // the length, or -1. Never blocks.
    int SendTo(const void* data, int length, uint32_t address, uint16_t port);

    virtual void OnReceive(const UdpDatagram& datagram) {}

    uint32_t ThreadProcEx() override;

    // The port bound, host order; 0 before Start.
    uint16_t Port() const;

protected:
    WakeEvent m_stop;
    int m_hSocket = -1;
};
