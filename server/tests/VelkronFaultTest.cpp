// The real server program while its allocations and thread creations fail now
// and then under a busy crowd: a shim preloaded into it (FaultShim.c) fails
// about one in 1,000 of them for a minute, while a hundred participants in ten
// conferences chat, ask for videos and stop them, take and leave the floor,
// kick each other, log out, drop and come back. A failure may cost one piece
// of work (a command, a video, a participant's connection, a log line), never
// the server; once the window is over it serves as before and, once all have
// left, holds what it held before them.
//
// The seeds run are those of VELKRON_FAULT_SEEDS (a comma-separated list; 1,
// 2 and 3 by default, CI's share), three at a time side by side, the window's
// length VELKRON_FAULT_WINDOW_MS (60 s by default): scripts/fault-soak.sh runs more.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Desk.h"
#include "LoopbackUtil.h"
#include "MediaPeer.h"
#include "Swarm.h"
#include "TestClient.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kPeople = 100;
constexpr int kPerConference = 10;
constexpr uint32_t kFirstConf = 8000;
constexpr uint64_t kOneIn = 1000;
constexpr uint16_t kCmdChat = 2088;
constexpr uint16_t kCmdKick = 2055;
constexpr uint16_t kCmdStopSpeak = 2064;
// About twenty actions a second.
constexpr auto kActionEvery = 50ms;

uint32_t ConferenceOf(int n)
{
    return kFirstConf + static_cast<uint32_t>(n / kPerConference);
}

std::vector<uint64_t> Seeds()
{
    std::vector<uint64_t> seeds;
    const char* text = getenv("VELKRON_FAULT_SEEDS");
    std::istringstream list(text && *text ? text : "1,2,3");
    for (std::string seed; std::getline(list, seed, ',');)
        seeds.push_back(std::stoull(seed));
    return seeds;
}

int WindowMs()
{
    const char* text = getenv("VELKRON_FAULT_WINDOW_MS");
    return text && *text ? std::stoi(text) : 60000;
}

// The descriptors and threads the process holds, read from /proc.
struct Holdings
{
    int descriptors = 0;
    int threads = 0;
};

Holdings HoldingsOf(pid_t pid)
{
    Holdings held;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(proc / "fd", ec);
         it != std::filesystem::directory_iterator(); ++it)
        ++held.descriptors;
    for (auto it = std::filesystem::directory_iterator(proc / "task", ec);
         it != std::filesystem::directory_iterator(); ++it)
        ++held.threads;
    return held;
}

bool Running(Velkron& server)
{
    return server.WaitExit(0ms) == -1;
}

std::vector<uint8_t> ChatBody(uint32_t from)
{
    std::vector<uint8_t> payload = U32s({0, 0, 0x00FF8000, 5});
    payload.insert(payload.end(), {'h', 'e', 'l', 'l', 'o'});
    return Command(kCmdChat, from, payload);
}

// The crowd's actions, drawn from the seed: one piece of work each.
class Workload
{
public:
    Workload(Swarm& swarm, uint64_t seed)
        : m_swarm(swarm), m_random(static_cast<std::mt19937::result_type>(seed))
    {}

    // One action of a member drawn at random; a member that is out comes back.
    void Act()
    {
        const int n = Draw(kPeople);
        const auto [id, in, out] = m_swarm.With(n, [](const Swarm::Member& m) {
            return std::tuple{m.id, m.admitted && m.fd >= 0,
                              m.fd < 0 || m.ended || (m.answered && !m.admitted)};
        });
        if (out) {
            m_swarm.Leave(n, 1, Swarm::Leaving::kClose);
            m_swarm.Connect(n, 1, ConferenceOf);
            return;
        }
        if (!in)
            return;
        const int first = n / kPerConference * kPerConference;
        const uint32_t other = IdOf(first + Draw(kPerConference));
        switch (Draw(12)) {
        case 0:
        case 1:
        case 2:
            m_swarm.Send(n, {ChatBody(id)});
            break;
        case 3:
            m_swarm.Send(n, {Command(kCmdAvInfo, id, {1, 1, 1, 0})});
            break;
        case 4:
        case 5:
            m_swarm.Send(n, {Command(kCmdRequestVideo, id, U32s({other}))});
            break;
        case 6:
            m_swarm.Send(n, {Command(kCmdStopVideo, id, U32s({other, 0}))});
            break;
        case 7:
            m_swarm.Send(n, {Command(kCmdRequestSpeak, id, {})});
            break;
        case 8:
            m_swarm.Send(n, {Command(kCmdStopSpeak, id, {})});
            break;
        case 9:
            // Without a ban: the kicked one comes back at its next turn.
            m_swarm.Send(n, {Command(kCmdKick, id, U32s({other, 0}))});
            break;
        case 10:
            m_swarm.Leave(n, 1, Swarm::Leaving::kClose, [](int) { return true; });
            break;
        default:
            m_swarm.Leave(n, 1, Swarm::Leaving::kReset);
            break;
        }
    }

private:
    int Draw(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }
    uint32_t IdOf(int n)
    {
        return m_swarm.With(n, [](const Swarm::Member& m) { return m.id; });
    }

    Swarm& m_swarm;
    std::mt19937 m_random;
};

// Two newcomers of conference `conf` after the window: both admitted, a chat
// of one reaching the other within 1 s, and the one's video granted to the other.
void NewcomersServed(uint16_t port, uint32_t conf, int index, std::vector<Desk>& desks)
{
    SCOPED_TRACE("conference " + std::to_string(conf));
    Desk source = Desk::LogIn(port, "127.0.200." + std::to_string(1 + 2 * index), conf, "source", 10000);
    Desk viewer = Desk::LogIn(port, "127.0.200." + std::to_string(2 + 2 * index), conf, "viewer", 10000);
    ASSERT_TRUE(source.Admitted()) << "answer " << source.answer;
    ASSERT_TRUE(viewer.Admitted()) << "answer " << viewer.answer;
    EXPECT_TRUE(source.ChatReaches(viewer, 1000)) << "a chat within 1 s";
    source.client->SendBody(Command(kCmdAvInfo, source.id, {1, 1, 1, 0}));
    // The source's devices reach the server on its own connection: ask until they are known.
    int result = -1;
    WaitUntil(
        [&] {
            viewer.client->SendBody(Command(kCmdRequestVideo, viewer.id, U32s({source.id})));
            for (auto packet = viewer.client->Recv(2000); packet; packet = viewer.client->Recv(2000))
                if (Get16(*packet, 0) == kCmdStartRecvVideo && packet->size() == 28) {
                    result = (*packet)[16];
                    break;
                }
            return result != 1;
        },
        10000);
    EXPECT_EQ(result, 0) << "a video is granted";
    desks.push_back(std::move(source));
    desks.push_back(std::move(viewer));
}

// Seeds run side by side, each on a velkron, a crowd and ports of its own: a
// window's minute is spent once for them all, and each crowd stays light.
constexpr size_t kSideBySide = 3;

// One seed's minute of faults and what the server serves after it.
void RunSeed(uint64_t seed)
{
    SCOPED_TRACE("seed " + std::to_string(seed));
    Velkron server;
    std::filesystem::copy_file(FAULT_SHIM, server.Folder() / "fault_shim.so");
    server.AddEnvironment("LD_PRELOAD=" + (server.Folder() / "fault_shim.so").string());
    server.AddEnvironment("FAULT_SHIM_ONE_IN=" + std::to_string(kOneIn));
    server.AddEnvironment("FAULT_SHIM_SEED=" + std::to_string(seed));
    server.AddEnvironment("FAULT_SHIM_WINDOW_MS=" + std::to_string(WindowMs()));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    const Holdings before = HoldingsOf(server.Pid());

    Swarm swarm(server.tcpPort, kPeople);
    swarm.Connect(0, kPeople, ConferenceOf);
    ASSERT_TRUE(WaitUntil([&] { return swarm.Admitted(0, kPeople) == kPeople; }, 60000))
        << swarm.Admitted(0, kPeople) << " admitted";
    for (int n = 0; n < kPeople; ++n)
        swarm.Send(n, {Command(kCmdAvInfo, swarm.With(n, [](const Swarm::Member& m) { return m.id; }),
                               {1, 1, 1, 0})});

    Workload workload(swarm, seed);
    ASSERT_EQ(kill(server.Pid(), SIGUSR1), 0);
    const auto windowEnd = SteadyClock::now() + std::chrono::milliseconds(WindowMs());
    for (auto next = SteadyClock::now(); next < windowEnd && Running(server); next += kActionEvery) {
        std::this_thread::sleep_until(next);
        workload.Act();
    }
    // The shim's clock began the window a moment after the test's.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(Running(server)) << "the server ended during the window\n" << server.Console();

    std::vector<Desk> desks;
    for (int conf = 0; conf < kPeople / kPerConference; ++conf)
        NewcomersServed(server.tcpPort, kFirstConf + static_cast<uint32_t>(conf), conf, desks);

    swarm.Leave(0, kPeople, Swarm::Leaving::kClose);
    desks.clear();
    // Channels that were asked for and never watched close 10 s after the request.
    Holdings now;
    EXPECT_TRUE(WaitUntil(
        [&] {
            now = HoldingsOf(server.Pid());
            return now.descriptors <= before.descriptors + 4 && now.threads <= before.threads + 4;
        },
        30000))
        << "once all have left: " << now.descriptors << " descriptors and " << now.threads
        << " threads, before the crowd " << before.descriptors << " and " << before.threads;
    ASSERT_TRUE(Running(server)) << server.Console();
    EXPECT_EQ(server.Terminate(60s), 0);
    const std::string console = server.Console();
    EXPECT_NE(console.find("fault shim: failed "), std::string::npos) << console;
    EXPECT_EQ(console.find("fault shim: failed 0 calls"), std::string::npos) << "faults were met";
}
} // namespace

TEST(VelkronFaultTest, OneInAThousandAllocationsAndThreadsFailingForAMinuteNeverEndTheServer)
{
    const std::vector<uint64_t> seeds = Seeds();
    const rlim_t hard = Swarm::RaiseOwnLimit();
    const rlim_t needed = std::min(seeds.size(), kSideBySide) * (4 * kPeople + 200);
    if (hard < needed)
        GTEST_SKIP() << "the hard descriptor limit here is " << hard << ", below " << needed;
    for (size_t first = 0; first < seeds.size(); first += kSideBySide) {
        std::vector<std::thread> runs;
        for (size_t i = first; i < std::min(seeds.size(), first + kSideBySide); ++i)
            runs.emplace_back(RunSeed, seeds[i]);
        for (std::thread& run : runs)
            run.join();
    }
}
