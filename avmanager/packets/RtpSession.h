#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "RtpPacket.h"
#include "RtpReassembler.h"

// Results of the session's operations.
enum RtpResult : int
{
    kRtpOk = 0,
    kRtpNoMemory = -1,
    kRtpNoSocket = -4,
    kRtpNoPort = -5,
    kRtpNotOpen = -25,
    kRtpAlreadyOpen = -26,
    kRtpPortTaken = -27,
    kRtpReceiveBufferRefused = -29,
};

struct RtpSessionConfig
{
    RtpEvictionKey eviction = RtpEvictionKey::Timestamp;
    // True: GetMessage takes the session's lock like every other operation
    // (the manager's receivers, where the application thread may close the
    // session). False: only the thread that calls Receive calls GetMessage and
    // the owner closes the session only after that thread has ended (the
    // server's video channel), so handing out a message takes no lock.
    bool lockHandOut = true;
    uint32_t incompleteTimeoutMs = RtpReassembler::kDefaultTimeoutMs;
    const Clock* clock = nullptr; // the process clock when null
};

// Carries whole messages of 1 to 61440 bytes over one UDP socket: cuts each
// into fragments of at most 1400 bytes, and on receipt drains the socket into a
// ring of datagrams and reassembles them. Addresses and ports are IPv4 in host
// order. Every operation but GetMessage (see RtpSessionConfig) holds the
// session's lock for its whole run, so one thread may send while another receives.
class RtpSession
{
public:
    static constexpr size_t kRingSlots = 32;
    // Room in the socket for two key frames of 44 fragments each, as the kernel
    // counts them (about twice the datagram, for its own bookkeeping).
    static constexpr int kReceiveBufferBytes = 4 * static_cast<int>(kMaxMediaMessage);

    explicit RtpSession(const RtpSessionConfig& config = {});
    ~RtpSession();
    RtpSession(const RtpSession&) = delete;
    RtpSession& operator=(const RtpSession&) = delete;

    // Binds the first free port from basePort upward on localAddress (0 = any).
    int Open(uint16_t basePort, uint32_t localAddress);
    // Binds `port` alone, for an owner that knows which ports are worth trying:
    // kRtpPortTaken when another socket holds it (or it is privileged), so
    // that the owner may try another; kRtpNoPort when it cannot be bound for
    // a reason no other port would escape.
    int OpenPort(uint16_t port, uint32_t localAddress);
    int Close();
    bool IsOpen() const;
    // The bound port while open, 0 otherwise.
    uint16_t GetPort() const;

    // The destinations of SendToAll; the same address and port is kept once.
    // They survive a Close. kRtpNoMemory when the table cannot grow.
    int AddDestination(uint32_t address, uint16_t port);
    void ClearDestinations();

    // One message to every destination, newest destination first. A length
    // outside 1..61440 sends nothing and still returns kRtpOk.
    int SendToAll(std::span<const uint8_t> message);
    // One message to one address.
    int SendTo(std::span<const uint8_t> message, uint32_t address, uint16_t port);

    // Reads what waits on the socket (at most 31 datagrams per call; the rest
    // stays queued in the socket) and assembles it. While 24 complete messages
    // wait to be handed out, further datagrams wait too.
    int Receive();
    // The next complete message; its data stays valid until the next Receive.
    bool GetMessage(RtpMessage& out);
    // The socket, for a caller that sleeps in poll until datagrams arrive; -1 when closed.
    int Descriptor() const { return m_socket; }

private:
    struct Destination
    {
        uint32_t address;
        uint16_t port;
    };
    struct Slot
    {
        std::array<uint8_t, kRtpMaxDatagram> bytes;
        size_t length = 0;
        uint32_t address = 0;
        uint16_t port = 0;
    };

    // A new socket bound to `port`: kRtpOk, or the failure with the socket closed.
    int Bind(uint16_t port, uint32_t localAddress);
    // Starts the numbering and the ring of a session just bound.
    void Opened();
    void SendLocked(std::span<const uint8_t> message, std::span<const Destination> to);
    void CloseSocket();
    bool RingFull() const { return (m_write + 1) % kRingSlots == m_read; }

    mutable std::recursive_mutex m_lock;
    bool m_lockHandOut;
    int m_socket = -1;
    uint16_t m_port = 0;
    bool m_open = false;
    uint16_t m_sequence = 0;
    uint32_t m_timestamp = 0;
    std::array<uint8_t, kRtpMaxDatagram> m_sendBuffer{};
    std::array<Slot, kRingSlots> m_ring{};
    size_t m_read = 0;
    size_t m_write = 0;
    RtpReassembler m_reassembler;
    std::vector<Destination> m_destinations;
};
