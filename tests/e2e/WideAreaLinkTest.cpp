// Commands between participants of the real server program over a link with
// 100 ms of delay each way, the clients on the command library and login of
// the programs: what a branch office behind a WAN sees.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandHeader.h"
#include "DelayedLink.h"
#include "Fakes.h"
#include "INetSocket.h"
#include "ParticipantLogin.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr Ms kOneWay = 100ms;
// A chat from one participant to another crosses the link twice; the rest is
// the margin for the programs themselves on a busy machine.
constexpr Ms kChatBound = 260ms;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "wide_area_link_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the command library's events (this thread attached the sockets) until `done`.
template <class Done> bool Pump(Done done, Ms limit = 10s)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// When each chat reached this participant's listener.
class ChatArrivals final : public INetSocketListener
{
public:
    int OnCommand(const uint8_t* data, int size) override
    {
        if (size >= 2 && (data[0] | data[1] << 8) == CMD_CHAT_MSG)
            times.push_back(Clock::now());
        return 0;
    }
    void OnError(int, int) override {}
    void OnClose() override {}

    std::vector<Clock::time_point> times;
};

// One participant as the programs log in, to the server across the link.
struct Participant
{
    int Chat(const std::string& text)
    {
        return login.commands.SendChat(0, 0, reinterpret_cast<const uint8_t*>(text.data()),
                                       uint32_t(text.size()));
    }

    CallLog calls;
    FakeAv av{calls};
    ParticipantLogin login{av, {DelayedLink::kAddress[DelayedLink::kFar], "", 10}};
};

std::string List(const std::vector<Ms>& times)
{
    std::ostringstream out;
    for (Ms t : times)
        out << t.count() << " ms ";
    return out.str();
}

class WideAreaLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        if (!m_link.Error().empty())
            GTEST_SKIP() << m_link.Error();
        // Started from this thread, which outlives it: velkron ends with the
        // thread that started it.
        bool started = false;
        {
            DelayedLink::Inside far(m_link, DelayedLink::kFar);
            ASSERT_TRUE(far.entered);
            started = m_server.Start();
        }
        ASSERT_TRUE(started);
        ASSERT_TRUE(m_server.WaitStarted()) << m_server.Console();
    }
    void TearDown() override { m_bobHears->Release(); }

    DelayedLink m_link{kOneWay};
    Velkron m_server{"pw", DelayedLink::kAddress[DelayedLink::kFar]};
    ChatArrivals* m_bobHears = new ChatArrivals;
};

// Each measure is the best of a few trials, taken from the send to the
// receiver's listener: a busy machine can only make a trial slower, while a
// frame held for an acknowledgement costs every trial a whole round trip
// (another 200 ms).
TEST_F(WideAreaLinkTest, ChatsArriveAfterTheLinksDelayAloneAndNoFrameHeadTravelsAlone)
{
    DelayedLink::Inside near(m_link, DelayedLink::kNear);
    ASSERT_TRUE(near.entered);
    Participant alice, bob;
    ASSERT_TRUE(alice.login.Join(m_server.tcpPort, "alice", nullptr));
    ASSERT_TRUE(bob.login.Join(m_server.tcpPort, "bob", m_bobHears));
    std::vector<Clock::time_point>& heard = m_bobHears->times;

    std::vector<Ms> single;
    for (int trial = 0; trial < 5; ++trial) {
        // Chats some time apart, as people type them: the link is quiet before each.
        std::this_thread::sleep_for(3 * kOneWay);
        const size_t before = heard.size();
        const auto sent = Clock::now();
        ASSERT_EQ(alice.Chat("hello " + std::to_string(trial)), 1);
        ASSERT_TRUE(Pump([&] { return heard.size() > before; }));
        single.push_back(std::chrono::duration_cast<Ms>(heard.back() - sent));
    }
    EXPECT_LT(*std::min_element(single.begin(), single.end()), kChatBound) << List(single);

    std::vector<Ms> bursts;
    for (int trial = 0; trial < 3; ++trial) {
        std::this_thread::sleep_for(3 * kOneWay);
        const size_t before = heard.size();
        const auto sent = Clock::now();
        for (int line = 0; line < 6; ++line)
            ASSERT_EQ(alice.Chat("line " + std::to_string(line)), 1);
        ASSERT_TRUE(Pump([&] { return heard.size() >= before + 6; }));
        EXPECT_EQ(heard.size(), before + 6);
        bursts.push_back(std::chrono::duration_cast<Ms>(heard.back() - sent));
    }
    EXPECT_LT(*std::min_element(bursts.begin(), bursts.end()), kChatBound) << List(bursts);

    // Read from the packets themselves: every frame's head left in the same
    // segment as its body, the login answers and chats of the server as well
    // as the clients' logins and commands.
    size_t withData = 0;
    std::vector<std::string> loneHeads;
    for (const DelayedLink::Segment& s : m_link.Segments()) {
        withData += !s.payload.empty();
        if (s.payload.size() == 6 && s.payload[0] == 0xEE && s.payload[4] == 0xEE)
            loneHeads.push_back(std::to_string(s.sourcePort) + " > " + std::to_string(s.destinationPort));
    }
    EXPECT_GT(withData, 0u) << "the link carried the conference";
    EXPECT_TRUE(loneHeads.empty()) << loneHeads.size() << " frame heads alone in a segment, the first "
                                   << loneHeads.front() << " (the server's port is " << m_server.tcpPort
                                   << ")";
}
} // namespace
