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

bool ListenThread::OpenSocket()
{
    if (!m_socket)
        m_socket = std::make_unique<BasicSocket>();
    if (m_socket->Create(SOCK_STREAM) && m_socket->SetReuseAddress() && m_socket->Bind(nullptr, m_port) &&
        m_socket->Listen(m_backlog))
        return true;
    m_socket->Close();
    return false;
}

int ListenThread::Start(const char* address, uint16_t port, int backlog)
{
    std::memset(m_address, 0, sizeof m_address);
    if (address)
        std::strncpy(m_address, address, kAddressChars);
    m_port = port;
    m_backlog = backlog;
    if (!OpenSocket()) {
        SERVER_LOG(ServerLogger::kWarn, "listen on port %u failed: %s", port, std::strerror(errno));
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
