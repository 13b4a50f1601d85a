// The real server program beside a crowd of hosts that each hold connections
// to the command port and never log in (silent, or stopping after part of a
// login frame), each renewed as soon as velkron closes it: a misbehaving
// client installed on a company's desks, or a scan; also larger than the
// descriptors velkron may hold. Meanwhile honest newcomers, who send their
// logins as their connections are made, get in as on a quiet server, so do
// the desks of an office whose client sends its login a moment later, the
// participants already in chat on and see each other's video, and the log
// stays short.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Desk.h"
#include "LoopbackUtil.h"
#include "MediaPeer.h"
#include "ReconnectFlood.h"
#include "Swarm.h"
#include "TempDir.h"
#include "TestClient.h"
#include "TextCount.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr uint16_t kLoginNoData = 4096;

struct CrowdCase
{
    const char* name;
    int hosts;
    // Bytes of a login frame each connection of the crowd sends once made.
    size_t opening;
    // Connections each host of the crowd holds.
    int perHost = 1;
    // velkron's descriptor limit; 0 for the hard limit here.
    rlim_t descriptors = 0;
};

// Names a case in the test's messages.
void PrintTo(const CrowdCase& c, std::ostream* out)
{
    *out << c.name;
}

const CrowdCase kCases[] = {
    {"OneThousandSilentHosts", 1000, 0},
    {"ThreeThousandSilentHosts", 3000, 0},
    {"OneThousandHostsSendingPartOfALogin", 1000, 20},
    // More connections than velkron may hold descriptors.
    {"FiveThousandSilentHostsAtFourThousandDescriptors", 5000, 0, 1, 4096},
    {"HostsHoldingThirtyTwoEachAtFourThousandDescriptors", 128, 0, 32, 4096},
};

std::string LogOf(const Velkron& server)
{
    std::string all;
    for (const std::string& file : server.LogFiles())
        all += ReadAll(file);
    return all;
}

// The descriptors process `pid` holds open.
int OpenDescriptors(pid_t pid)
{
    std::error_code ec;
    const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
    return ec ? -1 : static_cast<int>(std::distance(fds, std::filesystem::directory_iterator()));
}

// What velkron's console and log have said since a moment, by their sizes then.
struct Said
{
    size_t console = 0;
    size_t log = 0;

    static Said Now(const Velkron& server) { return {server.Console().size(), LogOf(server).size()}; }
    std::string Since(const Velkron& server) const
    {
        return server.Console().substr(console) + LogOf(server).substr(log);
    }
};

// The answer to `viewer`'s request for `sourceId`'s video: its result, or -1
// when none comes within `limitMs`.
int VideoAnswer(MediaPeer& viewer, uint32_t sourceId, int limitMs)
{
    viewer.Send(kCmdRequestVideo, U32s({sourceId}));
    const std::vector<uint8_t> answer = viewer.Expect(kCmdStartRecvVideo, limitMs);
    return answer.size() == 28 ? answer[16] : -1;
}

class VelkronCrowdTest : public ::testing::TestWithParam<CrowdCase>
{
};
} // namespace

// For a minute: twenty newcomers, one every 2 s, are each admitted within
// 2 s, none answered "no data"; a chat between two participants already in,
// every 5 s, arrives within 1 s; and velkron's log and console grow by at most
// 200 lines, besides naming each host of the crowd at most once as over its
// share of the waiting logins (on console and log). Then a viewer's request
// for a video is granted.
TEST_P(VelkronCrowdTest, NewcomersGetInAndChatsGoOn)
{
    const CrowdCase& c = GetParam();
    const int connections = c.hosts * c.perHost;
    // The crowd's connections count against this process's limit, and
    // against velkron's where both share the hard one.
    const rlim_t needed = static_cast<rlim_t>((c.descriptors ? 1 : 2) * connections + 1000);
    const rlim_t hard = Swarm::RaiseOwnLimit();
    if (hard < needed || hard < c.descriptors)
        GTEST_SKIP() << "the hard descriptor limit here is " << hard << ", below " << needed;
    Velkron server;
    const rlim_t limit = c.descriptors ? c.descriptors : hard;
    server.LimitDescriptors(limit, limit);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    std::vector<Desk> chat;
    for (int i = 0; i < 2; ++i) {
        chat.push_back(Desk::LogIn(server.tcpPort, "127.0.250." + std::to_string(1 + i), 1,
                             "chat" + std::to_string(i), 10000));
        ASSERT_EQ(chat.back().answer, 0) << "chat participant " << i;
    }
    ASSERT_TRUE(chat[1].client->Recv(10000)) << "the second's login notice to the first";
    MediaPeer source = MediaPeer::Join(server.tcpPort, 2, "source", "pw");
    MediaPeer viewer = MediaPeer::Join(server.tcpPort, 2, "viewer", "pw");
    ASSERT_TRUE(source.tcp && viewer.tcp);
    // The source has a camera; its devices reach the server on its own
    // connection: asked until they are known, then the video stopped again.
    source.Send(kCmdAvInfo, {1, 1, 1, 0});
    int first = -1;
    ASSERT_TRUE(WaitUntil([&] { return (first = VideoAnswer(viewer, source.id, 5000)) != 1; }, 10s));
    ASSERT_EQ(first, 0) << "the video before the crowd";
    viewer.Send(kCmdStopVideo, U32s({source.id, 0}));
    ASSERT_FALSE(source.Expect(kCmdStopSendVideo).empty());

    const std::vector<uint8_t> login = Frame(LoginBody(2, "crowd", "pw"));
    ReconnectFlood crowd(
        server.tcpPort, [&](size_t n) { return Swarm::HostOf(static_cast<int>(n) / c.perHost); },
        static_cast<size_t>(connections), std::vector<uint8_t>(login.begin(), login.begin() + c.opening));
    // Every connection made; a crowd larger than velkron may hold is renewing
    // those given up meanwhile.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return crowd.Connects() >= connections &&
                   (crowd.Holding() == connections || (c.descriptors && crowd.NoDataAnswers() > 0));
        },
        60s))
        << crowd.Holding() << " of " << connections << " connections made";

    const Said before = Said::Now(server);
    const auto start = SteadyClock::now();
    std::vector<Desk> newcomers(20);
    std::thread arrivals([&] {
        for (size_t i = 0; i < newcomers.size(); ++i) {
            std::this_thread::sleep_until(start + i * 2s);
            newcomers[i] = Desk::LogIn(server.tcpPort, "127.0.251." + std::to_string(1 + i),
                                 100 + static_cast<uint32_t>(i), "newcomer", 5000);
        }
    });
    std::vector<bool> chats;
    for (auto at = 0s; at < 60s; at += 5s) {
        std::this_thread::sleep_until(start + at);
        chats.push_back(chat[0].ChatReaches(chat[1], 1000));
        // All stay present as their clients would.
        for (Desk& desk : chat)
            desk.client->SendBody(EncodeKeepAlive());
        for (MediaPeer* peer : {&source, &viewer})
            peer->tcp->SendBody(EncodeKeepAlive());
        chat[0].client->DrainAvailable();
    }
    arrivals.join();
    std::this_thread::sleep_until(start + 60s);
    const std::string said = before.Since(server);
    const int descriptors = OpenDescriptors(server.Pid());
    const int video = VideoAnswer(viewer, source.id, 5000);
    const bool lastChat = chat[0].ChatReaches(chat[1], 1000);
    crowd.Stop();

    int64_t worst = 0;
    for (size_t i = 0; i < newcomers.size(); ++i) {
        EXPECT_NE(newcomers[i].answer, kLoginNoData) << "newcomer " << i << " answered no data";
        EXPECT_EQ(newcomers[i].answer, 0) << "newcomer " << i;
        EXPECT_LT(newcomers[i].ms, 2000) << "newcomer " << i;
        worst = std::max(worst, newcomers[i].ms);
    }
    for (size_t i = 0; i < chats.size(); ++i)
        EXPECT_TRUE(chats[i]) << "chat " << i << " arrived within 1 s";
    EXPECT_EQ(video, 0) << "the viewer's request for a video";
    EXPECT_TRUE(lastChat) << "the chat after the minute arrived within 1 s";
    // The hosts named over their share, each on console and log.
    std::map<std::string, size_t> overShare;
    const std::string named = "host over its share of the waiting logins, giving up connections, host: ";
    for (size_t at = said.find(named); at != std::string::npos; at = said.find(named, at + 1)) {
        const size_t from = at + named.size();
        ++overShare[said.substr(from, said.find(".\r", from) - from)];
    }
    size_t lines = Count(said, "\n");
    for (const auto& [host, times] : overShare) {
        EXPECT_LE(times, 2u) << host << " named over its share again";
        lines -= times;
    }
    EXPECT_LE(lines, 200u) << said.substr(0, 4000);
    ::testing::Test::RecordProperty("worst_newcomer_ms", static_cast<int>(worst));
    ::testing::Test::RecordProperty("crowd_connects", static_cast<int>(crowd.Connects()));
    ::testing::Test::RecordProperty("crowd_no_data", static_cast<int>(crowd.NoDataAnswers()));
    ::testing::Test::RecordProperty("log_lines", static_cast<int>(lines));
    ::testing::Test::RecordProperty("velkron_descriptors", descriptors);
    EXPECT_EQ(server.Terminate(60s), 0);
}

INSTANTIATE_TEST_SUITE_P(Crowds, VelkronCrowdTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) { return info.param.name; });

// 300 hosts each holding one silent connection take every waiting place. The
// desks of two offices, one of two and one of three, connect 0.2 s apart and
// send their logins 0.3 s after connecting, as a client that first reads its
// settings does: while a desk waits, its host holds as many waiting
// connections as each host of the crowd, and no desk is given up for that.
TEST(VelkronOfficeTest, DesksBesideACrowdOfOneConnectionEachAllGetIn)
{
    constexpr int kCrowd = 300;
    const rlim_t hard = Swarm::RaiseOwnLimit();
    if (hard < 2 * kCrowd + 1000)
        GTEST_SKIP() << "the hard descriptor limit here is " << hard;
    Velkron server;
    server.LimitDescriptors(hard, hard);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    ReconnectFlood crowd(
        server.tcpPort, [](size_t n) { return Swarm::HostOf(static_cast<int>(n)); }, kCrowd);
    // Until the first places have run out and the crowd renews them.
    ASSERT_TRUE(WaitUntil([&] { return crowd.Holding() == kCrowd && crowd.NoDataAnswers() > 0; }, 60s))
        << crowd.Holding() << " of " << kCrowd << " connections made";

    struct Office
    {
        std::string host;
        int desks;
    };
    // Three rounds of both offices, each office a host of its own.
    std::vector<Office> offices;
    for (int round = 0; round < 3; ++round) {
        offices.push_back({"127.0.252." + std::to_string(1 + 2 * round), 2});
        offices.push_back({"127.0.252." + std::to_string(2 + 2 * round), 3});
    }
    for (size_t o = 0; o < offices.size(); o += 2) {
        std::vector<std::pair<std::string, Desk>> desks;
        for (size_t k = o; k < o + 2; ++k)
            for (int d = 0; d < offices[k].desks; ++d)
                desks.emplace_back(offices[k].host + " desk " + std::to_string(d), Desk{});
        std::vector<std::thread> threads;
        const auto start = SteadyClock::now();
        size_t slot = 0;
        for (size_t k = o; k < o + 2; ++k)
            for (int d = 0; d < offices[k].desks; ++d, ++slot)
                threads.emplace_back([&, k, d, slot] {
                    std::this_thread::sleep_until(start + d * 200ms);
                    desks[slot].second =
                        Desk::LogIn(server.tcpPort, offices[k].host, 300 + static_cast<uint32_t>(k),
                                    "desk" + std::to_string(d), 5000, 300);
                });
        for (std::thread& t : threads)
            t.join();
        for (const auto& [name, desk] : desks) {
            EXPECT_NE(desk.answer, kLoginNoData) << name << " answered no data";
            EXPECT_EQ(desk.answer, 0) << name;
            EXPECT_LT(desk.ms, 2000) << name;
        }
    }
    crowd.Stop();
    EXPECT_EQ(server.Terminate(60s), 0);
}
