// The admission rule of the waiting logins, on a clock that never moves: every
// connection is as new as the next, so nothing here is decided by age. Where
// a case bounds the descriptors, the waiter is told how many are free: those
// given it less those its connections hold, the receiver's among them.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "LoginWaiter.h"
#include "PacketSocket.h"
#include "ServerLogger.h"
#include "TempDir.h"
#include "TextCount.h"
#include "WaitUntil.h"

namespace {
using namespace std::chrono_literals;

// What a connection has sent before it arrives.
enum class Sent
{
    kNothing,
    kPartOfFrame,
    kWholeFrame,
    // A head announcing a body longer than any login.
    kLongHead,
};

struct Arrival
{
    const char* host;
    Sent sent = Sent::kNothing;
};

struct AdmissionCase
{
    const char* name;
    size_t perHost;
    size_t total;
    std::vector<Arrival> arrivals;
    // Arrivals given up (handed on as timed out), in the order they were.
    std::vector<size_t> givenUp;
    // Arrivals handed on with their frame.
    std::vector<size_t> handedOn;
    // Arrivals whose peers close just before the last arrives: they leave
    // without being handed on at all.
    std::vector<size_t> closedBeforeLast = {};
    // Descriptors for the waiter's connections; 0 for the process's own.
    size_t descriptors = 0;
};

constexpr Arrival A{"10.0.0.1"}, B{"10.0.0.2"}, C{"10.0.0.3"}, D{"10.0.0.4"}, E{"10.0.0.5"};
constexpr Arrival APart{"10.0.0.1", Sent::kPartOfFrame};
constexpr Arrival AWhole{"10.0.0.1", Sent::kWholeFrame};
constexpr Arrival BPart{"10.0.0.2", Sent::kPartOfFrame};
constexpr Arrival BWhole{"10.0.0.2", Sent::kWholeFrame};
constexpr Arrival CWhole{"10.0.0.3", Sent::kWholeFrame};
// Eight hosts sending part of a frame, and a ninth.
constexpr Arrival P1{"10.0.1.1", Sent::kPartOfFrame}, P2{"10.0.1.2", Sent::kPartOfFrame},
    P3{"10.0.1.3", Sent::kPartOfFrame}, P4{"10.0.1.4", Sent::kPartOfFrame},
    P5{"10.0.1.5", Sent::kPartOfFrame}, P6{"10.0.1.6", Sent::kPartOfFrame},
    P7{"10.0.1.7", Sent::kPartOfFrame}, P8{"10.0.1.8", Sent::kPartOfFrame};
constexpr Arrival N9{"10.0.1.9"};

// clang-format off
const AdmissionCase kCases[] = {
    {"a host churning fresh connections beyond its share gives up its own, oldest first",
     3, 16, {B, A, A, A, A, A, A, A, B}, {1, 2, 3, 4}, {}},
    {"a full table: the host over its part of it makes room for a newcomer from another",
     4, 8, {A, B, A, C, A, B, A, C, D}, {0}, {}},
    {"a full table: a newcomer whose host ties the host holding the most waits beside the places",
     4, 8, {A, B, A, B, A, B, C, C, A}, {}, {}},
    {"a full table: a newcomer whose host alone holds the most makes room among its own",
     4, 8, {A, B, A, C, A, B, C, D, A}, {0}, {}},
    {"places full of one connection per host: an office's second desk waits beside them, its first too",
     32, 3, {A, B, C, D, D}, {}, {}},
    {"a host under its share loses nothing to another host's arrivals",
     4, 6, {A, A, B, B, B, B, B, B, C, B}, {2, 3, 4, 5}, {}},
    {"a connection holding part of its frame is kept before a silent one",
     3, 16, {APart, A, A, A, A}, {1, 2}, {}},
    {"a host whose waiting connections all hold part of a frame has its newcomer refused",
     2, 16, {APart, APart, A, B}, {2}, {}},
    {"a whole frame waiting is handed on, and nothing is given up for it",
     2, 16, {AWhole, A, A}, {}, {0}},
    {"a newcomer whose frame is whole is handed on although its host's places hold parts of frames",
     2, 16, {APart, APart, AWhole}, {}, {2}},
    {"a newcomer with part of a frame takes the place of its host's oldest part of a frame",
     2, 16, {APart, APart, APart}, {0}, {}},
    {"a full list of parts of frames from eight hosts: the host holding the most gives up its oldest for a ninth",
     3, 17, {P2, P1, P3, P1, P4, P5, P1, P6, P7, P8, P2, P3, P4, P5, P6, P7, P8, N9}, {1}, {}},
    {"a full list: a closed peer's part of a frame leaves before anything is given up",
     3, 6, {APart, APart, APart, BPart, BPart, BPart, C}, {}, {}, {4}},
    {"a full list: a newcomer whose frame is whole takes nobody's place",
     4, 2, {A, B, CWhole}, {}, {2}},
    // 10 descriptors: at most 5 wait, 5 free.
    {"beyond the bound, where hosts hold alike, the one waiting longest gives way",
     32, 256, {A, B, C, D, E, N9, A}, {0, 1}, {}, {}, 10},
    {"beyond the bound the host holding the most gives up its own oldest",
     32, 256, {A, B, B, C, B, D}, {1}, {}, {}, 10},
    {"beyond the bound the newcomer counts as its host's newest",
     32, 256, {A, B, C, D, E, E}, {4}, {}, {}, 10},
    {"beyond the bound a host holding parts of frames gives up its silent one first",
     32, 256, {APart, BPart, APart, A, CWhole, C, D}, {3}, {4}, {}, 10},
};
// clang-format on

// A started waiter whose connections' other ends the test holds, recording
// what the waiter hands on. The receiver has room for whole frames while the
// test says so.
class Waiter
{
public:
    explicit Waiter(size_t perHost = 32, size_t total = 256, size_t descriptors = 0)
    {
        LoginWaiter::Limits limits{4000, kRoomWaitMs, perHost, total};
        if (descriptors > 0)
            limits.freeDescriptors = [this, descriptors](uint64_t) {
                const size_t held = Open() + m_taken;
                return held < descriptors ? descriptors - held : 0;
            };
        EXPECT_TRUE(m_waiter.Start(limits));
    }
    ~Waiter()
    {
        m_waiter.Stop();
        for (PacketSocket*& connection : m_kept)
            SOCKET_Destroy(connection);
        for (int fd : m_peers)
            if (fd >= 0)
                close(fd);
    }

    static constexpr uint32_t kRoomWaitMs = 10000;

    // A new connection that has sent `sent`, admitted. The arrival's index
    // travels as its port. Over TCP its peer can reset it.
    void Arrive(const Arrival& arrival, bool overTcp = false)
    {
        int fds[2];
        if (overTcp)
            ASSERT_TRUE(TcpPair(fds));
        else
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        const uint8_t* bytes = arrival.sent == Sent::kLongHead ? kLongHead : kFrame;
        const ssize_t sent = arrival.sent == Sent::kWholeFrame    ? sizeof kFrame
                             : arrival.sent == Sent::kLongHead    ? sizeof kLongHead
                             : arrival.sent == Sent::kPartOfFrame ? 3
                                                                  : 0;
        ASSERT_EQ(write(fds[1], bytes, static_cast<size_t>(sent)), sent);
        size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(m_peersLock);
            m_peers.push_back(fds[1]);
            index = m_peers.size() - 1;
        }
        PacketSocket* connection = SOCKET_Create();
        SOCKET_Attach(connection, fds[0]);
        m_waiter.Admit(connection, arrival.host, static_cast<uint16_t>(index));
    }
    // The arrivals handed on as timed out (given up) or with their frame, in order.
    std::vector<size_t> Handed(bool timedOut)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<size_t> out;
        for (const auto& [arrival, wasTimedOut] : m_handed)
            if (wasTimedOut == timedOut)
                out.push_back(arrival);
        return out;
    }
    size_t Pending() const { return m_waiter.Pending(); }
    // Sends the rest of an arrival's frame, or the whole of it.
    bool CompleteFrame(size_t arrival)
    {
        return send(m_peers[arrival], kFrame, sizeof kFrame, MSG_NOSIGNAL) ==
               static_cast<ssize_t>(sizeof kFrame);
    }
    // True once the waiter has closed an arrival's connection.
    bool Closed(size_t arrival)
    {
        // Closed with the frame unread, a connection reads as reset once.
        uint8_t byte;
        const ssize_t n = recv(m_peers[arrival], &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    // Ends the connection of an arrival from the far side.
    void HangUp(size_t arrival) { shutdown(m_peers[arrival], SHUT_WR); }
    // Resets the TCP connection of an arrival from the far side.
    void Reset(size_t arrival)
    {
        std::lock_guard<std::mutex> lock(m_peersLock);
        const linger abort{1, 0};
        setsockopt(m_peers[arrival], SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(m_peers[arrival]);
        m_peers[arrival] = -1;
    }
    // The arrivals whose connections are open at the waiter or the receiver:
    // a peer whose other end was closed reads its end.
    size_t Open()
    {
        std::lock_guard<std::mutex> lock(m_peersLock);
        size_t open = 0;
        for (int fd : m_peers) {
            pollfd end{fd, POLLRDHUP, 0};
            open += fd >= 0 && poll(&end, 1, 0) == 0 ? 1 : 0;
        }
        return open;
    }
    void Advance(uint32_t ms) { m_clock.Advance(ms); }
    // Descriptors the rest of the process holds besides those given.
    void Take(size_t descriptors) { m_taken = descriptors; }
    void SetRoom(bool room) { m_room = room; }
    // The receiver keeps what it is handed, as the manager keeps a login,
    // until the waiter is destroyed.
    void KeepHandedOn() { m_keep = true; }

private:
    static constexpr uint8_t kFrame[] = {0xEE, 0, 3, 0, 0xEE, 0, 3, 0, 0};
    // 5,000 bytes announced.
    static constexpr uint8_t kLongHead[] = {0xEE, 0, 0x88, 0x13, 0xEE, 0};

    // fds[0] the accepted end of a loopback TCP connection, fds[1] its peer.
    static bool TcpPair(int fds[2])
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        fds[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = listener >= 0 && fds[1] >= 0 &&
                        bind(listener, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 &&
                        listen(listener, 1) == 0 &&
                        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length) == 0 &&
                        connect(fds[1], reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 &&
                        (fds[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;
        if (listener >= 0)
            close(listener);
        return ok;
    }

    ManualClock m_clock;
    std::atomic<bool> m_room{true};
    std::atomic<bool> m_keep{false};
    std::atomic<size_t> m_taken{0};
    std::mutex m_lock;
    std::vector<std::pair<size_t, bool>> m_handed;
    std::vector<PacketSocket*> m_kept;
    // The waiter counts the free descriptors from its own thread too.
    std::mutex m_peersLock;
    std::vector<int> m_peers;
    LoginWaiter m_waiter{m_clock,
                         [this](PacketSocket* connection, const char*, uint16_t port, bool timedOut) {
                             if (!timedOut && !m_room)
                                 return false;
                             std::lock_guard<std::mutex> lock(m_lock);
                             m_handed.emplace_back(port, timedOut);
                             if (m_keep && !timedOut)
                                 m_kept.push_back(connection);
                             else
                                 SOCKET_Destroy(connection);
                             return true;
                         }};
};

class LoginWaiterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        m_logPath = m_dir / "server.log";
        m_log = std::make_unique<ServerLogger>("MCU", m_logPath);
        m_log->m_threshold = ServerLogger::kInfo;
        ServerLogger::SetProcess(m_log.get());
    }
    void TearDown() override
    {
        ServerLogger::SetProcess(nullptr);
        m_log.reset();
    }
    std::string Log() const { return ReadAll(m_logPath); }

    TempDir m_dir;
    std::string m_logPath;
    std::unique_ptr<ServerLogger> m_log;
};

TEST_F(LoginWaiterTest, AdmissionKeepsEachHostToItsShareWhateverTheAge)
{
    for (const AdmissionCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Waiter waiter(c.perHost, c.total, c.descriptors);
        for (size_t i = 0; i < c.arrivals.size(); ++i) {
            if (i + 1 == c.arrivals.size())
                for (size_t closed : c.closedBeforeLast)
                    waiter.HangUp(closed);
            waiter.Arrive(c.arrivals[i]);
        }
        // A whole frame may be handed on by the waiter's own thread first.
        EXPECT_TRUE(WaitUntil([&] { return waiter.Handed(false).size() >= c.handedOn.size(); }, 60s));
        EXPECT_EQ(waiter.Handed(true), c.givenUp);
        EXPECT_EQ(waiter.Handed(false), c.handedOn);
        EXPECT_EQ(waiter.Pending(),
                  c.arrivals.size() - c.givenUp.size() - c.handedOn.size() - c.closedBeforeLast.size());
    }
}

// A peer that goes away, silent, with part of a frame or by a reset, frees its
// place at once, and nothing answers it or logs it. One that sent its whole
// frame first is still handed on: the answer may yet reach it.
TEST_F(LoginWaiterTest, AConnectionWhosePeerWentAwayLeavesUnanswered)
{
    Waiter waiter;
    waiter.Arrive(A);
    waiter.Arrive(APart);
    waiter.Arrive(AWhole);
    waiter.Arrive(APart, true);
    for (size_t i = 0; i < 3; ++i)
        waiter.HangUp(i);
    waiter.Reset(3);
    // The waiter hands a connection on after it has left the list: both are awaited.
    EXPECT_TRUE(WaitUntil([&] { return waiter.Pending() == 0 && !waiter.Handed(false).empty(); }, 60s))
        << waiter.Pending() << " still waiting";
    EXPECT_EQ(waiter.Handed(false), std::vector<size_t>{2});
    EXPECT_EQ(waiter.Handed(true), std::vector<size_t>{});
    EXPECT_EQ(Log().find("LoginWaiter"), std::string::npos) << Log();
}

// Logins of as many hosts arriving at once, as when a network comes back, fill
// the places before their frames have come: a newcomer from yet another host
// waits beside them instead of taking one, so no login on its way is answered
// "no data", and nobody waits behind it. Wherever it waits, its frame goes on
// once whole; beside the places it waits for one, oldest first, and its time
// runs from then.
TEST_F(LoginWaiterTest, NewcomersWaitBesideAFullListOfOneConnectionPerHost)
{
    Waiter waiter(32, 3);
    for (const Arrival& arrival : {A, B, C, D, E})
        waiter.Arrive(arrival);
    EXPECT_EQ(waiter.Pending(), 5u);
    ASSERT_TRUE(waiter.CompleteFrame(4));
    EXPECT_TRUE(WaitUntil([&] { return waiter.Handed(false) == std::vector<size_t>{4}; }, 60s))
        << "the last newcomer's frame went on beside the places";

    waiter.Advance(3000);
    ASSERT_TRUE(waiter.CompleteFrame(0));
    EXPECT_TRUE(WaitUntil([&] { return waiter.Handed(false).size() == 2; }, 60s));
    // D took A's place at 3000: B and C run out at 4000, D at 7000.
    waiter.Advance(1000);
    EXPECT_TRUE(WaitUntil([&] { return waiter.Handed(true).size() == 2; }, 60s));
    EXPECT_EQ(waiter.Handed(true), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(waiter.Pending(), 1u);
    waiter.Advance(3000);
    EXPECT_TRUE(WaitUntil([&] { return waiter.Handed(true).size() == 3; }, 60s));
    EXPECT_EQ(waiter.Handed(true), (std::vector<size_t>{1, 2, 3}));
    EXPECT_EQ(waiter.Handed(false), (std::vector<size_t>{4, 0}));
}

// A whole frame the receiver has no room for waits beside the listener, in
// turn, and goes on once there is room; one that waited too long is closed
// unanswered.
TEST_F(LoginWaiterTest, AWholeFrameWaitsForRoomAtTheReceiver)
{
    Waiter waiter;
    waiter.SetRoom(false);
    waiter.Arrive(AWhole);
    waiter.Arrive(BWhole);
    waiter.Advance(Waiter::kRoomWaitMs - 1);
    waiter.SetRoom(true);
    EXPECT_TRUE(WaitUntil([&] { return waiter.Handed(false).size() == 2; }, 60s));
    EXPECT_EQ(waiter.Handed(false), (std::vector<size_t>{0, 1})) << "in the order they came";

    waiter.SetRoom(false);
    waiter.Arrive(CWhole);
    waiter.Advance(Waiter::kRoomWaitMs);
    EXPECT_TRUE(WaitUntil([&] { return waiter.Closed(2); }, 60s));
    EXPECT_EQ(waiter.Handed(false).size(), 2u);
    EXPECT_EQ(waiter.Handed(true), std::vector<size_t>{});
}

// Whole logins waiting for room count in the bound as their hosts' own
// waiting connections: where hosts hold alike, the one waiting longest gives
// way; a host whose whole logins make it hold the most closes its newest,
// unanswered, as one that waited too long for room, and nobody else's gives
// way for it. One WARN line tells of the shortfall.
TEST_F(LoginWaiterTest, WholeLoginsWaitingForRoomCountInTheBoundAsTheirHostsOwn)
{
    // 10 descriptors: at most 5 wait.
    Waiter waiter(32, 256, 10);
    waiter.SetRoom(false);
    for (const Arrival& arrival : {A, B, C, D, AWhole, BWhole, CWhole, E})
        waiter.Arrive(arrival);
    EXPECT_EQ(waiter.Handed(true), (std::vector<size_t>{0, 1, 2}));
    for (const Arrival& arrival : {AWhole, BWhole, CWhole})
        waiter.Arrive(arrival);
    EXPECT_EQ(waiter.Handed(true), (std::vector<size_t>{0, 1, 2}))
        << "nobody gives way to a second whole login";
    for (size_t closed : {8, 9, 10})
        EXPECT_TRUE(waiter.Closed(closed)) << closed;
    EXPECT_EQ(waiter.Pending(), 2u);
    EXPECT_EQ(waiter.Open(), 5u);

    waiter.SetRoom(true);
    EXPECT_TRUE(WaitUntil([&] { return waiter.Handed(false).size() >= 3; }, 60s));
    EXPECT_EQ(waiter.Handed(false), (std::vector<size_t>{4, 5, 6}));
    const std::string log = Log();
    EXPECT_EQ(
        Count(log, "WARN  MCU: LoginWaiter: giving up waiting connections (6 waiting, 4 descriptors free): "),
        1u)
        << log;
    EXPECT_EQ(Count(log, "LoginWaiter"), 1u) << log;
}

// One host sending logins beyond the bound while the receiver has no room,
// whole or with heads announcing more than any login, holds them in the bound
// as its own: its newest close, and so does its newcomer that has sent
// nothing; no other host's waiting connection gives way to them. Those kept
// go on in turn once there is room.
TEST_F(LoginWaiterTest, AFloodOfLoginsWaitingForRoomGivesUpNoOtherHostsConnections)
{
    // 24 descriptors: at most 12 wait, 8 of the flood beside 4 of others.
    constexpr size_t kDescriptors = 24, kOthers = 4, kFlood = 30, kept = 8;
    for (const Sent sent : {Sent::kWholeFrame, Sent::kLongHead}) {
        SCOPED_TRACE(sent == Sent::kWholeFrame ? "whole logins" : "heads announcing 5,000 bytes");
        Waiter waiter(32, 256, kDescriptors);
        waiter.SetRoom(false);
        for (const Arrival& arrival : {B, C, D, E})
            waiter.Arrive(arrival);
        for (size_t i = 0; i < kFlood; ++i)
            waiter.Arrive(Arrival{A.host, sent});
        EXPECT_EQ(waiter.Handed(true), std::vector<size_t>{});
        EXPECT_EQ(waiter.Pending(), kOthers);
        for (size_t i = kOthers; i < kOthers + kFlood; ++i)
            EXPECT_EQ(waiter.Closed(i), i >= kOthers + kept) << i;
        const size_t waiting = kOthers + kept;
        EXPECT_EQ(waiter.Open(), waiting);
        EXPECT_LE(waiting, kDescriptors - waiting) << "the bound holds";

        waiter.Arrive(A);
        EXPECT_EQ(waiter.Handed(true), std::vector<size_t>{kOthers + kFlood});

        waiter.SetRoom(true);
        EXPECT_TRUE(WaitUntil([&] { return waiter.Handed(false).size() >= kept; }, 60s));
        std::vector<size_t> inTurn;
        for (size_t i = kOthers; i < kOthers + kept; ++i)
            inTurn.push_back(i);
        EXPECT_EQ(waiter.Handed(false), inTurn);
    }
}

// A connection handed on holds its descriptor at the receiver: between two
// counts, the bound counts it as taken, and the waiting connections give way
// as soon as fewer are free than wait.
TEST_F(LoginWaiterTest, ConnectionsHandedOnKeepTheirDescriptorsInTheBound)
{
    // 10 descriptors.
    Waiter waiter(32, 256, 10);
    waiter.KeepHandedOn();
    waiter.Arrive(A);
    for (int i = 0; i < 4; ++i)
        waiter.Arrive(BWhole);
    ASSERT_EQ(waiter.Handed(false), (std::vector<size_t>{1, 2, 3, 4}));
    for (const Arrival& arrival : {C, D, E}) {
        waiter.Arrive(arrival);
        EXPECT_LE(waiter.Pending(), 10 - waiter.Open()) << "the bound holds";
    }
    // The last newcomer makes 4 waiting, 2 free: the one waiting longest gives way.
    EXPECT_EQ(waiter.Handed(true), std::vector<size_t>{0});
    EXPECT_EQ(waiter.Pending(), 3u);
}

// Descriptors the rest of the process takes count against the bound once the
// waiter counts them again, within 0.1 s; until then it counts its own.
TEST_F(LoginWaiterTest, DescriptorsTakenElsewhereTightenTheBoundWithinATenthOfASecond)
{
    // 12 descriptors: at most 6 wait.
    Waiter waiter(32, 256, 12);
    for (const Arrival& arrival : {A, B, C})
        waiter.Arrive(arrival);
    waiter.Take(6);
    waiter.Arrive(D);
    EXPECT_EQ(waiter.Handed(true), std::vector<size_t>{});
    waiter.Advance(100);
    // 6 taken, 5 open: 1 free for 5 waiting. Two give way, the longest
    // waiting first: 3 free for 3 waiting.
    waiter.Arrive(E);
    EXPECT_EQ(waiter.Handed(true), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(waiter.Pending(), 3u);
}

// A crowd of hosts holding one connection each: one WARN line when newcomers
// first wait beside the places, at most one a minute while they go on, and
// one a minute after the last; nothing per connection, and nothing while
// none waits beside them.
TEST_F(LoginWaiterTest, ACrowdBesideThePlacesIsLoggedWhenItBeginsOnceAMinuteAndWhenItEnds)
{
    Waiter waiter(32, 2);
    std::vector<std::string> hosts;
    for (int i = 0; i < 2 + 40; ++i)
        hosts.push_back("10.0.2." + std::to_string(1 + i));
    // Places taken, and a whole frame beside them, wait nowhere beside them.
    waiter.Arrive(Arrival{hosts[0].c_str()});
    waiter.Arrive(Arrival{hosts[1].c_str(), Sent::kWholeFrame});
    waiter.Arrive(Arrival{hosts[1].c_str()});
    EXPECT_EQ(Count(Log(), "LoginWaiter"), 0u) << Log();
    for (size_t i = 2; i < hosts.size(); ++i)
        waiter.Arrive(Arrival{hosts[i].c_str()});
    std::string log = Log();
    EXPECT_EQ(Count(log,
                    "WARN  MCU: LoginWaiter: holding new connections beside the waiting places (all 2 are "
                    "taken): newcomers wait beside them until one is free, and each goes on as soon as its "
                    "login has arrived whole.\r\n"),
              1u)
        << log;
    EXPECT_EQ(Count(log, "LoginWaiter"), 1u) << log;

    waiter.Advance(60000);
    waiter.Arrive(Arrival{"10.0.3.1"});
    log = Log();
    EXPECT_EQ(Count(log,
                    "WARN  MCU: LoginWaiter: still holding new connections beside the waiting places now "
                    "and then (all 2 are taken): 40 held beside them since the last line.\r\n"),
              1u)
        << log;

    for (size_t i = 0; i < 2 + 1 + 40 + 1; ++i)
        waiter.HangUp(i);
    EXPECT_TRUE(WaitUntil([&] { return waiter.Pending() == 0; }, 60s));
    waiter.Advance(60000);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Count(Log(),
                         "INFO  MCU: LoginWaiter: placing new connections in waiting places again; 0 held "
                         "beside them since the last line.") == 1;
        },
        60s))
        << Log();
    EXPECT_EQ(Count(Log(), "LoginWaiter"), 3u) << Log();
    EXPECT_EQ(Count(Log(), "ERROR"), 0u) << Log();
}

// One WARN line when a host first goes over its share, and one with the count
// once the last of its waiting connections has left; nothing per connection.
TEST_F(LoginWaiterTest, AnEpisodeOverTheShareIsLoggedOnceAtEachEnd)
{
    Waiter waiter(2, 16);
    for (int i = 0; i < 2 + 40; ++i)
        waiter.Arrive(A);
    waiter.Arrive(B);
    ASSERT_EQ(waiter.Handed(true).size(), 40u);
    std::string log = Log();
    EXPECT_EQ(log.find("gave up"), std::string::npos) << "still going on: " << log;
    const std::string opened =
        "WARN  MCU: LoginWaiter::Admit host over its share of the waiting logins, giving up "
        "connections, host: 10.0.0.1.\r\n";
    EXPECT_NE(log.find(opened), std::string::npos) << log;

    // Its peers go away: their ends are read, and its last connection leaves.
    for (size_t i = 0; i < 2 + 40; ++i)
        waiter.HangUp(i);
    const std::string ended =
        "WARN  MCU: LoginWaiter::Admit host over its share of the waiting logins: gave up 40 "
        "connections, host: 10.0.0.1.\r\n";
    EXPECT_TRUE(WaitUntil([&] { return Log().find(ended) != std::string::npos; }, 60s)) << Log();
    log = Log();
    EXPECT_EQ(log.find("WARN", log.find(ended) + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("10.0.0.2"), std::string::npos) << "a host within its share is not named";
    EXPECT_EQ(log.find(opened, log.find(opened) + 1), std::string::npos);
}
} // namespace
