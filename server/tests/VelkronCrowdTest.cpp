// The real server program beside a crowd of hosts that each hold one
// connection to the command port and never log in (silent, or stopping after
// part of a login frame), each renewed as soon as velkron closes it: a
// misbehaving client installed on a company's desks, or a scan. Meanwhile
// honest newcomers, who send their logins as their connections are made, get
// in as on a quiet server, the participants already in chat on, and the log
// stays short.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackUtil.h"
#include "ReconnectFlood.h"
#include "Desk.h"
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
};

size_t LinesOf(const Velkron& server)
{
    std::string all = server.Console();
    for (const std::string& file : server.LogFiles())
        all += ReadAll(file);
    return Count(all, "\n");
}

class VelkronCrowdTest : public ::testing::TestWithParam<CrowdCase>
{
};
} // namespace

// For a minute: twenty newcomers, one every 2 s, are each admitted within
// 2 s, none answered "no data"; a chat between two participants already in,
// every 5 s, arrives within 1 s; and velkron's log and console grow by at most
// 200 lines.
TEST_P(VelkronCrowdTest, NewcomersGetInAndChatsGoOn)
{
    const CrowdCase& c = GetParam();
    const rlim_t hard = Swarm::RaiseOwnLimit();
    if (hard < static_cast<rlim_t>(2 * c.hosts + 1000))
        GTEST_SKIP() << "the hard descriptor limit here is " << hard << ", below " << 2 * c.hosts + 1000;
    Velkron server;
    server.LimitDescriptors(hard, hard);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    std::vector<Desk> chat;
    for (int i = 0; i < 2; ++i) {
        chat.push_back(Desk::LogIn(server.tcpPort, "127.0.250." + std::to_string(1 + i), 1,
                             "chat" + std::to_string(i), 10000));
        ASSERT_EQ(chat.back().answer, 0) << "chat participant " << i;
    }
    ASSERT_TRUE(chat[1].client->Recv(10000)) << "the second's login notice to the first";

    const std::vector<uint8_t> login = Frame(LoginBody(2, "crowd", "pw"));
    ReconnectFlood crowd(
        server.tcpPort, [](size_t n) { return Swarm::HostOf(static_cast<int>(n)); },
        static_cast<size_t>(c.hosts), std::vector<uint8_t>(login.begin(), login.begin() + c.opening));
    ASSERT_TRUE(WaitUntil([&] { return crowd.Holding() == c.hosts; }, 60s))
        << crowd.Holding() << " of " << c.hosts << " connections made";

    const size_t linesBefore = LinesOf(server);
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
        // The two stay present as their clients would.
        for (Desk& desk : chat)
            desk.client->SendBody(EncodeKeepAlive());
        chat[0].client->DrainAvailable();
    }
    arrivals.join();
    std::this_thread::sleep_until(start + 60s);
    const size_t linesAfter = LinesOf(server);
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
    EXPECT_LE(linesAfter - linesBefore, 200u) << server.Console().substr(0, 4000);
    ::testing::Test::RecordProperty("worst_newcomer_ms", static_cast<int>(worst));
    ::testing::Test::RecordProperty("crowd_connects", static_cast<int>(crowd.Connects()));
    ::testing::Test::RecordProperty("crowd_no_data", static_cast<int>(crowd.NoDataAnswers()));
    ::testing::Test::RecordProperty("log_lines", static_cast<int>(linesAfter - linesBefore));
    EXPECT_EQ(server.Terminate(60s), 0);
}

INSTANTIATE_TEST_SUITE_P(Crowds, VelkronCrowdTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) { return info.param.name; });
