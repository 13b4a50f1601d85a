#include "RtpSession.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <new>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sockaddr_in MakeAddress(uint32_t address, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}
} // namespace

RtpSession::RtpSession(const RtpSessionConfig& config)
    : m_lockHandOut(config.lockHandOut),
      m_reassembler(config.eviction, config.clock ? *config.clock : Clock::System(),
                    config.incompleteTimeoutMs)
{}

RtpSession::~RtpSession()
{
    Close();
}

int RtpSession::Open(uint16_t basePort, uint32_t localAddress)
{
    std::lock_guard lock(m_lock);
    if (m_open)
        return kRtpAlreadyOpen;
    int result = kRtpNoPort;
    for (uint32_t port = basePort; port <= 65535; ++port) {
        result = Bind(static_cast<uint16_t>(port), localAddress);
        // Only a taken or privileged port is worth stepping past; an address
        // that is not ours fails the same way on every port.
        if (result != kRtpPortTaken)
            break;
    }
    if (result == kRtpPortTaken)
        result = kRtpNoPort;
    if (result == kRtpOk)
        Opened();
    return result;
}

int RtpSession::OpenPort(uint16_t port, uint32_t localAddress)
{
    std::lock_guard lock(m_lock);
    if (m_open)
        return kRtpAlreadyOpen;
    const int result = Bind(port, localAddress);
    if (result == kRtpOk)
        Opened();
    return result;
}

int RtpSession::Bind(uint16_t port, uint32_t localAddress)
{
    CloseSocket();
    // Non-blocking, so that Receive drains the socket until it is empty
    // instead of trusting a byte count that covers only the next datagram.
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return kRtpNoSocket;
    int result = kRtpOk;
    int size = kReceiveBufferBytes;
    const sockaddr_in sa = MakeAddress(localAddress, port);
    if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        result = kRtpReceiveBufferRefused;
    else if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        result = errno == EADDRINUSE || errno == EACCES ? kRtpPortTaken : kRtpNoPort;
    if (result != kRtpOk) {
        // errno stays the failing call's, for the caller to tell why.
        const int error = errno;
        CloseSocket();
        errno = error;
        return result;
    }
    m_port = port;
    return kRtpOk;
}

void RtpSession::Opened()
{
    std::random_device seed;
    std::mt19937 random(seed());
    m_sequence = static_cast<uint16_t>(random());
    m_timestamp = static_cast<uint32_t>(random());
    m_read = m_write = 0;
    m_open = true;
}

void RtpSession::CloseSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

int RtpSession::Close()
{
    std::lock_guard lock(m_lock);
    if (!m_open)
        return kRtpNotOpen;
    CloseSocket();
    m_port = 0;
    m_read = m_write = 0;
    m_reassembler.Clear();
    m_open = false;
    return kRtpOk;
}

bool RtpSession::IsOpen() const
{
    std::lock_guard lock(m_lock);
    return m_open;
}

uint16_t RtpSession::GetPort() const
{
    std::lock_guard lock(m_lock);
    return m_port;
}

int RtpSession::AddDestination(uint32_t address, uint16_t port)
{
    std::lock_guard lock(m_lock);
    for (const Destination& d : m_destinations) {
        if (d.address == address && d.port == port)
            return kRtpOk;
    }
    try {
        m_destinations.insert(m_destinations.begin(), Destination{address, port});
    } catch (const std::bad_alloc&) {
        return kRtpNoMemory;
    }
    return kRtpOk;
}

void RtpSession::ClearDestinations()
{
    std::lock_guard lock(m_lock);
    m_destinations.clear();
}

int RtpSession::SendToAll(std::span<const uint8_t> message)
{
    std::lock_guard lock(m_lock);
    if (!m_open)
        return kRtpNotOpen;
    SendLocked(message, m_destinations);
    return kRtpOk;
}

int RtpSession::SendTo(std::span<const uint8_t> message, uint32_t address, uint16_t port)
{
    std::lock_guard lock(m_lock);
    if (!m_open)
        return kRtpNotOpen;
    const Destination one{address, port};
    SendLocked(message, std::span<const Destination>(&one, 1));
    return kRtpOk;
}

void RtpSession::SendLocked(std::span<const uint8_t> message, std::span<const Destination> to)
{
    if (message.empty() || message.size() > kMaxMediaMessage)
        return;
    const size_t count = RtpFragmentCount(message.size());
    for (size_t index = 0; index < count; ++index) {
        const size_t length = WriteRtpFragment(m_sendBuffer, message, index, m_sequence, m_timestamp);
        for (const Destination& d : to) {
            const sockaddr_in sa = MakeAddress(d.address, d.port);
            // A lost datagram is never resent; the receiver gives up the message.
            (void)::sendto(m_socket, m_sendBuffer.data(), length, 0, reinterpret_cast<const sockaddr*>(&sa),
                           sizeof sa);
        }
    }
    m_sequence = static_cast<uint16_t>(m_sequence + 1);
    m_timestamp += kRtpTimestampStep;
}

int RtpSession::Receive()
{
    std::lock_guard lock(m_lock);
    if (!m_open)
        return kRtpNotOpen;
    while (!RingFull()) {
        Slot& slot = m_ring[m_write];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC reports a longer datagram's real length, so it is recognised and dropped.
        const ssize_t n = ::recvfrom(m_socket, slot.bytes.data(), slot.bytes.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN: drained
        }
        // An empty or oversized datagram is consumed and skipped; it must not end the drain.
        if (n == 0 || static_cast<size_t>(n) > slot.bytes.size())
            continue;
        if (!ParseRtpDatagram(std::span<const uint8_t>(slot.bytes.data(), static_cast<size_t>(n))))
            continue;
        slot.length = static_cast<size_t>(n);
        slot.address = ntohl(from.sin_addr.s_addr);
        slot.port = ntohs(from.sin_port);
        m_write = (m_write + 1) % kRingSlots;
    }
    m_reassembler.ExpireIncomplete();
    for (; m_read != m_write; m_read = (m_read + 1) % kRingSlots) {
        const Slot& slot = m_ring[m_read];
        auto view = ParseRtpDatagram(std::span<const uint8_t>(slot.bytes.data(), slot.length));
        // With every entry holding a message not yet handed out, the rest of
        // the ring waits for the next Receive rather than pushing one out.
        if (view && m_reassembler.Add(*view, slot.address, slot.port) == RtpReassembler::AddResult::NoRoom)
            break;
    }
    return kRtpOk;
}

bool RtpSession::GetMessage(RtpMessage& out)
{
    if (!m_lockHandOut)
        return m_reassembler.Next(out);
    std::lock_guard lock(m_lock);
    return m_reassembler.Next(out);
}
