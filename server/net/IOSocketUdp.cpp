#include "IOSocketUdp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerLogger.h"
#include "ThreadShortage.h"
#include "WorkShortage.h"

CIOSocketUdp::CIOSocketUdp() : ThreadBase("CIOSocketUdp")
{}

CIOSocketUdp::~CIOSocketUdp()
{
    Stop();
}

int CIOSocketUdp::Start(const char* /*address*/, uint16_t port)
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
        const int error = errno;
        char bound[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sa.sin_addr, bound, sizeof bound);
        SERVER_LOG(ServerLogger::kInfo, "CIOSocketUdp::Start bind ip:%s,Port:%d failed: %s", bound, port,
                   std::strerror(error));
        return 0;
    }
    m_stop.Reset();
    if (ThreadBase::Start())
        return 1;
    const int error = errno;
    const std::string what = "the UDP port " + std::to_string(port);
    ThreadShortage::LogStartFailure(what.c_str(), error);
    return 0;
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

int CIOSocketUdp::SendToMany(const void* data, int length, std::span<const UdpAddress> to)
{
    if (m_hSocket < 0 || length < 0)
        return 0;
    // Every copy shares the one buffer; only the destination differs.
    iovec payload{const_cast<void*>(data), static_cast<size_t>(length)};
    std::array<sockaddr_in, kSendBatch> addresses;
    std::array<mmsghdr, kSendBatch> messages;
    int sent = 0;
    size_t next = 0;
    while (next < to.size()) {
        const size_t count = std::min(kSendBatch, to.size() - next);
        for (size_t i = 0; i < count; ++i) {
            addresses[i] = sockaddr_in{};
            addresses[i].sin_family = AF_INET;
            addresses[i].sin_port = htons(to[next + i].port);
            addresses[i].sin_addr.s_addr = to[next + i].address;
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &addresses[i];
            messages[i].msg_hdr.msg_namelen = sizeof addresses[i];
            messages[i].msg_hdr.msg_iov = &payload;
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int n =
            sendmmsg(m_hSocket, messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
        // The system stops at the first copy it cannot send, returning how many
        // went before it (or -1 when it was the first); a datagram goes whole or
        // not at all, so that copy failed: skip it and go on with the one after.
        const size_t done = n > 0 ? static_cast<size_t>(n) : 0;
        sent += static_cast<int>(done);
        next += done < count ? done + 1 : done;
    }
    return sent;
}

uint16_t CIOSocketUdp::Port() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (m_hSocket < 0 || getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

namespace {
// The records one wake-up of the receive thread fills, with what recvmmsg needs
// to fill them in place.
struct ReceiveBatch
{
    std::array<UdpDatagram, CIOSocketUdp::kReceiveBatch> records;
    std::array<sockaddr_in, CIOSocketUdp::kReceiveBatch> from;
    std::array<iovec, CIOSocketUdp::kReceiveBatch> buffers;
    std::array<mmsghdr, CIOSocketUdp::kReceiveBatch> messages;

    ReceiveBatch()
    {
        for (size_t i = 0; i < records.size(); ++i)
            buffers[i] = iovec{records[i].data, sizeof records[i].data};
    }
    // The system writes the sender's length and the flags back: set them anew before each call.
    void Prepare()
    {
        for (size_t i = 0; i < messages.size(); ++i) {
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
            messages[i].msg_hdr.msg_iov = &buffers[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
    }
};
} // namespace

uint32_t CIOSocketUdp::ThreadProcEx()
{
    // Taken once for the thread's life, so receiving allocates nothing per datagram.
    const auto batch = std::make_unique<ReceiveBatch>();
    pollfd p[2] = {{m_hSocket, POLLIN, 0}, {m_stop.Fd(), POLLIN, 0}};
    for (;;) {
        // Sleeps until a datagram or the stop event: no busy polling while idle.
        // The same call tells a stop, which ends the loop before any further
        // datagram. A pending ICMP error (POLLERR) is taken off by the receive below.
        p[0].revents = p[1].revents = 0;
        const int ready = poll(p, 2, -1);
        if (p[1].revents || (ready < 0 && m_stop.IsSet()))
            break;
        if (ready <= 0 || !(p[0].revents & (POLLIN | POLLERR)))
            continue;
        // Everything waiting, up to one batch, in one call: under load one
        // wake-up serves many datagrams. MSG_TRUNC reports each datagram's real
        // length, so one longer than the record is recognised and dropped
        // instead of relayed cut short.
        batch->Prepare();
        const int n =
            recvmmsg(m_hSocket, batch->messages.data(), kReceiveBatch, MSG_TRUNC | MSG_DONTWAIT, nullptr);
        for (int i = 0; i < n; ++i) {
            const mmsghdr& message = batch->messages[static_cast<size_t>(i)];
            if (message.msg_len == 0 || message.msg_len > UdpDatagram::kMaxLength ||
                (message.msg_hdr.msg_flags & MSG_TRUNC))
                continue;
            UdpDatagram& datagram = batch->records[static_cast<size_t>(i)];
            const sockaddr_in& from = batch->from[static_cast<size_t>(i)];
            datagram.sourceAddress = from.sin_addr.s_addr;
            datagram.sourcePort = ntohs(from.sin_port);
            datagram.length = static_cast<int32_t>(message.msg_len);
            // A datagram that meets a shortage is lost alone.
            WorkShortage::Run("an audio datagram", [&] { OnReceive(datagram); });
        }
    }
    SERVER_LOG(ServerLogger::kInfo, "CIOSocketUdp::Run break and return");
    return kExitCode;
}
