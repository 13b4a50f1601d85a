#include "ListenThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DescriptorLimit.h"
#include "ServerLogger.h"

ListenThread::ListenThread() : ThreadBase("ListenThread")
{}

ListenThread::~ListenThread()
{
    Stop();
    CloseReserve();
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
    OpenReserve();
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

void ListenThread::OpenReserve()
{
    if (m_reserveFd < 0)
        m_reserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void ListenThread::CloseReserve()
{
    if (m_reserveFd >= 0)
        close(m_reserveFd);
    m_reserveFd = -1;
}

bool ListenThread::OutOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void ListenThread::NoteShortage(const char* why)
{
    if (m_refusing)
        return;
    m_refusing = true;
    SERVER_LOG(
        ServerLogger::kError,
        "ListenThread: refusing new connections on port %u (%s): velkron may hold %llu open descriptors "
        "and keeps %d of them for the participants already in. New logins are taken again once some leave.",
        m_port, why, static_cast<unsigned long long>(DescriptorLimit::Current()), kHeadroom);
}

bool ListenThread::Admissible(int fd)
{
    // Descriptors are given lowest first: a number this high means that all
    // below it are in use.
    if (static_cast<uint64_t>(fd) + kHeadroom < DescriptorLimit::Current())
        return true;
    NoteShortage("too few descriptors left");
    return false;
}

bool ListenThread::RefuseWithReserve()
{
    // The connection would otherwise wait in the queue, its peer left hanging
    // until it gives up: the descriptor kept in reserve takes it, to close it.
    if (m_reserveFd < 0)
        return false;
    CloseReserve();
    int fd = -1;
    sockaddr_in peer{};
    const bool refused = m_socket->Accept(fd, peer, 0) == 1;
    if (refused)
        close(fd);
    OpenReserve();
    return refused;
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
            if (!Admissible(fd)) {
                close(fd);
                continue;
            }
            if (m_refusing) {
                m_refusing = false;
                SERVER_LOG(ServerLogger::kInfo, "ListenThread: accepting connections on port %u again.",
                           m_port);
            }
            OpenReserve();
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
        const int error = errno;
        if (error == EINTR && m_socket->Valid())
            continue;
        if (OutOfDescriptors(error)) {
            // Everyone already in is served on; a lasting shortage with no
            // reserve to refuse with must not keep a core busy meanwhile.
            NoteShortage(std::strerror(error));
            if (RefuseWithReserve())
                retryMs = kFirstRetryMs;
            else if (m_stop.Wait(retryMs))
                break;
            else
                retryMs = std::min(retryMs * 2, kMaxRetryMs);
            continue;
        }
        // A broken socket: rebuild it, pausing between attempts so that a
        // lasting failure (the port taken while the socket was closed) does
        // not keep a core busy.
        m_socket->Close();
        if (m_stop.Wait(retryMs))
            break;
        retryMs = std::min(retryMs * 2, kMaxRetryMs);
        OpenSocket();
    }
    return kExitCode;
}
