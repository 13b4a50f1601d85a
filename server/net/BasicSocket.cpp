#include "BasicSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SendPieces.h"

int PollFor(int fd, short events, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        int wait = timeoutMs;
        if (timeoutMs > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int n = poll(&p, 1, wait);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

BasicSocket::~BasicSocket()
{
    Close();
}

int BasicSocket::Create(int type)
{
    if (m_fd >= 0)
        return 0;
    m_fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return 0;
    const int size = kReceiveBuffer;
    return setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0 ? 1 : 0;
}

int BasicSocket::Close()
{
    if (m_fd < 0)
        return 0;
    const int result = close(m_fd);
    m_fd = -1;
    return result;
}

int BasicSocket::Shutdown()
{
    return m_fd >= 0 ? ::shutdown(m_fd, SHUT_RDWR) : 0;
}

int BasicSocket::SetReuseAddress()
{
    const int on = 1;
    return m_fd >= 0 && setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 1 : 0;
}

int BasicSocket::SetNoDelay()
{
    const int on = 1;
    return m_fd >= 0 && setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 1 : 0;
}

int BasicSocket::Bind(const char* address, uint16_t port)
{
    if (m_fd < 0)
        return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (address && inet_pton(AF_INET, address, &sa.sin_addr) != 1)
        return 0;
    return bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 1 : 0;
}

int BasicSocket::Listen(int backlog)
{
    if (m_fd < 0 || listen(m_fd, backlog) != 0)
        return 0;
    // Accept only ever follows a poll; non-blocking, a connection reset between
    // the two cannot leave the accept loop stuck (and deaf to its stop event).
    const int flags = fcntl(m_fd, F_GETFL);
    return flags >= 0 && fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 1 : 0;
}

int BasicSocket::Accept(int& accepted, sockaddr_in& peer, int timeoutMs, int wakeFd)
{
    if (m_fd < 0 || accepted >= 0)
        return 0;
    pollfd p[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (n <= 0 || (p[1].revents & POLLIN) || !(p[0].revents & (POLLIN | POLLERR | POLLHUP)))
        return -1;
    socklen_t len = sizeof peer;
    const int fd = accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
            return -1;
        return 0;
    }
    accepted = fd;
    return 1;
}

int BasicSocket::Connect(const sockaddr_in& address)
{
    if (m_fd < 0)
        return 0;
    int r;
    do {
        r = connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (r < 0 && errno == EINTR);
    return r == 0 ? 1 : 0;
}

int BasicSocket::SendWait(const iovec* pieces, int count, int timeoutSec)
{
    if (m_fd < 0)
        return 0;
    const int ready = PollFor(m_fd, POLLOUT, timeoutSec * 1000);
    if (ready == 0)
        return -1;
    if (ready < 0)
        return 0;
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces);
    message.msg_iovlen = static_cast<size_t>(count);
    // Non-blocking: a peer that stopped reading makes the next wait time out
    // instead of blocking this thread forever. MSG_NOSIGNAL: a reset peer is
    // an error result, not a SIGPIPE that ends the server.
    const ssize_t n = sendmsg(m_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -2 : 0;
    return static_cast<int>(n);
}

int BasicSocket::SendAll(const iovec* pieces, int count, int timeoutSec)
{
    if (count < 0 || count > kMaxSendPieces)
        return 0;
    iovec rest[kMaxSendPieces];
    for (int i = 0; i < count; ++i)
        rest[i] = pieces[i];
    iovec* next = rest;
    int left = count;
    int sent = 0;
    SkipSentBytes(next, left, 0); // empty pieces are not offered
    while (left > 0) {
        const int n = SendWait(next, left, timeoutSec);
        if (n == -2)
            continue; // writable but the buffer filled again: wait once more
        if (n < 1)
            break;
        sent += n;
        SkipSentBytes(next, left, static_cast<size_t>(n));
    }
    return sent;
}

int BasicSocket::Recv(void* buffer, int size)
{
    if (m_fd < 0)
        return 0;
    ssize_t n;
    do {
        n = recv(m_fd, buffer, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<int>(n) : 0;
}

int BasicSocket::RecvWait(void* buffer, int size, int timeoutSec)
{
    if (m_fd < 0 || PollFor(m_fd, POLLIN, timeoutSec * 1000) <= 0)
        return 0;
    const ssize_t n = recv(m_fd, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
    return n > 0 ? static_cast<int>(n) : 0;
}

int BasicSocket::GetPeerAddress(sockaddr_in& address) const
{
    socklen_t len = sizeof address;
    return m_fd >= 0 && getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &len) == 0 ? 1 : 0;
}

int BasicSocket::GetLocalAddress(sockaddr_in& address) const
{
    socklen_t len = sizeof address;
    return m_fd >= 0 && getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &len) == 0 ? 1 : 0;
}

void BasicSocket::Attach(int fd)
{
    Close();
    m_fd = fd;
}
