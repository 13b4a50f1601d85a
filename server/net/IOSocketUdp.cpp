#include "IOSocketUdp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerLogger.h"

CIOSocketUdp::CIOSocketUdp() : ThreadBase("CIOSocketUdp")
{}

CIOSocketUdp::~CIOSocketUdp()
{
    Stop();
}

int CIOSocketUdp::Start(const char* address, uint16_t port)
{
    if (m_hSocket >= 0)
        return 0;
    m_hSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_hSocket < 0) {
        SERVER_LOG(ServerLogger::kInfo, "CIOSocketUdp::Start m_hSocket==INVALID_SOCKET");
        return 0;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(m_hSocket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        SERVER_LOG(ServerLogger::kInfo, "CIOSocketUdp::Start bind ip:%s,Port:%d failed",
                   address ? address : "", port);
        return 0;
    }
    m_stop.Reset();
    return ThreadBase::Start();
}

void CIOSocketUdp::Stop()
{
    m_stop.Set();
    Wait();
    if (m_hSocket >= 0)
        close(m_hSocket);
    m_hSocket = -1;
}

int CIOSocketUdp::SendTo(const void* data, int length, uint32_t address, uint16_t port)
{
    if (m_hSocket < 0 || length < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    const ssize_t n = sendto(m_hSocket, data, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n < 0 ? -1 : static_cast<int>(n);
}

uint16_t CIOSocketUdp::Port() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (m_hSocket < 0 || getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

uint32_t CIOSocketUdp::ThreadProcEx()
{
    UdpDatagram datagram;
    pollfd p[2] = {{m_hSocket, POLLIN, 0}, {m_stop.Fd(), POLLIN, 0}};
    while (!m_stop.IsSet()) {
        // Sleeps until a datagram or the stop event: no busy polling while idle.
        // A pending ICMP error (POLLERR) is taken off by the receive below.
        p[0].revents = p[1].revents = 0;
        if (poll(p, 2, -1) <= 0 || !(p[0].revents & (POLLIN | POLLERR)))
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC reports the datagram's real length, so one longer than the
        // record is recognised and dropped instead of relayed cut short.
        const ssize_t n = recvfrom(m_hSocket, datagram.data, sizeof datagram.data, MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n <= 0 || n > UdpDatagram::kMaxLength)
            continue;
        datagram.sourceAddress = from.sin_addr.s_addr;
        datagram.sourcePort = ntohs(from.sin_port);
        datagram.length = static_cast<int32_t>(n);
        OnReceive(datagram);
    }
    SERVER_LOG(ServerLogger::kInfo, "CIOSocketUdp::Run break and return");
    return kExitCode;
}
