#include "UdpPacketSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UdpPacketSocket::~UdpPacketSocket()
{
    Close();
}

uint16_t UdpPacketSocket::Open(uint16_t basePort)
{
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // No SO_REUSEADDR: a port another socket holds must fail to bind, so the
    // search moves on to a free one.
    for (int i = 0; i < kPortTries; ++i) {
        const int port = basePort + i;
        if (port > 65535)
            break;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            std::lock_guard guard(m_sendLock);
            m_fd = fd;
            return static_cast<uint16_t>(port);
        }
    }
    ::close(fd);
    return 0;
}

bool UdpPacketSocket::SetServer(const char* address, uint16_t port)
{
    if (!address)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address, nullptr, &hints, &found) != 0 || !found)
        return false;
    sockaddr_in server = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    server.sin_port = htons(port);
    std::lock_guard guard(m_sendLock);
    m_server = server;
    return true;
}

int UdpPacketSocket::Send(const uint8_t* data, size_t length)
{
    std::lock_guard guard(m_sendLock);
    if (m_fd < 0)
        return 0;
    return ::sendto(m_fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&m_server),
                    sizeof m_server) >= 0;
}

void UdpPacketSocket::Poll(int timeoutMs, int wakeFd)
{
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs) <= 0 || !(fds[0].revents & POLLIN))
        return;
    // Dropped datagrams count too, so a flood cannot keep the thread here.
    for (size_t read = 0; read < kMaxPerPoll; ++read) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC reports the whole length, so an oversized datagram is seen
        // and dropped rather than handled cut short.
        const ssize_t got = ::recvfrom(m_fd, m_buffer, sizeof m_buffer, MSG_DONTWAIT | MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0)
            return;
        if (static_cast<size_t>(got) > sizeof m_buffer)
            continue;
        if (from.sin_addr.s_addr != m_server.sin_addr.s_addr || from.sin_port != m_server.sin_port)
            continue;
        UdpPacket packet;
        packet.address = ntohl(from.sin_addr.s_addr);
        packet.port = ntohs(from.sin_port);
        packet.data.assign(m_buffer, m_buffer + got);
        m_queue.push_back(std::move(packet));
    }
}

std::optional<UdpPacket> UdpPacketSocket::GetNext()
{
    if (m_queue.empty())
        return std::nullopt;
    UdpPacket packet = std::move(m_queue.front());
    m_queue.pop_front();
    return packet;
}

void UdpPacketSocket::Close()
{
    std::lock_guard guard(m_sendLock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_queue.clear();
}
