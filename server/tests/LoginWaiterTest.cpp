// The admission rule of the waiting logins, on a clock that never moves: every
// connection is as new as the next, so nothing here is decided by age.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Clock.h"
#include "LoginWaiter.h"
#include "PacketSocket.h"
#include "ServerLogger.h"
#include "TempDir.h"
#include "WaitUntil.h"

namespace {
using namespace std::chrono_literals;

// What a connection has sent before it arrives.
enum class Sent
{
    kNothing,
    kPartOfFrame,
    kWholeFrame,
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
};

constexpr Arrival A{"10.0.0.1"}, B{"10.0.0.2"}, C{"10.0.0.3"}, D{"10.0.0.4"};
constexpr Arrival APart{"10.0.0.1", Sent::kPartOfFrame};
constexpr Arrival AWhole{"10.0.0.1", Sent::kWholeFrame};

// clang-format off
const AdmissionCase kCases[] = {
    {"a host churning fresh connections beyond its share gives up its own, oldest first",
     3, 16, {B, A, A, A, A, A, A, A, B}, {1, 2, 3, 4}, {}},
    {"a full table: the host over its part of it makes room for a newcomer from another",
     4, 8, {A, B, A, C, A, B, A, C, D}, {0}, {}},
    {"a full table: a newcomer whose host holds as many as any makes room among its own",
     4, 8, {A, B, A, B, A, B, C, C, A}, {0}, {}},
    {"a host under its share loses nothing to another host's arrivals",
     4, 6, {A, A, B, B, B, B, B, B, C, B}, {2, 3, 4, 5}, {}},
    {"a connection holding part of its frame is kept before a silent one",
     3, 16, {APart, A, A, A, A}, {1, 2}, {}},
    {"a host whose waiting connections all hold part of a frame has its newcomer refused",
     2, 16, {APart, APart, A, B}, {2}, {}},
    {"a whole frame waiting is handed on, and nothing is given up for it",
     2, 16, {AWhole, A, A}, {}, {0}},
};
// clang-format on

// A started waiter whose connections' other ends the test holds, recording
// what the waiter hands on.
class Waiter
{
public:
    Waiter() { EXPECT_TRUE(m_waiter.Start(4000)); }
    ~Waiter()
    {
        m_waiter.Stop();
        for (int fd : m_peers)
            close(fd);
    }

    // A new connection that has sent `sent`, admitted under the limits. The
    // arrival's index travels as its port.
    void Arrive(const Arrival& arrival, size_t perHost, size_t total)
    {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        const uint8_t frame[] = {0xEE, 0, 3, 0, 0xEE, 0, 3, 0, 0};
        const ssize_t sent = arrival.sent == Sent::kWholeFrame    ? sizeof frame
                             : arrival.sent == Sent::kPartOfFrame ? 3
                                                                  : 0;
        ASSERT_EQ(write(fds[1], frame, static_cast<size_t>(sent)), sent);
        m_peers.push_back(fds[1]);
        PacketSocket* connection = SOCKET_Create();
        SOCKET_Attach(connection, fds[0]);
        m_waiter.Admit(connection, arrival.host, static_cast<uint16_t>(m_peers.size() - 1), perHost, total);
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
    // Ends the connections of arrivals [0, count) from the far side.
    void HangUp(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            shutdown(m_peers[i], SHUT_WR);
    }

private:
    ManualClock m_clock;
    std::mutex m_lock;
    std::vector<std::pair<size_t, bool>> m_handed;
    std::vector<int> m_peers;
    LoginWaiter m_waiter{m_clock,
                         [this](PacketSocket* connection, const char*, uint16_t port, bool timedOut) {
                             {
                                 std::lock_guard<std::mutex> lock(m_lock);
                                 m_handed.emplace_back(port, timedOut);
                             }
                             SOCKET_Destroy(connection);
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
        Waiter waiter;
        for (const Arrival& arrival : c.arrivals)
            waiter.Arrive(arrival, c.perHost, c.total);
        // A whole frame may be handed on by the waiter's own thread first.
        EXPECT_TRUE(WaitUntil([&] { return waiter.Handed(false).size() >= c.handedOn.size(); }, 5s));
        EXPECT_EQ(waiter.Handed(true), c.givenUp);
        EXPECT_EQ(waiter.Handed(false), c.handedOn);
        EXPECT_EQ(waiter.Pending(), c.arrivals.size() - c.givenUp.size() - c.handedOn.size());
    }
}

// One WARN line when a host first goes over its share, and one with the count
// once the last of its waiting connections has left; nothing per connection.
TEST_F(LoginWaiterTest, AnEpisodeOverTheShareIsLoggedOnceAtEachEnd)
{
    Waiter waiter;
    for (int i = 0; i < 2 + 40; ++i)
        waiter.Arrive(A, 2, 16);
    waiter.Arrive(B, 2, 16);
    ASSERT_EQ(waiter.Handed(true).size(), 40u);
    std::string log = Log();
    EXPECT_EQ(log.find("gave up"), std::string::npos) << "still going on: " << log;
    const std::string opened =
        "WARN  MCU: LoginWaiter::Admit host over its share of the waiting logins, giving up "
        "connections, host: 10.0.0.1.\r\n";
    EXPECT_NE(log.find(opened), std::string::npos) << log;

    // Its peers go away: their ends are read, and its last connection leaves.
    waiter.HangUp(2 + 40);
    const std::string ended =
        "WARN  MCU: LoginWaiter::Admit host over its share of the waiting logins: gave up 40 "
        "connections, host: 10.0.0.1.\r\n";
    EXPECT_TRUE(WaitUntil([&] { return Log().find(ended) != std::string::npos; }, 5s)) << Log();
    log = Log();
    EXPECT_EQ(log.find("WARN", log.find(ended) + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("10.0.0.2"), std::string::npos) << "a host within its share is not named";
    EXPECT_EQ(log.find(opened, log.find(opened) + 1), std::string::npos);
}
} // namespace
