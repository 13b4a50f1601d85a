#include "TcpStream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Logger.h"
#include "SendPieces.h"

namespace {
// First IPv4 address of host (a name or a dotted address).
bool Resolve(const char* host, uint16_t port, sockaddr_in& address)
{
    if (!host)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || !result)
        return false;
    std::memcpy(&address, result->ai_addr, sizeof address);
    ::freeaddrinfo(result);
    address.sin_port = htons(port);
    return true;
}

int SecondsToMs(int seconds)
{
    return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(seconds) * 1000, INT_MAX));
}

bool SetBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// poll that keeps its deadline across EINTR; > 0 ready, 0 time-out, < 0 error.
int PollFor(int fd, short events, int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        int wait = timeoutMs;
        if (timeoutMs >= 0)
            wait = static_cast<int>(
                std::max<int64_t>(0, duration_cast<milliseconds>(deadline - steady_clock::now()).count()));
        const int n = ::poll(&p, 1, wait);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}
} // namespace

TcpStream::TcpStream(StreamBuild build, Logger* log) : m_build(build), m_log(log)
{}

TcpStream::~TcpStream()
{
    if (m_socket != kNoSocket)
        ::close(m_socket);
}

void TcpStream::Log(const char* format, ...)
{
    if (!m_log || m_build != StreamBuild::CommandChannel)
        return;
    va_list args;
    va_start(args, format);
    m_log->VPrint(format, args);
    va_end(args);
}

int TcpStream::Create(int sendBufferSize, int receiveBufferSize)
{
    if (m_socket != kNoSocket)
        return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    m_socket = fd;
    int ok = 1;
    if (receiveBufferSize >= 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof receiveBufferSize) != 0)
        ok = 0;
    if (sendBufferSize >= 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, sizeof sendBufferSize) != 0)
        ok = 0;
    return ok;
}

int TcpStream::Connect(const char* host, uint16_t port)
{
    sockaddr_in address{};
    if (m_socket == kNoSocket || !Resolve(host, port, address))
        return 0;
    for (;;) {
        if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return 1;
        if (errno != EINTR)
            break;
        // An interrupted connect goes on in the background: wait for its outcome.
        if (PollFor(m_socket, POLLOUT, -1) > 0) {
            int error = 0;
            socklen_t len = sizeof error;
            return ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0 ? 1 : 0;
        }
        break;
    }
    return 0;
}

int TcpStream::ConnectTimeout(const char* host, uint16_t port, int timeout)
{
    sockaddr_in address{};
    if (m_socket == kNoSocket || !Resolve(host, port, address))
        return 0;
    if (!SetBlocking(m_socket, false))
        return 0;
    // A negative time-out waits as long as the connect itself does.
    const int timeoutMs = timeout < 0 ? -1 : (m_build == StreamBuild::Login ? SecondsToMs(timeout) : timeout);
    int connected = 0;
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        connected = 1;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        // Linux reports a refused connect as writable too: only SO_ERROR 0 means connected.
        if (PollFor(m_socket, POLLOUT, timeoutMs) > 0) {
            int error = 0;
            socklen_t len = sizeof error;
            connected = ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
    }
    SetBlocking(m_socket, true);
    return connected;
}

int TcpStream::Send(const void* data, int size, int& error)
{
    iovec iov{const_cast<void*>(data), static_cast<size_t>(size < 0 ? 0 : size)};
    return SendVector(&iov, 1, error);
}

int TcpStream::SendVector(const iovec* iov, int count, int& error)
{
    error = 0;
    constexpr int kMaxPieces = 4;
    if (count < 0 || count > kMaxPieces) {
        error = EINVAL;
        return -1;
    }
    iovec pieces[kMaxPieces];
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        pieces[i] = iov[i];
        total += iov[i].iov_len;
    }
    Log("------Send data begin!(data size:%d)\r\n", static_cast<int>(total));
    size_t sent = 0;
    iovec* next = pieces;
    int left = count;
    while (sent < total) {
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = static_cast<size_t>(left);
        const ssize_t n = ::sendmsg(m_socket, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            Log("------Send data error!(error:%d)\r\n", error);
            return -1;
        }
        sent += static_cast<size_t>(n);
        SkipSentBytes(next, left, static_cast<size_t>(n));
    }
    Log("------Send data end!(finish size:%d)\r\n", static_cast<int>(sent));
    return static_cast<int>(sent);
}

int TcpStream::Recv(void* buffer, int size, int& error)
{
    error = 0;
    for (;;) {
        const ssize_t n = ::recv(m_socket, buffer, static_cast<size_t>(size < 0 ? 0 : size), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        error = errno;
        return -1;
    }
}

int TcpStream::RecvTimeout(void* buffer, int size, int timeoutSeconds, int& error)
{
    error = 0;
    const int ready = PollFor(m_socket, POLLIN, timeoutSeconds < 0 ? -1 : SecondsToMs(timeoutSeconds));
    if (ready < 0) {
        error = errno;
        return -1;
    }
    if (ready == 0)
        return -1;
    return Recv(buffer, size, error);
}

void TcpStream::Shutdown()
{
    if (m_socket != kNoSocket)
        ::shutdown(m_socket, SHUT_RDWR);
}

void TcpStream::Close()
{
    if (m_socket == kNoSocket)
        return;
    ::close(m_socket);
    m_socket = kNoSocket;
    Log("socket is closed by Falquin!\r\n");
}
