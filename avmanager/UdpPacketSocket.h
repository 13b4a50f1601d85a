#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <vector>

// One received datagram with where it came from (host order).
struct UdpPacket
{
    uint32_t address = 0;
    uint16_t port = 0;
    std::vector<uint8_t> data;
};

// The audio socket: one UDP socket bound on any address, one server it talks
// to, and a queue of what the server sent. Datagrams from anyone else are
// dropped where they are read.
class UdpPacketSocket
{
public:
    static constexpr size_t kReceiveCapacity = 4096;
    static constexpr int kPortTries = 100;
    static constexpr size_t kMaxPerPoll = 21;

    UdpPacketSocket() = default;
    ~UdpPacketSocket();
    UdpPacketSocket(const UdpPacketSocket&) = delete;
    UdpPacketSocket& operator=(const UdpPacketSocket&) = delete;

    // The bound port, trying basePort and the 99 after it; 0 when none binds.
    uint16_t Open(uint16_t basePort);
    // False when the address does not resolve to IPv4.
    bool SetServer(const char* address, uint16_t port);
    // Non-zero when the datagram left; safe against a concurrent Close.
    int Send(const uint8_t* data, size_t length);
    // Waits up to timeoutMs for a datagram or for wakeFd (-1: none) to become
    // readable; then queues what the server sent, at most kMaxPerPoll datagrams.
    void Poll(int timeoutMs, int wakeFd);
    std::optional<UdpPacket> GetNext();
    void Close();

private:
    std::mutex m_sendLock;
    int m_fd = -1;
    sockaddr_in m_server{};
    uint8_t m_buffer[kReceiveCapacity];
    std::deque<UdpPacket> m_queue;
};
