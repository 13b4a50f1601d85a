#include "LoginWaiter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CrashReport.h"
#include "PacketSocket.h"
#include "ServerLogger.h"
#include "ThreadShortage.h"
#include "WorkShortage.h"

namespace {
// Wait in short slices: a clock moved by hand is read again after each.
constexpr int kSliceMs = 50;
// While whole frames wait for room at the receiver, it is asked this often.
constexpr int kRoomSliceMs = 5;
// The poll's name for the wake descriptor; connections are numbered from 1.
constexpr uint64_t kWakeId = 0;
constexpr int kEventsPerWait = 256;
// How long a count of the free descriptors holds. Near the limit counting
// them polls every open descriptor, which a crowd renewing its connections as
// fast as they are given up must not cost per connection; in between, the
// waiter counts what its own connections take and free.
constexpr uint32_t kFreeCountMs = 100;
// A round of the waiting list that found no memory is taken again after
// this: without memory the next would fail at once, and a loop failing at
// once takes a core from those that could free some.
constexpr auto kShortagePause = std::chrono::milliseconds(10);
} // namespace

LoginWaiter::LoginWaiter(const Clock& clock, Ready ready, uint32_t largestFrame)
    : m_clock(clock), m_ready(std::move(ready)), m_largestFrame(largestFrame),
      m_crowd(clock,
              ShortageLog::Texts{"LoginWaiter", "new connections beside the waiting places",
                                 "new connections in waiting places",
                                 [] {
                                     return std::string("newcomers wait beside them until one is free, "
                                                        "and each goes on as soon as its login has "
                                                        "arrived whole.");
                                 },
                                 "holding", "held beside them", "placing", ServerLogger::kWarn}),
      m_bound(clock, ShortageLog::Texts{"LoginWaiter", "waiting connections", "waiting connections",
                                        [this] {
                                            return std::string(
                                                "the connections waiting for their logins, and the logins "
                                                "waiting for their turn, hold at most as many descriptors as "
                                                "remain free. Beyond that the host holding the most waiting "
                                                "connections gives up its oldest, where hosts hold alike the "
                                                "one waiting longest, answered \"no data\"; a whole login "
                                                "never is.");
                                        },
                                        "giving up", "given up", "keeping", ServerLogger::kWarn})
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
    return handedOn.empty() && givenUp.empty() && closed.empty();
}

void LoginWaiter::Leaving::Take(Entry&& entry, Arrival arrival)
{
    // A connection these lists have no memory for is closed: it is out of
    // the waiting list already, and nothing else would ever close it: once
    // out of the handler, as closing takes the socket's lock.
    bool listed = false;
    try {
        if (arrival == Arrival::kReady) {
            handedOn.push_back(std::move(entry));
        } else if (arrival == Arrival::kClosed) {
            closed.push_back(entry.connection);
        } else {
            givenUp.push_back(std::move(entry));
            ++gaveUp;
        }
        listed = true;
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a waiting connection");
    }
    if (!listed)
        SOCKET_Destroy(entry.connection);
}

LoginWaiter::~LoginWaiter()
{
    Stop();
}

bool LoginWaiter::Start(const Limits& limits)
{
    if (m_thread.joinable())
        return true;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeId;
    if (m_wakeFd < 0 || m_epollFd < 0 || epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wake) != 0) {
        Stop();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_limits = limits;
        m_freeCount.reset();
        m_stop = false;
    }
    // The failure is logged once the exception is gone: logging allocates.
    int refused = 0;
    try {
        m_thread = std::thread([this] {
            CrashReport::PrepareThread();
            Loop();
        });
    } catch (const std::system_error& failure) {
        refused = failure.code().value();
    }
    if (refused != 0) {
        ThreadShortage::LogStartFailure("the login waiter", refused);
        Stop();
        return false;
    }
    return true;
}

void LoginWaiter::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        (void)!write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    // Nothing here allocates: the destructor stops the waiter too, whether
    // memory is short or not, and every connection is closed all the same.
    // With the last of them every host's episode ends.
    std::map<std::string, uint32_t> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Entries* list : {&m_places, &m_overflow})
            for (Entry& entry : *list)
                SOCKET_Destroy(entry.connection);
        for (Entry& entry : m_held)
            SOCKET_Destroy(entry.connection);
        m_places.clear();
        m_overflow.clear();
        m_held.clear();
        m_holding = false;
        m_byId.clear();
        m_perHost.clear();
        m_hostsByCount.clear();
        m_heldPerHost.clear();
        ended.swap(m_overShare);
    }
    for (const auto& [host, count] : ended)
        LogEnded(host, count);
    for (int* fd : {&m_epollFd, &m_wakeFd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

void LoginWaiter::Admit(PacketSocket* connection, const char* peerAddress, uint16_t peerPort)
{
    Entry newcomer{connection, peerAddress ? peerAddress : "", peerPort};
    // A login sent as the connection was made is mostly here already: it
    // needs no place at all.
    const Arrival arrival = Check(connection->Handle());
    if (arrival == Arrival::kReady) {
        Offer(std::move(newcomer));
        return;
    }
    if (arrival == Arrival::kClosed) {
        SOCKET_Destroy(connection);
        return;
    }
    Leaving leaving;
    Shortfall shortfall;
    std::string over;
    bool opened = false;
    bool aside = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stop) {
            lock.unlock();
            SOCKET_Destroy(connection);
            return;
        }
        // Beyond the bound, room is made for the newcomer there and then.
        const bool stays = KeepBound(&newcomer, leaving, shortfall);
        if (stays && shortfall.gaveWay > 0) {
            aside = !Wait(std::move(newcomer));
        } else if (stays) {
            const std::string& host = newcomer.peerAddress;
            for (bool dropped = false;; dropped = true) {
                const auto counted = m_perHost.find(host);
                const size_t own = counted == m_perHost.end() ? 0 : counted->second;
                if (own < m_limits.perHost && m_places.size() < m_limits.total) {
                    aside = !Wait(std::move(newcomer));
                    break;
                }
                over = host;
                if (own < m_limits.perHost && !m_hostsByCount.empty()) {
                    const auto& [most, hosts] = *m_hostsByCount.rbegin();
                    if (most > own)
                        over = *hosts.begin();
                    if (!(most == own && hosts.size() == 1) && most <= own + 1) {
                        // No host holds more than its part, nor does the
                        // newcomer's alone hold the most: a crowd of hosts, or
                        // the logins of as many arriving at once (a network
                        // back after an outage, an office's desks), whose
                        // frames are on their way. Taking one's place would
                        // answer a login "no data" that may yet come; beside
                        // the places the newcomer holds up nobody.
                        aside = !Wait(std::move(newcomer));
                        break;
                    }
                }
                // Places held by peers that have gone are free before anybody's are taken.
                if (!dropped) {
                    DropGone(leaving);
                    continue;
                }
                const bool kept = MakeRoom(over, &newcomer, leaving);
                FillPlaces();
                if (kept)
                    aside = !Wait(std::move(newcomer));
                if (leaving.gaveUp > 0)
                    opened = CountOverShare(over);
                break;
            }
        }
    }
    if (aside)
        m_crowd.Refused([this] { return "all " + std::to_string(m_limits.total) + " are taken"; });
    LogBound(shortfall);
    if (opened)
        LogOverShare(over);
    HandOver(leaving);
}

void LoginWaiter::LogOverShare(const std::string& host)
{
    SERVER_LOG(
        ServerLogger::kWarn,
        "LoginWaiter::Admit host over its share of the waiting logins, giving up connections, host: %s.",
        host.c_str());
}

bool LoginWaiter::KeepBound(Entry* newcomer, Leaving& leaving, Shortfall& shortfall)
{
    const size_t waiting = m_places.size() + m_overflow.size() + m_held.size() + (newcomer ? 1 : 0);
    const uint64_t free = FreeWhile(waiting);
    if (free >= waiting)
        return true;
    shortfall = {waiting, free, 0};
    bool stays = true;
    for (uint64_t excess = (waiting - free + 1) / 2; excess > 0 && stays; --excess) {
        const Gave gave = GiveWay(newcomer, leaving);
        if (gave == Gave::kNone)
            break;
        ++shortfall.gaveWay;
        stays = gave == Gave::kOne;
    }
    FillPlaces();
    return stays;
}

uint64_t LoginWaiter::FreeWhile(size_t waiting)
{
    const uint32_t now = m_clock.TickMs();
    const uint64_t handedOn = m_handedOn;
    // Each that waits since the count holds one more, each that left freed
    // one, but for those handed on: the receiver holds theirs.
    const auto estimate = [&] {
        const uint64_t total = m_freeCount->free + m_freeCount->waiting;
        const uint64_t held = waiting + (handedOn - m_freeCount->handedOn);
        return total > held ? total - held : 0;
    };
    if (!m_freeCount || TickDiff(now, m_freeCount->at) >= static_cast<int32_t>(kFreeCountMs) ||
        (m_freeCount->atLeast && estimate() < waiting)) {
        // Asked for twice what is wanted now, it holds while as many again come.
        const uint64_t enough = 2 * waiting;
        const uint64_t free = m_limits.freeDescriptors(enough);
        m_freeCount = FreeCount{free, waiting, now, free >= enough, handedOn};
    }
    return estimate();
}

LoginWaiter::Gave LoginWaiter::GiveWay(Entry* newcomer, Leaving& leaving)
{
    // What a host holds in the bound: its waiting connections, its logins
    // waiting for room, and the newcomer as its newest.
    const auto holding = [&](const std::string& host) {
        const auto waiting = m_perHost.find(host);
        const auto held = m_heldPerHost.find(host);
        return (waiting == m_perHost.end() ? 0 : waiting->second) +
               (held == m_heldPerHost.end() ? 0 : held->second) +
               (newcomer && newcomer->peerAddress == host ? 1 : 0);
    };
    // The most any host holds: the top of the ranks, a host with logins
    // waiting for room, or the newcomer's.
    size_t most = m_hostsByCount.empty() ? 0 : m_hostsByCount.rbegin()->first;
    for (const auto& [host, count] : m_heldPerHost)
        most = std::max(most, holding(host));
    if (newcomer)
        most = std::max(most, holding(newcomer->peerAddress));
    if (most == 0)
        return Gave::kNone;
    // The hosts holding that much, each counted once.
    size_t holders = 0;
    const std::string* over = nullptr;
    const auto count = [&](const std::string& host) {
        if (holding(host) == most) {
            ++holders;
            over = &host;
        }
    };
    if (!m_hostsByCount.empty() && m_hostsByCount.rbegin()->first == most)
        for (const std::string& host : m_hostsByCount.rbegin()->second)
            if (!m_heldPerHost.count(host) && !(newcomer && newcomer->peerAddress == host))
                count(host);
    for (const auto& [host, held] : m_heldPerHost)
        if (!(newcomer && newcomer->peerAddress == host))
            count(host);
    if (newcomer)
        count(newcomer->peerAddress);
    if (holders > 1) {
        // Where several hold the most, the one whose connection waited
        // longest: in a place or for room, each since it began to; all of
        // those came before any beside the places.
        const auto holdsMost = [&](const Entry& entry) { return holding(entry.peerAddress) == most; };
        const auto placed = std::find_if(m_places.begin(), m_places.end(), holdsMost);
        const auto held = std::find_if(m_held.begin(), m_held.end(), holdsMost);
        if (placed != m_places.end() && (held == m_held.end() || TickDiff(held->since, placed->since) >= 0)) {
            over = &placed->peerAddress;
        } else if (held != m_held.end()) {
            over = &held->peerAddress;
        } else {
            const auto beside = std::find_if(m_overflow.begin(), m_overflow.end(), holdsMost);
            if (beside == m_overflow.end())
                return Gave::kNone;
            over = &beside->peerAddress;
        }
    }
    // The entry naming the host may be the one that leaves.
    const std::string host = *over;
    return MakeRoom(host, newcomer, leaving) ? Gave::kOne : Gave::kNewcomer;
}

void LoginWaiter::LogBound(const Shortfall& shortfall)
{
    if (shortfall.gaveWay == 0)
        return;
    m_bound.Refused([&shortfall] {
        return std::to_string(shortfall.waiting) + " waiting, " + std::to_string(shortfall.free) +
               " descriptors free";
    });
}

bool LoginWaiter::CountOverShare(const std::string& host)
{
    // Only the episode's lines depend on it: without memory, they are lost.
    try {
        return m_overShare[host]++ == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool LoginWaiter::Wait(Entry&& newcomer)
{
    // Everything that may find no memory comes first. A newcomer that finds
    // none is closed, in no list and no count, and its client tries again.
    Entries one;
    bool kept = false;
    try {
        one.push_back(std::move(newcomer));
        kept = true;
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a new connection");
    }
    if (!kept) {
        SOCKET_Destroy(newcomer.connection);
        return true;
    }
    const Entries::iterator it = one.begin();
    it->id = m_nextId++;
    bool counted = false;
    try {
        m_byId.emplace(it->id, it);
        ThreadShortage::UndoIfShort(
            [&] {
                CountIn(it->peerAddress);
                counted = true;
            },
            [&] { m_byId.erase(it->id); });
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a new connection");
    }
    if (!counted) {
        SOCKET_Destroy(it->connection);
        return true;
    }
    // Nobody overtakes those waiting beside the places.
    it->placed = m_places.size() < m_limits.total && m_overflow.empty();
    if (it->placed)
        it->since = m_clock.TickMs();
    Entries& list = it->placed ? m_places : m_overflow;
    list.splice(list.end(), one);
    // Edge-triggered: every arrival of bytes is told once, so part of a frame
    // is not reported again until more comes, and nothing is polled in vain.
    // A connection the poll cannot take still leaves when its time runs out.
    epoll_event watch{};
    watch.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    watch.data.u64 = it->id;
    (void)epoll_ctl(m_epollFd, EPOLL_CTL_ADD, it->connection->Handle(), &watch);
    return it->placed;
}

void LoginWaiter::CountIn(const std::string& host)
{
    // The host is ranked at its new count before anything else changes: a
    // rank or count that finds no memory leaves both as they were.
    const auto [counted, added] = m_perHost.try_emplace(host, 0);
    ThreadShortage::UndoIfShort([&] { Rank(host, counted->second + 1); },
                                [&] {
                                    if (added)
                                        m_perHost.erase(counted);
                                });
    if (counted->second > 0)
        Unrank(host, counted->second);
    ++counted->second;
}

void LoginWaiter::CountOut(const std::string& host)
{
    const auto counted = m_perHost.find(host);
    if (counted == m_perHost.end())
        return;
    // A connection leaving must be counted out: when the lower rank finds no
    // memory, the host is dropped from the ranks until its next arrival.
    if (counted->second > 1) {
        try {
            Rank(host, counted->second - 1);
        } catch (const std::bad_alloc&) {
            WorkShortage::GaveUp("the rank of a host's waiting connections");
        }
    }
    Unrank(host, counted->second);
    if (--counted->second == 0)
        m_perHost.erase(counted);
}

void LoginWaiter::Rank(const std::string& host, size_t count)
{
    const auto [ranked, added] = m_hostsByCount.try_emplace(count);
    ThreadShortage::UndoIfShort([&] { ranked->second.insert(host); },
                                [&] {
                                    if (added)
                                        m_hostsByCount.erase(ranked);
                                });
}

void LoginWaiter::Unrank(const std::string& host, size_t count)
{
    const auto ranked = m_hostsByCount.find(count);
    if (ranked == m_hostsByCount.end())
        return;
    ranked->second.erase(host);
    if (ranked->second.empty())
        m_hostsByCount.erase(ranked);
}

LoginWaiter::Entry LoginWaiter::Remove(Entries::iterator it)
{
    epoll_ctl(m_epollFd, EPOLL_CTL_DEL, it->connection->Handle(), nullptr);
    m_byId.erase(it->id);
    CountOut(it->peerAddress);
    Entry entry = std::move(*it);
    (entry.placed ? m_places : m_overflow).erase(it);
    return entry;
}

void LoginWaiter::FillPlaces()
{
    const uint32_t now = m_clock.TickMs();
    while (m_places.size() < m_limits.total && !m_overflow.empty()) {
        const Entries::iterator next = m_overflow.begin();
        next->placed = true;
        next->since = now;
        m_places.splice(m_places.end(), m_overflow, next);
    }
}

void LoginWaiter::DropGone(Leaving& leaving)
{
    std::vector<pollfd> fds;
    // Without memory for the poll, the places are looked at next time.
    try {
        fds.reserve(m_places.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    for (const Entry& entry : m_places)
        fds.push_back({entry.connection->Handle(), POLLRDHUP, 0});
    if (poll(fds.data(), fds.size(), 0) <= 0)
        return;
    size_t i = 0;
    for (auto it = m_places.begin(); it != m_places.end(); ++i) {
        const Arrival arrival = fds[i].revents ? Check(it->connection->Handle()) : Arrival::kNone;
        const auto next = std::next(it);
        if (arrival == Arrival::kReady || arrival == Arrival::kClosed)
            leaving.Take(Remove(it), arrival);
        it = next;
    }
    FillPlaces();
}

bool LoginWaiter::MakeRoom(const std::string& over, Entry* newcomer, Leaving& leaving)
{
    // Oldest first: all in places came before any beside them. A whole frame
    // leaves anyway: handing it on makes room without loss. Part of a frame
    // is kept over silence.
    std::optional<Entries::iterator> oldestPartial;
    for (Entries* list : {&m_places, &m_overflow})
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->peerAddress != over)
                continue;
            const Arrival arrival = Check(it->connection->Handle());
            if (arrival == Arrival::kPartial) {
                if (!oldestPartial)
                    oldestPartial = it;
                continue;
            }
            leaving.Take(Remove(it), arrival);
            return true;
        }
    if (newcomer && newcomer->peerAddress == over) {
        const Arrival arrival = Check(newcomer->connection->Handle());
        if (arrival != Arrival::kPartial || !oldestPartial) {
            leaving.Take(std::move(*newcomer), arrival);
            return false;
        }
    }
    if (oldestPartial) {
        leaving.Take(Remove(*oldestPartial), Arrival::kPartial);
        return true;
    }
    // Only its logins waiting for room are left, which only the bound of the
    // descriptors counts: the newest is closed, as one that waited too long
    // for room is, and the older go on in turn.
    const auto newest = std::find_if(m_held.rbegin(), m_held.rend(),
                                     [&over](const Entry& entry) { return entry.peerAddress == over; });
    if (newest != m_held.rend()) {
        Entry entry = RemoveHeld(std::next(newest).base());
        ++leaving.gaveUp;
        bool listed = false;
        try {
            leaving.closed.push_back(entry.connection);
            listed = true;
        } catch (const std::bad_alloc&) {
        }
        if (!listed)
            SOCKET_Destroy(entry.connection);
    }
    return true;
}

LoginWaiter::Entry LoginWaiter::RemoveHeld(std::deque<Entry>::iterator it)
{
    const auto counted = m_heldPerHost.find(it->peerAddress);
    if (counted != m_heldPerHost.end() && --counted->second == 0)
        m_heldPerHost.erase(counted);
    Entry entry = std::move(*it);
    m_held.erase(it);
    m_holding = !m_held.empty();
    return entry;
}

void LoginWaiter::HandOver(Leaving& leaving)
{
    for (Entry& entry : leaving.handedOn)
        Offer(std::move(entry));
    for (Entry& entry : leaving.givenUp)
        m_ready(entry.connection, entry.peerAddress.c_str(), entry.peerPort, true);
    for (PacketSocket*& connection : leaving.closed)
        SOCKET_Destroy(connection);
}

void LoginWaiter::Offer(Entry&& entry)
{
    Leaving leaving;
    Shortfall shortfall;
    bool stopped = false;
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stopped = m_stop;
        // Those that waited for room go first.
        if (!stopped && !m_held.empty()) {
            Hold(std::move(entry), leaving, shortfall);
            held = true;
        }
    }
    if (!held) {
        if (!stopped && m_ready(entry.connection, entry.peerAddress.c_str(), entry.peerPort, false)) {
            ++m_handedOn;
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stop) {
            Hold(std::move(entry), leaving, shortfall);
            held = true;
            // The waiter's slices shorten while frames wait for room.
            const uint64_t one = 1;
            (void)!write(m_wakeFd, &one, sizeof one);
        }
    }
    if (!held) {
        SOCKET_Destroy(entry.connection);
        return;
    }
    LogBound(shortfall);
    HandOver(leaving);
}

void LoginWaiter::Hold(Entry&& entry, Leaving& leaving, Shortfall& shortfall)
{
    entry.since = m_clock.TickMs();
    // What may find no memory comes first. Without it nothing else holds the
    // connection: it ends, in no list and no count, and its client tries again.
    bool held = false;
    try {
        m_held.push_back(std::move(entry));
        held = true;
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a login waiting for room");
    }
    if (!held) {
        SOCKET_Destroy(entry.connection);
        return;
    }
    bool counted = false;
    try {
        ++m_heldPerHost[m_held.back().peerAddress];
        counted = true;
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a login waiting for room");
    }
    if (!counted) {
        SOCKET_Destroy(m_held.back().connection);
        m_held.pop_back();
        return;
    }
    m_holding = true;
    KeepBound(nullptr, leaving, shortfall);
}

void LoginWaiter::OfferHeld()
{
    for (;;) {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop || m_held.empty())
                return;
            entry = RemoveHeld(m_held.begin());
        }
        // The receiver has had no room for all that time: the client tries again.
        if (TickDiff(m_clock.TickMs(), entry.since) >= static_cast<int32_t>(m_limits.roomWaitMs)) {
            SOCKET_Destroy(entry.connection);
            continue;
        }
        if (m_ready(entry.connection, entry.peerAddress.c_str(), entry.peerPort, false)) {
            ++m_handedOn;
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stop) {
            // Its place at the front may have gone with the frame taken from
            // it; without memory for another, the client tries again.
            try {
                m_held.push_front(std::move(entry));
                ThreadShortage::UndoIfShort([&] { ++m_heldPerHost[m_held.front().peerAddress]; },
                                            [&] {
                                                entry = std::move(m_held.front());
                                                m_held.pop_front();
                                            });
                m_holding = true;
                return;
            } catch (const std::bad_alloc&) {
                WorkShortage::GaveUp("a login waiting for room");
            }
        }
        SOCKET_Destroy(entry.connection);
        return;
    }
}

void LoginWaiter::RoomMade()
{
    if (m_holding)
        OfferHeld();
}

void LoginWaiter::EndEpisodes(std::vector<std::pair<std::string, uint32_t>>& ended)
{
    for (auto it = m_overShare.begin(); it != m_overShare.end();) {
        if (m_perHost.count(it->first)) {
            ++it;
            continue;
        }
        // Without memory for it, the episode's closing line is lost.
        try {
            ended.emplace_back(it->first, it->second);
        } catch (const std::bad_alloc&) {
        }
        it = m_overShare.erase(it);
    }
}

void LoginWaiter::LogEnded(const std::string& host, uint32_t count)
{
    SERVER_LOG(
        ServerLogger::kWarn,
        "LoginWaiter::Admit host over its share of the waiting logins: gave up %u connections, host: %s.",
        count, host.c_str());
}

size_t LoginWaiter::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_places.size() + m_overflow.size();
}

void LoginWaiter::Loop()
{
    // Each step leaves the lists whole when memory runs short; should one
    // fail all the same, the waiter goes on with what it holds, after a pause.
    while (!WorkShortage::Run("a round of the waiting list", [this] { Serve(); })) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopped.wait_for(lock, kShortagePause, [this] { return m_stop; }))
            return;
    }
}

void LoginWaiter::Serve()
{
    std::vector<epoll_event> events(kEventsPerWait);
    for (;;) {
        bool held = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            held = !m_held.empty();
        }
        const int ready = epoll_wait(m_epollFd, events.data(), static_cast<int>(events.size()),
                                     held ? kRoomSliceMs : kSliceMs);

        Leaving leaving;
        std::vector<std::pair<std::string, uint32_t>> ended;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            for (int i = 0; i < ready; ++i) {
                const uint64_t id = events[static_cast<size_t>(i)].data.u64;
                if (id == kWakeId) {
                    uint64_t count = 0;
                    (void)!read(m_wakeFd, &count, sizeof count);
                    continue;
                }
                // Admit may have taken it out since.
                const auto found = m_byId.find(id);
                if (found == m_byId.end())
                    continue;
                const Arrival arrival = Check(found->second->connection->Handle());
                if (arrival == Arrival::kReady || arrival == Arrival::kClosed)
                    leaving.Take(Remove(found->second), arrival);
            }
            const uint32_t now = m_clock.TickMs();
            while (!m_places.empty() &&
                   TickDiff(now, m_places.front().since) >= static_cast<int32_t>(m_limits.waitMs)) {
                // A frame that came since the poll is handed on, never given up.
                const Arrival arrival = Check(m_places.front().connection->Handle());
                leaving.Take(Remove(m_places.begin()), arrival);
            }
            FillPlaces();
            if (!m_overShare.empty())
                EndEpisodes(ended);
        }
        m_crowd.Check();
        m_bound.Check();
        for (const auto& [host, count] : ended)
            LogEnded(host, count);
        HandOver(leaving);
        OfferHeld();
    }
}
