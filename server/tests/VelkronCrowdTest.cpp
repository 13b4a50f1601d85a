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
#include "Swarm.h"
#include "TempDir.h"
#include "TestClient.h"
#include "TextCount.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr uint16_t kCmdChat = 2088;
constexpr uint16_t kCmdChatMsg = 6245;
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

int64_t MsSince(SteadyClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

// A participant outside the crowd, from a host of its own.
struct Desk
{
    std::unique_ptr<TestClient> client;
    uint32_t id = 0;
    // The login's answer code, -1 when none came within the limit.
    int answer = -1;
    // From connect to the answer.
    int64_t ms = 0;
};

Desk LogIn(uint16_t port, const std::string& host, uint32_t conf, const std::string& name, int limitMs)
{
    const auto start = SteadyClock::now();
    Desk desk{std::make_unique<TestClient>(port, host.c_str())};
    if (!desk.client->Connected() || !desk.client->SendBody(LoginBody(conf, name, "pw")))
        return desk;
    const auto reply = desk.client->Recv(limitMs);
    desk.ms = MsSince(start);
    if (!reply || reply->size() < 2)
        return desk;
    desk.answer = Get16(*reply, 0);
    if (desk.answer == 0 && reply->size() < 86)
        desk.answer = -1;
    else if (desk.answer == 0)
        desk.id = Get32(*reply, 10);
    return desk;
}

// True when `to` receives a chat of `from` within `limitMs`, reading past the rest.
bool ChatArrives(Desk& from, Desk& to, int limitMs)
{
    std::vector<uint8_t> payload = U32s({0, 0, 0x00FF8000, 5});
    payload.insert(payload.end(), {'h', 'e', 'l', 'l', 'o'});
    from.client->SendBody(Command(kCmdChat, from.id, payload));
    const auto giveUp = SteadyClock::now() + std::chrono::milliseconds(limitMs);
    while (SteadyClock::now() < giveUp) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - SteadyClock::now());
        const auto packet = to.client->Recv(static_cast<int>(std::max<int64_t>(1, left.count())));
        if (packet && packet->size() >= 2 && Get16(*packet, 0) == kCmdChatMsg)
            return true;
    }
    return false;
}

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
        chat.push_back(LogIn(server.tcpPort, "127.0.250." + std::to_string(1 + i), 1,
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
            newcomers[i] = LogIn(server.tcpPort, "127.0.251." + std::to_string(1 + i),
                                 100 + static_cast<uint32_t>(i), "newcomer", 5000);
        }
    });
    std::vector<bool> chats;
    for (auto at = 0s; at < 60s; at += 5s) {
        std::this_thread::sleep_until(start + at);
        chats.push_back(ChatArrives(chat[0], chat[1], 1000));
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
