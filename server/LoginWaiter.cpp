#include "LoginWaiter.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CrashReport.h"
#include "PacketSocket.h"

namespace {
// Poll in short slices: a clock moved by hand is read again after each.
constexpr int kSliceMs = 50;
} // namespace

LoginWaiter::LoginWaiter(const Clock& clock, Ready ready, uint32_t largestFrame)
    : m_clock(clock), m_ready(std::move(ready)), m_largestFrame(largestFrame)
{}

LoginWaiter::Arrival LoginWaiter::Check(int fd) const
{
    uint8_t head[PacketSocket::kHeadLength];
    const ssize_t n = recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Arrival::kNone;
    // The end of the connection or an error: the read that follows reports it.
    if (n <= 0)
        return Arrival::kReady;
    if (static_cast<size_t>(n) < sizeof head)
        return Arrival::kPartial;
    const std::optional<uint32_t> length = PacketSocket::ReadHead(head);
    if (!length || *length == 0 || *length > m_largestFrame)
        return Arrival::kReady;
    int available = 0;
    if (ioctl(fd, FIONREAD, &available) != 0)
        return Arrival::kReady;
    return static_cast<uint32_t>(available) >= sizeof head + *length ? Arrival::kReady : Arrival::kPartial;
}

LoginWaiter::~LoginWaiter()
{
    Stop();
}

bool LoginWaiter::Start(uint32_t waitMs)
{
    if (m_thread.joinable())
        return true;
    m_waitMs = waitMs;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return false;
    m_stop = false;
    try {
        m_thread = std::thread([this] {
            CrashReport::PrepareThread();
            Loop();
        });
    } catch (const std::system_error&) {
        close(m_wakeFd);
        m_wakeFd = -1;
        return false;
    }
    return true;
}

void LoginWaiter::Stop()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        const uint64_t one = 1;
        (void)!write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    std::vector<Entry> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left.swap(m_entries);
    }
    for (Entry& entry : left)
        SOCKET_Destroy(entry.connection);
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
}

void LoginWaiter::Add(PacketSocket* connection, const char* peerAddress, uint16_t peerPort)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stop && m_thread.joinable()) {
            m_entries.push_back({connection, peerAddress ? peerAddress : "", peerPort, m_clock.TickMs()});
            const uint64_t one = 1;
            (void)!write(m_wakeFd, &one, sizeof one);
            return;
        }
    }
    SOCKET_Destroy(connection);
}

size_t LoginWaiter::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

void LoginWaiter::MakeRoomFor(const char* peerAddress, size_t perHost, size_t total)
{
    const std::string address = peerAddress ? peerAddress : "";
    std::optional<Entry> idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::map<std::string_view, size_t> perAddress;
        for (const Entry& entry : m_entries)
            ++perAddress[entry.peerAddress];
        std::string_view host;
        if (perAddress[address] >= perHost) {
            host = address;
        } else if (m_entries.size() >= total) {
            host = std::max_element(perAddress.begin(), perAddress.end(), [](const auto& a, const auto& b) {
                       return a.second < b.second;
                   })->first;
        } else {
            return;
        }
        const uint32_t now = m_clock.TickMs();
        const auto oldestIdle = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            return entry.peerAddress == host &&
                   TickDiff(now, entry.since) >= static_cast<int32_t>(kIdleGraceMs) &&
                   Check(entry.connection->Handle()) == Arrival::kNone;
        });
        if (oldestIdle == m_entries.end())
            return;
        idle = std::move(*oldestIdle);
        m_entries.erase(oldestIdle);
    }
    m_ready(idle->connection, idle->peerAddress.c_str(), idle->peerPort, true);
}

void LoginWaiter::Loop()
{
    std::vector<pollfd> fds;
    std::vector<PacketSocket*> polled;
    for (;;) {
        fds.clear();
        polled.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            for (const Entry& entry : m_entries) {
                if (entry.partial)
                    continue;
                fds.push_back({entry.connection->Handle(), POLLIN, 0});
                polled.push_back(entry.connection);
            }
        }
        poll(fds.data(), fds.size(), kSliceMs);
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            (void)!read(m_wakeFd, &count, sizeof count);
        }

        std::vector<Entry> readyNow, expired;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            const uint32_t now = m_clock.TickMs();
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                bool readable = it->partial;
                for (size_t i = 0; i < polled.size(); ++i)
                    if (polled[i] == it->connection && fds[i + 1].revents)
                        readable = true;
                const Arrival arrival = readable ? Check(it->connection->Handle()) : Arrival::kNone;
                it->partial = arrival == Arrival::kPartial;
                if (arrival == Arrival::kReady) {
                    readyNow.push_back(std::move(*it));
                    it = m_entries.erase(it);
                } else if (TickDiff(now, it->since) >= static_cast<int32_t>(m_waitMs)) {
                    expired.push_back(std::move(*it));
                    it = m_entries.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Entry& entry : readyNow)
            m_ready(entry.connection, entry.peerAddress.c_str(), entry.peerPort, false);
        for (Entry& entry : expired)
            m_ready(entry.connection, entry.peerAddress.c_str(), entry.peerPort, true);
    }
}
