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
#include "ServerLogger.h"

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
    std::vector<std::pair<std::string, uint32_t>> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left.swap(m_entries);
        EndEpisodes(ended);
    }
    for (Entry& entry : left)
        SOCKET_Destroy(entry.connection);
    LogEnded(ended);
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
}

void LoginWaiter::Admit(PacketSocket* connection, const char* peerAddress, uint16_t peerPort, size_t perHost,
                        size_t total)
{
    const std::string address = peerAddress ? peerAddress : "";
    std::optional<Entry> handedOn;
    bool timedOut = true;
    bool refused = false;
    bool opened = false;
    std::string over;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || !m_thread.joinable()) {
            SOCKET_Destroy(connection);
            return;
        }
        std::map<std::string_view, size_t> perAddress;
        for (const Entry& entry : m_entries)
            ++perAddress[entry.peerAddress];
        const size_t own = perAddress[address];
        const bool full = m_entries.size() >= total;
        if (own >= perHost || full) {
            over = address;
            if (own < perHost) {
                // The most places held; on a tie the newcomer's own host,
                // which then takes nothing from anybody.
                size_t most = own;
                for (const auto& [host, count] : perAddress)
                    if (count > most) {
                        most = count;
                        over = host;
                    }
            }
            // Oldest first. A whole frame leaves the list anyway: handing it on
            // makes room without loss. Part of a frame is kept over silence.
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (it->peerAddress != over)
                    continue;
                const Arrival arrival = Check(it->connection->Handle());
                it->partial = arrival == Arrival::kPartial;
                if (arrival == Arrival::kPartial)
                    continue;
                timedOut = arrival == Arrival::kNone;
                handedOn = std::move(*it);
                m_entries.erase(it);
                break;
            }
            refused = !handedOn;
            if (refused || timedOut)
                opened = m_overShare[over]++ == 0;
        }
        if (!refused) {
            m_entries.push_back({connection, address, peerPort, m_clock.TickMs()});
            const uint64_t one = 1;
            (void)!write(m_wakeFd, &one, sizeof one);
        }
    }
    if (opened)
        SERVER_LOG(
            ServerLogger::kWarn,
            "LoginWaiter::Admit host over its share of the waiting logins, giving up connections, host: %s.",
            over.c_str());
    if (handedOn)
        m_ready(handedOn->connection, handedOn->peerAddress.c_str(), handedOn->peerPort, timedOut);
    if (refused)
        m_ready(connection, address.c_str(), peerPort, true);
}

void LoginWaiter::EndEpisodes(std::vector<std::pair<std::string, uint32_t>>& ended)
{
    for (auto it = m_overShare.begin(); it != m_overShare.end();) {
        const bool waiting = std::any_of(m_entries.begin(), m_entries.end(),
                                         [&](const Entry& entry) { return entry.peerAddress == it->first; });
        if (waiting) {
            ++it;
            continue;
        }
        ended.emplace_back(it->first, it->second);
        it = m_overShare.erase(it);
    }
}

void LoginWaiter::LogEnded(const std::vector<std::pair<std::string, uint32_t>>& ended)
{
    for (const auto& [host, count] : ended)
        SERVER_LOG(
            ServerLogger::kWarn,
            "LoginWaiter::Admit host over its share of the waiting logins: gave up %u connections, host: %s.",
            count, host.c_str());
}

size_t LoginWaiter::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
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
        std::vector<std::pair<std::string, uint32_t>> ended;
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
            if (!m_overShare.empty())
                EndEpisodes(ended);
        }
        LogEnded(ended);
        for (Entry& entry : readyNow)
            m_ready(entry.connection, entry.peerAddress.c_str(), entry.peerPort, false);
        for (Entry& entry : expired)
            m_ready(entry.connection, entry.peerAddress.c_str(), entry.peerPort, true);
    }
}
