#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Test helpers on 127.0.0.1 only.

// A listening socket on an ephemeral loopback port.
int ListenLoopback(uint16_t& port, int backlog = 8);
// A connection to `port` on loopback; -1 when nothing listens there.
int ConnectLoopback(uint16_t port);

// Both ends of one loopback TCP connection; the destructor closes what is still held.
struct LoopbackPair
{
    LoopbackPair();
    ~LoopbackPair();
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;
    // Hands the client end to a new owner.
    int TakeClient();

    int client = -1;
    int server = -1;
};

// A frame as it travels: EE 00 len EE 00 body.
std::vector<uint8_t> MakeFrame(const std::vector<uint8_t>& body);
std::vector<uint8_t> Bytes(size_t size, uint8_t first);
bool WriteAll(int fd, const void* data, size_t size);
// Reads exactly size bytes within timeoutMs.
bool ReadExactly(int fd, void* data, size_t size, int timeoutMs = 5000);
// Bytes waiting unread in fd's receive buffer.
int PendingBytes(int fd);
bool IsOpenDescriptor(int fd);

// A loopback listener whose accept queue is full: the kernel drops further SYNs,
// so a connect to it gets no answer. IsFull is false when the kernel kept accepting.
class FullAcceptQueue
{
public:
    FullAcceptQueue();
    ~FullAcceptQueue();
    FullAcceptQueue(const FullAcceptQueue&) = delete;
    FullAcceptQueue& operator=(const FullAcceptQueue&) = delete;
    bool IsFull() const { return m_full; }
    uint16_t Port() const { return m_port; }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::vector<int> m_fillers;
    bool m_full = false;
};
