#include "ListenThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "DescriptorLimit.h"
#include "ServerLogger.h"
#include "ThreadShortage.h"

ListenThread::ListenThread(const Clock& clock) : ThreadBase("ListenThread"), m_clock(clock)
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
    m_shortage = std::make_unique<ShortageLog>(m_clock, m_port, kHeadroom);
    m_stop.Reset();
    if (ThreadBase::Start())
        return 1;
    const int error = errno;
    const std::string what = "the listener of port " + std::to_string(m_port);
    ThreadShortage::LogStartFailure(what.c_str(), error);
    return 0;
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

bool ListenThread::Admissible()
{
    // Counted, not read off the new descriptor's number: once descriptors were
    // freed out of order, a low number says nothing of those above it.
    if (DescriptorLimit::HasFree(kHeadroom))
        return true;
    m_shortage->Refused("too few descriptors left");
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
        // Sleeps in poll until a connection or the stop event, or until a
        // shortage may be over.
        const int result = m_socket->Accept(fd, peer, m_shortage->NextCheckMs(), m_stop.Fd());
        m_shortage->Check();
        if (result < 0)
            continue;
        if (result == 1) {
            retryMs = kFirstRetryMs;
            if (!Admissible()) {
                close(fd);
                continue;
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
            m_shortage->Refused(std::strerror(error));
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
