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
    // A peer that has closed, shut down its side or reset leaves what it sent
    // readable: only the poll tells that no more will come.
    pollfd probe{fd, POLLRDHUP, 0};
    const bool ended = poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    uint8_t head[PacketSocket::kHeadLength];
    const ssize_t n = recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return ended ? Arrival::kClosed : Arrival::kNone;
    if (n <= 0)
        return Arrival::kClosed;
    if (static_cast<size_t>(n) < sizeof head)
        return ended ? Arrival::kClosed : Arrival::kPartial;
    // A head no frame can follow: the read that follows reports it.
    const std::optional<uint32_t> length = PacketSocket::ReadHead(head);
    if (!length || *length == 0 || *length > m_largestFrame)
        return Arrival::kReady;
    int available = 0;
    if (ioctl(fd, FIONREAD, &available) != 0)
        return Arrival::kReady;
    // A whole frame is handed on even when its peer has shut down its side:
    // the answer may still reach it.
    if (static_cast<uint32_t>(available) >= sizeof head + *length)
        return Arrival::kReady;
    return ended ? Arrival::kClosed : Arrival::kPartial;
}

bool LoginWaiter::Leaving::Empty() const
{
    return handedOn.empty() && givenUp.empty() && gone.empty();
}

void LoginWaiter::Leaving::Take(Entry&& entry, Arrival arrival)
{
    if (arrival == Arrival::kReady)
        handedOn.push_back(std::move(entry));
    else if (arrival == Arrival::kClosed)
        gone.push_back(entry.connection);
    else
        givenUp.push_back(std::move(entry));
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
        m_room.notify_all();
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
    Entry newcomer{connection, peerAddress ? peerAddress : "", peerPort, 0};
    Leaving leaving;
    std::string over;
    bool opened = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto ownCount = [&] {
            return static_cast<size_t>(
                std::count_if(m_entries.begin(), m_entries.end(),
                              [&](const Entry& entry) { return entry.peerAddress == newcomer.peerAddress; }));
        };
        bool waits = true;
        for (;;) {
            if (m_stop || !m_thread.joinable()) {
                lock.unlock();
                SOCKET_Destroy(connection);
                return;
            }
            // Places held by peers that have gone are free before anybody's are taken.
            if (m_entries.size() >= total || ownCount() >= perHost)
                DropGone(leaving);
            const size_t own = ownCount();
            if (own < perHost && m_entries.size() < total)
                break;
            over = newcomer.peerAddress;
            size_t most = own;
            if (own < perHost) {
                // The most places held; on a tie the newcomer's own host,
                // which then takes nothing from anybody.
                std::map<std::string_view, size_t> perAddress;
                for (const Entry& entry : m_entries)
                    ++perAddress[entry.peerAddress];
                for (const auto& [host, count] : perAddress)
                    if (count > most) {
                        most = count;
                        over = host;
                    }
            }
            if (over != newcomer.peerAddress && most <= own + 1) {
                // No host holds more than its part: these are logins of as
                // many hosts arriving at once (a network back after an
                // outage), whose frames are on their way. Taking one's place
                // would answer an honest login "no data"; the newcomer waits
                // in the listen backlog until a place is free, which the
                // waiting time bounds.
                if (!leaving.Empty()) {
                    lock.unlock();
                    HandOver(leaving);
                    leaving = Leaving{};
                    lock.lock();
                } else {
                    ++m_waitingForPlace;
                    m_room.wait(lock);
                    --m_waitingForPlace;
                }
                continue;
            }
            waits = MakeRoom(over, newcomer, leaving);
            if (!leaving.givenUp.empty())
                opened = m_overShare[over]++ == 0;
            break;
        }
        if (waits) {
            newcomer.since = m_clock.TickMs();
            m_entries.push_back(std::move(newcomer));
            const uint64_t one = 1;
            (void)!write(m_wakeFd, &one, sizeof one);
        }
    }
    if (opened)
        SERVER_LOG(
            ServerLogger::kWarn,
            "LoginWaiter::Admit host over its share of the waiting logins, giving up connections, host: %s.",
            over.c_str());
    HandOver(leaving);
}

void LoginWaiter::DropGone(Leaving& leaving)
{
    std::vector<pollfd> fds;
    fds.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        fds.push_back({entry.connection->Handle(), POLLRDHUP, 0});
    if (poll(fds.data(), fds.size(), 0) <= 0)
        return;
    size_t i = 0;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++i) {
        const Arrival arrival = fds[i].revents ? Check(it->connection->Handle()) : Arrival::kNone;
        if (arrival == Arrival::kReady || arrival == Arrival::kClosed) {
            leaving.Take(std::move(*it), arrival);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

bool LoginWaiter::MakeRoom(const std::string& over, Entry& newcomer, Leaving& leaving)
{
    // Oldest first. A whole frame leaves the list anyway: handing it on makes
    // room without loss. Part of a frame is kept over silence.
    auto oldestPartial = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->peerAddress != over)
            continue;
        const Arrival arrival = Check(it->connection->Handle());
        it->partial = arrival == Arrival::kPartial;
        if (arrival == Arrival::kPartial) {
            if (oldestPartial == m_entries.end())
                oldestPartial = it;
            continue;
        }
        leaving.Take(std::move(*it), arrival);
        m_entries.erase(it);
        return true;
    }
    if (newcomer.peerAddress == over) {
        const Arrival arrival = Check(newcomer.connection->Handle());
        if (arrival != Arrival::kPartial || oldestPartial == m_entries.end()) {
            leaving.Take(std::move(newcomer), arrival);
            return false;
        }
    }
    leaving.Take(std::move(*oldestPartial), Arrival::kPartial);
    m_entries.erase(oldestPartial);
    return true;
}

void LoginWaiter::HandOver(Leaving& leaving)
{
    for (Entry& entry : leaving.handedOn)
        m_ready(entry.connection, entry.peerAddress.c_str(), entry.peerPort, false);
    for (Entry& entry : leaving.givenUp)
        m_ready(entry.connection, entry.peerAddress.c_str(), entry.peerPort, true);
    // Nobody is left to answer, and going away is no fault worth a line.
    for (PacketSocket*& connection : leaving.gone)
        SOCKET_Destroy(connection);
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

size_t LoginWaiter::WaitingForPlace() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitingForPlace;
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
            // Part of a frame keeps its bytes readable: only its end is polled.
            for (const Entry& entry : m_entries) {
                fds.push_back({entry.connection->Handle(),
                               static_cast<short>(entry.partial ? POLLRDHUP : POLLIN | POLLRDHUP), 0});
                polled.push_back(entry.connection);
            }
        }
        poll(fds.data(), fds.size(), kSliceMs);
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            (void)!read(m_wakeFd, &count, sizeof count);
        }

        Leaving leaving;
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
                if (arrival == Arrival::kReady || arrival == Arrival::kClosed ||
                    TickDiff(now, it->since) >= static_cast<int32_t>(m_waitMs)) {
                    leaving.Take(std::move(*it), arrival);
                    it = m_entries.erase(it);
                } else {
                    ++it;
                }
            }
            if (!m_overShare.empty())
                EndEpisodes(ended);
        }
        if (!leaving.Empty())
            m_room.notify_all();
        LogEnded(ended);
        HandOver(leaving);
    }
}
