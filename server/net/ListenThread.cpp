#include "ListenThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerLogger.h"

ListenThread::ListenThread() : ThreadBase("ListenThread")
{}

ListenThread::~ListenThread()
{
    Stop();
}

namespace {
// Every local address: the settings' address is kept, not bound.
constexpr const char* kAnyAddress = "0.0.0.0";
} // namespace

const char* ListenThread::OpenSocket()
{
    if (!m_socket)
        m_socket = std::make_unique<BasicSocket>();
    const char* failed = !m_socket->Create(SOCK_STREAM)         ? "socket"
                         : !m_socket->SetReuseAddress()         ? "setsockopt"
                         : !m_socket->Bind(kAnyAddress, m_port) ? "bind"
                         : !m_socket->Listen(m_backlog)         ? "listen"
                                                                : nullptr;
    if (failed) {
        const int error = errno;
        m_socket->Close();
        errno = error;
    }
    return failed;
}

int ListenThread::Start(const char* address, uint16_t port, int backlog)
{
    std::memset(m_address, 0, sizeof m_address);
    if (address)
        std::strncpy(m_address, address, kAddressChars);
    m_port = port;
    m_backlog = backlog;
    if (const char* failed = OpenSocket()) {
        SERVER_LOG(ServerLogger::kWarn, "ListenThread::Start %s ip:%s,Port:%u failed: %s", failed,
                   kAnyAddress, port, std::strerror(errno));
        m_socket.reset();
        return 0;
    }
    sockaddr_in local{};
    if (m_socket->GetLocalAddress(local))
        m_port = ntohs(local.sin_port);
    m_stop.Reset();
    return ThreadBase::Start();
}

void ListenThread::SetCallback(void* context, AcceptCallback callback)
{
    m_context.store(context, std::memory_order_relaxed);
    m_callback.store(callback, std::memory_order_release);
}

void ListenThread::Stop()
{
    if (!m_socket)
        return;
    m_stop.Set();
    Wait();
    m_socket.reset();
}

uint32_t ListenThread::ThreadProcEx()
{
    int retryMs = kFirstRetryMs;
    while (!m_stop.IsSet()) {
        int fd = -1;
        sockaddr_in peer{};
        // Sleeps in poll until a connection or the stop event: no time-out needed.
        const int result = m_socket->Accept(fd, peer, -1, m_stop.Fd());
        if (result < 0)
            continue;
        if (result == 1) {
            retryMs = kFirstRetryMs;
            const AcceptCallback callback = m_callback.load(std::memory_order_acquire);
            if (!callback) {
                close(fd);
                continue;
            }
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            callback(m_context.load(std::memory_order_relaxed), fd, text, ntohs(peer.sin_port));
            continue;
        }
        if (errno == EINTR && m_socket->Valid())
            continue;
        // Out of descriptors or a broken socket: rebuild it, pausing between
        // attempts so that a lasting failure (EMFILE, the port taken while
        // the socket was closed) does not keep a core busy.
        m_socket->Close();
        if (m_stop.Wait(retryMs))
            break;
        retryMs = std::min(retryMs * 2, kMaxRetryMs);
        OpenSocket();
    }
    return kExitCode;
}
