// The real server program when thousands come and go together, as a company's
// desks do when a switch, a VPN gateway or a Wi-Fi controller restarts: every
// participant behind it drops at the same moment and all come back at once;
// when the chairs of hundreds of conferences kick their participants out at
// once; and when the server is stopped with thousands in.
// Participants are ten to a conference, each from a loopback host of its own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackUtil.h"
#include "Desk.h"
#include "Swarm.h"
#include "TestClient.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kPeople = 5000;
constexpr int kPerConference = 10;
constexpr uint32_t kFirstConf = 5000;
// The kick scenario: 200 conferences, whose first participant kicks the other nine.
constexpr int kKickCrowd = 2000;

uint32_t ConferenceOf(int n)
{
    return kFirstConf + static_cast<uint32_t>(n / kPerConference);
}

// The sockets and threads the process holds, read from /proc.
struct Holdings
{
    int sockets = 0;
    int threads = 0;
    bool operator==(const Holdings&) const = default;
};

Holdings HoldingsOf(pid_t pid)
{
    Holdings held;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(proc / "fd", ec)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(entry.path(), gone).string().starts_with("socket:"))
            ++held.sockets;
    }
    held.threads = static_cast<int>(ThreadsOf(pid));
    return held;
}

std::string HoldingsText(const Holdings& h)
{
    return std::to_string(h.sockets) + " sockets, " + std::to_string(h.threads) + " threads";
}

// A server with room for the swarm and two desks that chat, started.
class VelkronDepartureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const rlim_t hard = Swarm::RaiseOwnLimit();
        if (hard < 2 * kPeople + 1000)
            GTEST_SKIP() << "the hard descriptor limit here is " << hard << ", below " << 2 * kPeople + 1000;
        m_server.LimitDescriptors(hard, hard);
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_server.WaitStarted()) << m_server.Console();
        for (int i = 0; i < 2; ++i) {
            Desk desk = Desk::LogIn(m_server.tcpPort, "127.0.250." + std::to_string(1 + i), 1,
                                    "chat" + std::to_string(i), 10000);
            ASSERT_TRUE(desk.Admitted());
            m_chat.push_back(std::move(desk));
        }
        ASSERT_TRUE(m_chat[1].client->Recv(10000)) << "the second's login notice to the first";
        m_swarm.emplace(m_server.tcpPort, kPeople);
    }

    // The first `people` of the swarm connect at once, each sending its login
    // as its connection is made: every one is admitted within 10 s.
    void Arrive(int people)
    {
        const auto start = SteadyClock::now();
        m_swarm->Connect(0, people, ConferenceOf);
        ASSERT_TRUE(WaitUntil([&] { return m_swarm->Answered(0, people) == people; }, 60000))
            << m_swarm->Answered(0, people) << " answered";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
        EXPECT_EQ(m_swarm->Admitted(0, people), people)
            << "refused with codes such as " << (m_swarm->Refusals(0, people).empty() ? 0 : m_swarm->Refusals(0, people)[0]);
        EXPECT_LT(took.count(), 10000) << "all were answered within 10 s";
        ::testing::Test::RecordProperty("login_storm_ms", static_cast<int>(took.count()));
    }

    // All of the swarm arrive; then they stay 20 s, keeping themselves
    // present, as a conference goes on.
    void ArriveTogetherAndStay()
    {
        ASSERT_NO_FATAL_FAILURE(Arrive(kPeople));
        std::this_thread::sleep_for(20s);
        for (Desk& desk : m_chat)
            desk.client->SendBody(EncodeKeepAlive());
    }

    // At each of `afters` from `since` a newcomer is admitted within 2 s and a
    // chat between the two desks arrives within 1 s.
    void OthersGoOn(SteadyClock::time_point since, std::initializer_list<std::chrono::milliseconds> afters)
    {
        for (auto after : afters) {
            std::this_thread::sleep_until(since + after);
            const auto start = SteadyClock::now();
            const Desk desk = Desk::LogIn(m_server.tcpPort, "127.0.251." + std::to_string(1 + m_newcomers), 2 + m_newcomers,
                              "late" + std::to_string(m_newcomers), 10000);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
            ++m_newcomers;
            EXPECT_TRUE(desk.Admitted()) << "a newcomer " << after.count() << " ms after";
            EXPECT_LT(took.count(), 2000) << "its login answered within 2 s, " << after.count() << " ms after";
            EXPECT_TRUE(m_chat[0].ChatReaches(m_chat[1], 1000)) << "a chat within 1 s, " << after.count() << " ms after";
        }
    }

    // SIGTERM ends the server within 5 s, with exit code 0; the time it took.
    std::chrono::milliseconds TerminateWithinFiveSeconds(Velkron& server)
    {
        const auto stop = SteadyClock::now();
        EXPECT_EQ(server.Terminate(60s), 0);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - stop);
        EXPECT_LT(took, 5s) << "SIGTERM ends the server within 5 s";
        return took;
    }

    Velkron m_server;
    std::vector<Desk> m_chat;
    std::optional<Swarm> m_swarm;
    int m_newcomers = 0;
};
} // namespace

TEST_F(VelkronDepartureTest, FiveThousandArriveTogetherAndLeaveTogetherWhileOthersGoOn)
{
    const Holdings before = HoldingsOf(m_server.Pid());
    ArriveTogetherAndStay();
    m_swarm->Leave(0, kPeople, Swarm::Leaving::kClose);
    const auto closed = SteadyClock::now();

    // During the departures a newcomer is admitted and a chat goes through.
    OthersGoOn(closed, {500ms, 2500ms});
    // Everyone who left is let go: the server holds what it held before them.
    Holdings now;
    const bool back = WaitUntil(
        [&] {
            now = HoldingsOf(m_server.Pid());
            return now == before;
        },
        static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(closed + 5s - SteadyClock::now()).count())));
    EXPECT_TRUE(back) << "5 s after the closing: " << HoldingsText(now) << ", before them "
                      << HoldingsText(before);
    TerminateWithinFiveSeconds(m_server);
}

TEST_F(VelkronDepartureTest, ATerminationJustAfterFiveThousandResetsEndsTheServerWithinFiveSeconds)
{
    ArriveTogetherAndStay();
    m_swarm->Leave(0, kPeople, Swarm::Leaving::kReset);
    std::this_thread::sleep_for(500ms);
    TerminateWithinFiveSeconds(m_server);
}

// A kick's notice goes at once and the connection ends a moment later: the
// kicks of two hundred chairs at once hold up no other conference, no
// newcomer and no kicked participant's departure.
TEST_F(VelkronDepartureTest, TwoThousandKickedTogetherAreLetGoWhileOthersGoOn)
{
    ASSERT_NO_FATAL_FAILURE(Arrive(kKickCrowd));
    m_swarm->KickAllButTheFirst(kKickCrowd, kPerConference);
    const auto kicked = SteadyClock::now();
    OthersGoOn(kicked, {500ms, 2500ms, 5000ms});

    // Each kicked participant read its notice before its connection ended,
    // and its chair was told it left.
    const auto gone = [&](int n) {
        const uint32_t id = m_swarm->With(n, [](const Swarm::Member& m) { return m.id; });
        return m_swarm->With(n, [](const Swarm::Member& m) { return m.kicked && m.ended; }) &&
               m_swarm->With(n - n % kPerConference, [&](const Swarm::Member& chair) { return chair.quits.count(id) > 0; });
    };
    int left = 0;
    const bool all = WaitUntil(
        [&] {
            left = 0;
            for (int n = 0; n < kKickCrowd; ++n)
                left += n % kPerConference != 0 && !gone(n) ? 1 : 0;
            return left == 0;
        },
        static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(kicked + 10s - SteadyClock::now()).count())));
    EXPECT_TRUE(all) << left << " of " << kKickCrowd / kPerConference * (kPerConference - 1)
                     << " kicked were not noticed, ended and announced within 10 s";
    TerminateWithinFiveSeconds(m_server);
}

// With everyone in and idle, SIGTERM still ends the server within 5 s: the
// participants' threads are told to end together and waited for after.
TEST_F(VelkronDepartureTest, ATerminationWithFiveThousandInAndIdleEndsTheServerWithinFiveSeconds)
{
    ASSERT_NO_FATAL_FAILURE(Arrive(kPeople));
    std::this_thread::sleep_for(2s);
    const auto took = TerminateWithinFiveSeconds(m_server);
    ::testing::Test::RecordProperty("stop_ms", static_cast<int>(took.count()));
}

// Nine of every ten leave, in every other conference with the logout command
// first: each one staying is told of each of its nine within 5 s.
TEST_F(VelkronDepartureTest, NineOfTenLeavingAtOnceAreEachAnnouncedToTheOneStaying)
{
    ArriveTogetherAndStay();
    const auto stays = [](int n) { return n % kPerConference == 0; };
    m_swarm->LeaveIf(
        0, kPeople, Swarm::Leaving::kClose, [&](int n) { return !stays(n); },
        [](int n) { return (n / kPerConference) % 2 == 0; });
    std::vector<uint32_t> ids(kPeople);
    for (int n = 0; n < kPeople; ++n)
        ids[static_cast<size_t>(n)] = m_swarm->With(n, [](const Swarm::Member& m) { return m.id; });
    const auto told = [&](int n) {
        return m_swarm->With(n, [&](const Swarm::Member& staying) {
            for (int other = n + 1; other < n + kPerConference; ++other)
                if (!staying.quits.count(ids[static_cast<size_t>(other)]))
                    return false;
            return true;
        });
    };
    int untold = 0;
    const bool all = WaitUntil(
        [&] {
            untold = 0;
            for (int n = 0; n < kPeople; n += kPerConference)
                untold += told(n) ? 0 : 1;
            return untold == 0;
        },
        5000);
    EXPECT_TRUE(all) << untold << " of " << kPeople / kPerConference
                     << " staying were not told of all their nine within 5 s";
    EXPECT_EQ(m_server.Terminate(60s), 0);
}
