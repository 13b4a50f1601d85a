#include "MulticastGroup.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CrashReport.h"
#include "MediaPackets.h"
#include "ServerLogger.h"
#include "ThreadBase.h"
#include "WorkShortage.h"

namespace {
uint64_t SenderKey(const sockaddr_in& from)
{
    return (uint64_t{from.sin_addr.s_addr} << 16) | from.sin_port;
}
} // namespace

MulticastGroup::MulticastGroup(const Clock& clock) : m_clock(clock), m_reassembly(clock)
{}

MulticastGroup::~MulticastGroup()
{
    if (IsOpen())
        Close();
}

void MulticastGroup::SetGroup(uint32_t confId, const std::string& address, uint16_t port)
{
    std::lock_guard<std::mutex> lock(m_control);
    m_confId = confId;
    m_address = address;
    m_port = port;
}

int MulticastGroup::Open()
{
    std::lock_guard<std::mutex> lock(m_control);
    SERVER_LOG(ServerLogger::kDebug, "开启组播");
    if (m_socket >= 0)
        return 1;
    in_addr group{};
    if (inet_pton(AF_INET, m_address.c_str(), &group) != 1 || !IN_MULTICAST(ntohl(group.s_addr))) {
        SERVER_LOG(ServerLogger::kError, "MulticastGroup::Open: not a multicast group address.");
        return 0;
    }
    // The wake event costs a descriptor: only an open group holds one, so a
    // conference that never opens multicast spends none on it.
    auto stop = std::make_unique<WakeEvent>();
    if (stop->Fd() < 0)
        return 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return 0;
    const int receiveBuffer = kReceiveBufferBytes;
    const int on = 1;
    const unsigned char loop = m_loopback ? 1 : 0;
    const unsigned char ttl = kTimeToLive;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq join{};
    join.imr_multiaddr = group;
    join.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        SERVER_LOG(ServerLogger::kError, "MulticastGroup::Open failed, Error Code:%d", errno);
        close(fd);
        return 0;
    }
    m_groupAddress = group.s_addr;
    m_stop = std::move(stop);
    m_socket = fd;
    // No thread for the group (threads, maps or memory short): the group
    // stays closed, logged once out of the handler.
    std::array<char, ThreadShortage::kReasonSize> why{};
    if (ThreadShortage::Survive(
            [this] {
                m_thread = std::thread([this] {
                    CrashReport::PrepareThread();
                    ReceiveLoop();
                });
            },
            [&why](const std::exception& refused) { ThreadShortage::CopyReason(refused, why); }))
        return 1;
    SERVER_LOG(ServerLogger::kError, "MulticastGroup::Open: no receive thread: %s", why.data());
    close(m_socket.exchange(-1));
    m_stop.reset();
    return 0;
}

int MulticastGroup::Close()
{
    std::lock_guard<std::mutex> lock(m_control);
    SERVER_LOG(ServerLogger::kDebug, "关闭组播");
    if (m_socket >= 0) {
        ip_mreq leave{};
        leave.imr_multiaddr.s_addr = m_groupAddress;
        leave.imr_interface.s_addr = htonl(INADDR_ANY);
        setsockopt(m_socket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &leave, sizeof leave);
        m_stop->Set();
        if (m_thread.joinable())
            m_thread.join();
        m_stop.reset();
        // A send in progress keeps its descriptor until it is done.
        std::lock_guard<std::mutex> sending(m_sendLock);
        close(m_socket.exchange(-1));
    }
    m_reassembly.Clear();
    std::lock_guard<std::mutex> resources(m_resourceLock);
    for (const Resource& resource : m_resources)
        SERVER_LOG(ServerLogger::kInfo, "清楚组播资源 MediaType:%d, SourceID:%d.", resource.media,
                   resource.sourceId);
    m_resources.clear();
    return 1;
}

int MulticastGroup::AddResource(uint8_t media, uint32_t sourceId)
{
    std::lock_guard<std::mutex> lock(m_resourceLock);
    if (m_resources.size() >= OBMULTICAST_OPENRES::kMaxRecords) {
        SERVER_LOG(ServerLogger::kWarn, "MulticastGroup::AddResource: list full, MediaType:%d,SourceID:%d.",
                   media, sourceId);
        return 0;
    }
    SERVER_LOG(ServerLogger::kDebug, "添加组播资源 MediaType:%d,SourceID:%d.", media, sourceId);
    m_resources.push_back({media, sourceId});
    return 1;
}

int MulticastGroup::RemoveResource(uint8_t media, uint32_t sourceId)
{
    std::lock_guard<std::mutex> lock(m_resourceLock);
    SERVER_LOG(ServerLogger::kDebug, "删除组播资源 MediaType:%d,SourceID:%d.", media, sourceId);
    for (auto it = m_resources.begin(); it != m_resources.end(); ++it) {
        if (it->media == media && it->sourceId == sourceId) {
            m_resources.erase(it);
            break;
        }
    }
    return 1;
}

bool MulticastGroup::HasResource(uint8_t media, uint32_t sourceId) const
{
    std::lock_guard<std::mutex> lock(m_resourceLock);
    for (const Resource& resource : m_resources)
        if (resource.media == media && resource.sourceId == sourceId)
            return true;
    return false;
}

std::vector<uint8_t> MulticastGroup::OpenResMessage() const
{
    OBMULTICAST_OPENRES announcement;
    announcement.confId = m_confId;
    std::lock_guard<std::mutex> lock(m_resourceLock);
    for (const Resource& resource : m_resources)
        announcement.records.push_back({resource.media, resource.sourceId});
    return announcement.Write();
}

int MulticastGroup::SendToGroup(std::span<const uint8_t> message)
{
    return SendFragments(m_groupAddress, m_port, message);
}

int MulticastGroup::SendTo(const char* address, uint16_t port, std::span<const uint8_t> message)
{
    in_addr to{};
    if (!address || inet_pton(AF_INET, address, &to) != 1)
        return -1;
    return SendFragments(to.s_addr, port, message);
}

int MulticastGroup::SendFragments(uint32_t address, uint16_t port, std::span<const uint8_t> message)
{
    constexpr size_t kPiece = MulticastFragmentHeader::kMaxFragment;
    const size_t count = (message.size() + kPiece - 1) / kPiece;
    // The count travels in one byte and the receivers keep 45 pieces at most.
    if (count > MulticastFragmentHeader::kMaxFragments)
        return -1;
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (m_socket < 0)
        return -1;
    const uint32_t counter = ++m_messageCounter;
    uint8_t datagram[MulticastFragmentHeader::kSize + kPiece];
    for (size_t index = 0; index < count; ++index) {
        const size_t at = index * kPiece;
        const size_t length = std::min(kPiece, message.size() - at);
        MulticastFragmentHeader header;
        header.counter = counter;
        header.count = static_cast<uint8_t>(count);
        header.index = static_cast<uint8_t>(index);
        header.length = static_cast<uint16_t>(length);
        header.Write(datagram);
        std::copy_n(message.data() + at, length, datagram + MulticastFragmentHeader::kSize);
        if (!SendDatagram(datagram, MulticastFragmentHeader::kSize + length, address, port))
            return -1;
    }
    return 1;
}

bool MulticastGroup::SendDatagram(const uint8_t* data, size_t length, uint32_t address, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (sendto(m_socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) >=
            0)
            return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // Full: wait for room once instead of trying again at once.
        pollfd ready{m_socket, POLLOUT, 0};
        if (poll(&ready, 1, kSendWaitMs) <= 0)
            return false;
    }
    return false;
}

void MulticastGroup::ReceiveLoop()
{
    SetCurrentThreadName("Multicast");
    // Taken once for the thread's life; without them the group receives
    // nothing until it is opened again.
    std::unique_ptr<uint8_t[]> buffer;
    MulticastReassembly::Deliver deliver;
    try {
        buffer = std::make_unique<uint8_t[]>(kMaxDatagram);
        deliver = [this](std::span<const uint8_t> message) { OnMessage(message); };
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a multicast group's receiving");
        return;
    }
    uint32_t lastIdle = m_clock.TickMs();
    for (;;) {
        pollfd ready[2] = {{m_socket, POLLIN, 0}, {m_stop->Fd(), POLLIN, 0}};
        poll(ready, 2, kIdleMs);
        if (m_stop->IsSet())
            return;
        // A message or an announcement that meets a shortage is lost alone.
        WorkShortage::Run("a multicast message", [&] {
            const uint32_t now = m_clock.TickMs();
            if (TickDiff(now, lastIdle) > kIdleMs) {
                lastIdle = now;
                m_reassembly.Expire();
                OnIdle();
            }
            if (!(ready[0].revents & POLLIN))
                return;
            // Everything that is waiting, so a busy group still gets its idle calls.
            for (int i = 0; i < 64; ++i) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t got = recvfrom(m_socket, buffer.get(), kMaxDatagram, 0,
                                             reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (got < 0)
                    break;
                m_reassembly.Take(SenderKey(from), {buffer.get(), static_cast<size_t>(got)}, deliver);
            }
        });
    }
}

void MulticastGroup::OnMessage(std::span<const uint8_t>)
{}

void MulticastGroup::OnIdle()
{
    const std::vector<uint8_t> announcement = OpenResMessage();
    SendToGroup(announcement);
}
