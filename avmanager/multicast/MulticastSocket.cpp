#include "MulticastSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

MulticastSocket::MulticastSocket(const Clock& clock) : ThreadBase("MulticastSocket"), m_clock(clock)
{}

MulticastSocket::~MulticastSocket()
{
    Destroy();
}

bool MulticastSocket::Create(const char* address, uint16_t port, Callback callback, void* context)
{
    Destroy();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (address && *address && ::inet_pton(AF_INET, address, &local.sin_addr) != 1)
        return false;
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int one = 1;
    const int size = kReceiveBuffer;
    if (m_fd < 0 || m_stopFd < 0 || ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        Destroy();
        return false;
    }
    m_reassembler = std::make_unique<MulticastReassembler>(m_clock, callback, context);
    if (!Start()) {
        Destroy();
        return false;
    }
    m_threadRunning = true;
    return true;
}

bool MulticastSocket::SetLoopback(bool on)
{
    const unsigned char value = on ? 1 : 0;
    return m_fd >= 0 && ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &value, sizeof value) == 0;
}

bool MulticastSocket::SetTtl(int ttl)
{
    const unsigned char value = static_cast<unsigned char>(ttl);
    return m_fd >= 0 && ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value) == 0;
}

void MulticastSocket::SetTimeout(uint32_t ms)
{
    if (m_reassembler)
        m_reassembler->SetTimeout(ms);
}

bool MulticastSocket::Join(const char* group)
{
    ip_mreq request{};
    if (m_fd < 0 || !group || ::inet_pton(AF_INET, group, &request.imr_multiaddr) != 1)
        return false;
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
        return false;
    m_group = request.imr_multiaddr.s_addr;
    return true;
}

bool MulticastSocket::Leave()
{
    if (m_fd < 0 || m_group == 0)
        return false;
    ip_mreq request{};
    request.imr_multiaddr.s_addr = m_group;
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    m_group = 0;
    return ::setsockopt(m_fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof request) == 0;
}

void MulticastSocket::Destroy()
{
    Leave();
    if (m_threadRunning) {
        const uint64_t one = 1;
        (void)!::write(m_stopFd, &one, sizeof one);
        Wait();
        m_threadRunning = false;
    }
    m_reassembler.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_fd = m_stopFd = -1;
}

uint16_t MulticastSocket::LocalPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

uint32_t MulticastSocket::ThreadProcEx()
{
    uint8_t buffer[kDatagramBytes];
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if ((fds[1].revents & POLLIN) || (fds[0].revents & POLLNVAL))
            break;
        // A pending socket error is read (and so cleared) like a datagram.
        if (!(fds[0].revents & (POLLIN | POLLERR)))
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC gives the datagram's real size: a cut one is dropped whole.
        const ssize_t got = ::recvfrom(m_fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0 || static_cast<size_t>(got) > sizeof buffer)
            continue;
        m_reassembler->Add(ntohl(from.sin_addr.s_addr), {buffer, static_cast<size_t>(got)});
    }
    return 0;
}
