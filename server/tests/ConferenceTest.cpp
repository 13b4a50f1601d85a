// The login, the participant connections and the conference commands, driven
// over real TCP on loopback by clients built from the wire layouts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Conference.h"
#include "ConferenceLogin.h"
#include "ConferenceServer.h"
#include "ServerLogger.h"
#include "TempDir.h"
#include "TestClient.h"
#include "MeetingUser.h"
#include "TimerQueue.h"
#include "TimerRing.h"
#include "WorkPool.h"

namespace {
using namespace std::chrono_literals;

constexpr uint32_t kConf = 777;
constexpr uint16_t kConfEndReason = 32773;

enum : uint16_t
{
    kAvInfo = 2049,
    kLoginInfo = 2050,
    kDeviceInfo = 2051,
    kQuitInfo = 2052,
    kKick = 2055,
    kSetSpeak = 2056,
    kSpeakStatus = 2057,
    kRequestSpeak = 2063,
    kStopSpeak = 2064,
    kChat = 2088,
    kCameraControl = 2090,
    kRemoteCamera = 2091,
    kSelectDevice = 2105,
    kSelectDeviceNotify = 2106,
    kConfEnd = 2107,
    kSendData = 2109,
    kBroadcastData = 2110,
    kLogout = 2116,
    kStopAll = 2193,
    kSetBanner = 2194,
    kGetMcuInfo = 2211,
    kMcuInfo = 2212,
    kSetWidth = 4353,
    kWidthChange = 4354,
    kKicked = 6217,
    kChatMsg = 6245,
    kStopAllNotify = 6289,
    kBanner = 6290,
};

struct Member
{
    std::unique_ptr<TestClient> client;
    uint32_t id = 0;
    std::string name;
    std::vector<uint8_t> reply;

    std::vector<uint8_t> Next(int timeoutMs = 5000)
    {
        auto packet = client->Recv(timeoutMs);
        return packet ? *packet : std::vector<uint8_t>{};
    }
    void Send(uint16_t command, const std::vector<uint8_t>& payload = {})
    {
        client->SendBody(Command(command, id, payload));
    }
};

std::vector<uint8_t> ChatPayload(uint32_t to, const std::string& text, uint32_t colour = 0x00FF8000)
{
    std::vector<uint8_t> p = U32s({to, 0, colour, static_cast<uint32_t>(text.size())});
    p.insert(p.end(), text.begin(), text.end());
    return p;
}

// m, RollTime, FontColor, count with the NUL, the text and its NUL.
std::vector<uint8_t> BannerPayload(const std::string& text)
{
    const auto count = static_cast<uint32_t>(text.size() + 1);
    std::vector<uint8_t> p = U32s({12 + count, 3, 0x0000FF, count});
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    return p;
}

class ConferenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start());
        m_port = m_manager.BoundTcpPort();
    }

    // Logs in and reads the reply and the own login notice; every member in
    // `present` reads the newcomer's notice.
    Member Join(const std::string& name, std::vector<Member*> present = {}, uint32_t conf = kConf)
    {
        Member m;
        m.name = name;
        m.client = std::make_unique<TestClient>(m_port);
        m.client->SendBody(LoginBody(conf, name, "secret"));
        m.reply = m.Next();
        EXPECT_GE(m.reply.size(), 86u);
        if (m.reply.size() < 86)
            return m;
        EXPECT_EQ(Get16(m.reply, 0), 0);
        m.id = Get32(m.reply, 10);
        const auto own = m.Next();
        EXPECT_EQ(own.size(), 92u);
        EXPECT_EQ(Get16(own, 0), kLoginInfo);
        EXPECT_EQ(Get32(own, 16), m.id);
        for (Member* other : present) {
            const auto notice = other->Next();
            EXPECT_EQ(Get16(notice, 0), kLoginInfo);
            EXPECT_EQ(Get32(notice, 16), m.id);
            EXPECT_EQ(GetText(notice, 20, 65), name.substr(0, 64));
        }
        return m;
    }

    // The refusal a login gets, or empty when it got something else.
    std::vector<uint8_t> Refusal(const std::vector<uint8_t>& body)
    {
        TestClient client(m_port);
        client.SendBody(body);
        auto answer = client.Recv();
        EXPECT_TRUE(client.WaitClosed()) << "a refused login is closed";
        return answer ? *answer : std::vector<uint8_t>{};
    }

    // Moves the clock while the members keep their connections alive.
    void AdvanceKeepingAlive(uint32_t ms, std::vector<Member*> alive)
    {
        while (ms) {
            const uint32_t step = std::min<uint32_t>(ms, 5000);
            for (Member* m : alive)
                m->client->SendBody({0x2C, 0x08, 0, 0, 0, 0, 0, 0});
            std::this_thread::sleep_for(20ms);
            m_clock.Advance(step);
            if (TimerQueue* queue = TimerQueue::Process())
                queue->Recheck();
            std::this_thread::sleep_for(10ms);
            ms -= step;
        }
    }

    // A packet that `to` must see next: proves nothing else arrived before it.
    void Fence(Member& from, Member& to)
    {
        from.Send(kSetWidth, {0, 0, 0, 0, 1, 0, 2, 0});
        std::vector<uint8_t> payload = U32s({to.id, 0});
        Put16(payload, 4, 640);
        Put16(payload, 6, 320);
        from.Send(kSetWidth, payload);
        const auto change = to.Next();
        ASSERT_EQ(Get16(change, 0), kWidthChange) << "nothing else was to arrive first";
        EXPECT_EQ(Get16(change, 16), 640);
    }

    ManualClock m_clock;
    ConferenceServer m_server{"secret", m_clock};
    CMcuManager& m_manager = m_server.Manager();
    uint16_t m_port = 0;
};
} // namespace

TEST_F(ConferenceTest, LoginRepliesWithParticipantsAndAnnouncesTheNewcomer)
{
    Member a = Join("alice");
    ASSERT_EQ(a.reply.size(), 86u);
    EXPECT_EQ(a.reply[2], 0) << "free floor";
    EXPECT_EQ(Get32(a.reply, 6), kConf);
    EXPECT_EQ(a.id, 10000u);
    EXPECT_EQ(a.reply[14], 1);
    EXPECT_EQ(Get16(a.reply, 16), m_manager.BoundAudioPort());
    EXPECT_EQ(Get16(a.reply, 18), m_manager.BoundAudioPort());
    EXPECT_EQ(Get32(a.reply, 82), 10000u);

    Member b = Join("bob", {&a});
    EXPECT_EQ(b.id, 10002u);
    ASSERT_EQ(b.reply.size(), 86u + 84u);
    EXPECT_EQ(Get32(b.reply, 86), a.id);
    EXPECT_EQ(GetText(b.reply, 90, 65), "alice");
    EXPECT_EQ(b.reply[86 + 69], 1);

    // Sequence numbers count per recipient from 0: alice had her own notice (0), then bob's (1).
    a.Send(kGetMcuInfo, U32s({0xABCD}));
    const auto info = a.Next();
    ASSERT_EQ(info.size(), 24u);
    EXPECT_EQ(Get16(info, 0), kMcuInfo);
    EXPECT_EQ(Get32(info, 4), 2u);
    EXPECT_EQ(Get32(info, 8), a.id);
    EXPECT_EQ(Get32(info, 16), 0xABCDu);
    EXPECT_EQ(Get32(info, 20), 0u);

    Member c = Join("carol", {&a, &b});
    EXPECT_EQ(c.reply.size(), 86u + 2 * 84u);
}

// Logins that arrive together: every participant learns of every other one
// exactly once, from its login reply or from a later announcement, never from
// both (its list would show that participant twice).
TEST_F(ConferenceTest, LoginsAtOnceLearnOfEachOtherExactlyOnce)
{
    constexpr int kRounds = 25;
    constexpr int kAtOnce = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const uint32_t conf = kConf + 1 + static_cast<uint32_t>(round);
        struct Seen
        {
            Member member;
            std::map<uint32_t, int> told; // by participant id: in the reply and in announcements
        };
        std::vector<Seen> seen(kAtOnce);
        std::atomic<int> ready{0};
        std::vector<std::thread> logins;
        for (int i = 0; i < kAtOnce; ++i)
            logins.emplace_back([&, i] {
                Seen& s = seen[i];
                s.member.client = std::make_unique<TestClient>(m_port);
                const std::vector<uint8_t> login = Frame(LoginBody(conf, "p" + std::to_string(i), "secret"));
                ++ready;
                while (ready < kAtOnce)
                    std::this_thread::yield();
                s.member.client->SendRaw(login);
                s.member.reply = s.member.Next();
                if (s.member.reply.size() < 86)
                    return;
                s.member.id = Get32(s.member.reply, 10);
                for (size_t at = 86; at + 84 <= s.member.reply.size(); at += 84)
                    ++s.told[Get32(s.member.reply, at)];
                // Until it knows everybody, itself included.
                while (s.told.size() < kAtOnce) {
                    const auto packet = s.member.Next();
                    if (packet.empty())
                        return;
                    if (Get16(packet, 0) == kLoginInfo)
                        ++s.told[Get32(packet, 16)];
                }
            });
        for (std::thread& t : logins)
            t.join();
        // A chat behind every announcement already sent: what comes before it counts.
        seen[0].member.Send(kChat, ChatPayload(0, "fence"));
        for (int i = 1; i < kAtOnce; ++i)
            for (;;) {
                const auto packet = seen[i].member.Next();
                ASSERT_FALSE(packet.empty()) << "participant " << i << " got the chat";
                if (Get16(packet, 0) == kChatMsg)
                    break;
                if (Get16(packet, 0) == kLoginInfo)
                    ++seen[i].told[Get32(packet, 16)];
            }
        for (int i = 0; i < kAtOnce; ++i) {
            ASSERT_NE(seen[i].member.id, 0u);
            EXPECT_EQ(seen[i].told.size(), size_t(kAtOnce)) << "participant " << i;
            for (const auto& [id, times] : seen[i].told)
                EXPECT_EQ(times, 1) << "participant " << i << " was told of " << id << " " << times
                                    << " times";
        }
    }
}

TEST_F(ConferenceTest, RefusedLoginsGetTheirCodes)
{
    auto bad = LoginBody(kConf, "x", "secret");
    bad[0] = 4;
    auto shortOne = LoginBody(kConf, "x", "secret");
    shortOne.pop_back();
    auto longOne = LoginBody(kConf, "x", "secret");
    longOne.push_back(0);
    auto fullField = LoginBody(kConf, "x", std::string(32, 'a'));
    struct Case
    {
        const char* what;
        std::vector<uint8_t> body;
    } cases[] = {
        {"first byte not 3", bad},
        {"107 bytes", shortOne},
        {"109 bytes", longOne},
        {"wrong password", LoginBody(kConf, "x", "secreT")},
        {"password prefix", LoginBody(kConf, "x", "secre")},
        {"password with more", LoginBody(kConf, "x", "secrets")},
        {"full password field", fullField},
    };
    for (const Case& c : cases) {
        const auto answer = Refusal(c.body);
        ASSERT_EQ(answer.size(), 2u) << c.what;
        EXPECT_EQ(Get16(answer, 0), 4097) << c.what;
    }

    // The password, its NUL, then other bytes: accepted.
    auto tail = LoginBody(kConf, "x", "secret");
    tail[73 + 7] = 'z';
    TestClient client(m_port);
    client.SendBody(tail);
    const auto reply = client.Recv();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 86u);
}

TEST_F(ConferenceTest, SilentConnectionGetsNoDataAfterFourSeconds)
{
    TestClient silent(m_port);
    ASSERT_TRUE(WaitUntil([&] { return m_manager.WaitingConnections() == 1; }));
    m_clock.Advance(3999);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(m_manager.WaitingConnections(), 1u);
    m_clock.Advance(1);
    const auto answer = silent.Recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (std::vector<uint8_t>{0x00, 0x10}));
    EXPECT_TRUE(silent.WaitClosed());
}

TEST_F(ConferenceTest, SilentConnectionsDoNotHoldUpLoginsOrConferences)
{
    std::vector<std::unique_ptr<TestClient>> silent;
    for (int i = 0; i < 25; ++i)
        silent.push_back(std::make_unique<TestClient>(m_port));
    ASSERT_TRUE(WaitUntil([&] { return m_manager.WaitingConnections() == 25; }));
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    a.Send(kChat, ChatPayload(0, "still served"));
    EXPECT_EQ(Get16(b.Next(1000), 0), kChatMsg);
}

// A first frame that trickles in waits outside the pool too; once whole it logs in.
TEST_F(ConferenceTest, TricklingFirstFrameWaitsUntilWhole)
{
    TestClient slow(m_port);
    const std::vector<uint8_t> wire = Frame(LoginBody(kConf, "slow", "secret"));
    slow.SendRaw({wire.begin(), wire.begin() + 3});
    ASSERT_TRUE(WaitUntil([&] { return m_manager.WaitingConnections() == 1; }));
    slow.SendRaw({wire.begin() + 3, wire.begin() + 50});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_manager.WaitingConnections(), 1u);
    EXPECT_EQ(m_manager.QueuedMessages(), 0u);
    Member a = Join("alice");
    slow.SendRaw({wire.begin() + 50, wire.end()});
    const auto reply = slow.Recv();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 86u + 84u);

    // Part of a frame at the end of the four seconds: no data.
    TestClient stuck(m_port);
    stuck.SendRaw({wire.begin(), wire.begin() + 20});
    ASSERT_TRUE(WaitUntil([&] { return m_manager.WaitingConnections() == 1; }));
    m_clock.Advance(4000);
    const auto answer = stuck.Recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (std::vector<uint8_t>{0x00, 0x10}));
}

TEST_F(ConferenceTest, KeepAlivesKeepAClientAndSilenceDropsOne)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    AdvanceKeepingAlive(55000, {&a});
    Fence(a, b); // bob still there after 55 s of silence
    AdvanceKeepingAlive(35000, {&a});
    const auto quit = a.Next();
    ASSERT_EQ(quit.size(), 24u);
    EXPECT_EQ(Get16(quit, 0), kQuitInfo);
    EXPECT_EQ(Get32(quit, 16), b.id);
    EXPECT_EQ(Get32(quit, 20), 10000u);
    EXPECT_TRUE(b.client->WaitClosed());

    // A 12-byte packet is no sign of life; the keep-alive is.
    AdvanceKeepingAlive(100000, {&a});
    a.Send(kGetMcuInfo, U32s({1}));
    EXPECT_EQ(Get16(a.Next(), 0), kMcuInfo);
}

// Every participant is supervised however many there are: more than a
// thousand clients that fall silent are all dropped within 85 seconds.
TEST_F(ConferenceTest, MoreThanAThousandSilentParticipantsAreAllDropped)
{
    constexpr int kClients = 1010;
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<TestClient>(m_port));
        clients.back()->SendBody(
            LoginBody(kConf + static_cast<uint32_t>(i % 10), "p" + std::to_string(i), "secret"));
        const auto reply = clients.back()->Recv();
        ASSERT_TRUE(reply && reply->size() >= 86 && Get16(*reply, 0) == 0) << i;
    }
    AdvanceKeepingAlive(85000, {});
    int dropped = 0;
    for (auto& client : clients)
        dropped += client->WaitClosed(20000) ? 1 : 0;
    EXPECT_EQ(dropped, kClients);
}

TEST_F(ConferenceTest, KickSendsNoticeClosesAndBansByName)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    std::vector<uint8_t> kick = U32s({b.id, 0});
    Put16(kick, 4, 2);
    a.Send(kKick, kick);
    const auto notice = b.Next();
    ASSERT_EQ(notice.size(), 24u);
    EXPECT_EQ(Get16(notice, 0), kKicked);
    EXPECT_EQ(Get32(notice, 8), b.id);
    EXPECT_EQ(Get32(notice, 16), b.id);
    EXPECT_EQ(Get16(notice, 20), 2);
    // The ban holds from the kick on, before the connection has ended.
    const auto banned = Refusal(LoginBody(kConf, "bob", "secret"));
    ASSERT_EQ(banned.size(), 4u);
    EXPECT_EQ(Get16(banned, 0), 272);
    EXPECT_EQ(Get16(banned, 2), 2) << "whole minutes left";

    // The connection ends once the kick's wait has passed on the clock.
    EXPECT_FALSE(b.client->WaitClosed(0));
    AdvanceKeepingAlive(CConference::kKickWaitMs, {&a});
    EXPECT_TRUE(b.client->WaitClosed());
    const auto quit = a.Next();
    EXPECT_EQ(Get16(quit, 0), kQuitInfo);
    EXPECT_EQ(Get32(quit, 16), b.id);

    Member c = Join("carol", {&a});
    AdvanceKeepingAlive(60000 - CConference::kKickWaitMs, {&a, &c});
    const auto later = Refusal(LoginBody(kConf, "bob", "secret"));
    ASSERT_EQ(later.size(), 4u);
    EXPECT_EQ(Get16(later, 2), 1);

    AdvanceKeepingAlive(60001, {&a, &c});
    Member back = Join("bob", {&a, &c});
    EXPECT_GT(back.id, c.id) << "a run-out ban readmits, with a new id";
}

TEST_F(ConferenceTest, KickOfOneselfOrWithNoMinutesLeavesNoBan)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    a.Send(kKick, U32s({a.id, 5}));
    Fence(b, a);
    a.Send(kKick, U32s({b.id, 0}));
    EXPECT_EQ(Get16(b.Next(), 0), kKicked);
    AdvanceKeepingAlive(CConference::kKickWaitMs, {&a});
    EXPECT_EQ(Get16(a.Next(), 0), kQuitInfo);
    Member again = Join("bob", {&a});
    EXPECT_NE(again.id, 0u);
}

// The kicks of a chair take its conference no time: its next command is
// answered while all nine kicked still hold their notices and connections,
// which end together once the kick's wait has passed.
TEST_F(ConferenceTest, NineKicksHoldUpNothingAndEndTogetherAfterTheirWait)
{
    Member chair = Join("chair");
    std::vector<Member> kicked;
    std::vector<Member*> present = {&chair};
    kicked.reserve(9);
    for (int i = 0; i < 9; ++i) {
        kicked.push_back(Join("p" + std::to_string(i), present));
        present.push_back(&kicked.back());
    }
    for (const Member& m : kicked)
        chair.Send(kKick, U32s({m.id, 0}));
    chair.Send(kGetMcuInfo, U32s({1}));
    EXPECT_EQ(Get16(chair.Next(), 0), kMcuInfo) << "answered before anyone left";
    for (Member& m : kicked) {
        EXPECT_EQ(Get16(m.Next(), 0), kKicked);
        EXPECT_FALSE(m.client->WaitClosed(0)) << "still connected";
    }
    AdvanceKeepingAlive(CConference::kKickWaitMs, {&chair});
    std::set<uint32_t> quits;
    for (int i = 0; i < 9; ++i) {
        const auto quit = chair.Next();
        EXPECT_EQ(Get16(quit, 0), kQuitInfo);
        quits.insert(Get32(quit, 16));
    }
    for (Member& m : kicked) {
        EXPECT_TRUE(m.client->WaitClosed());
        EXPECT_EQ(quits.count(m.id), 1u);
    }
}

// A kicked participant that leaves before the kick's wait has passed goes back
// to the pool at once; the newcomer who gets its object next is not ended
// when that wait runs out.
TEST_F(ConferenceTest, AKickedParticipantsObjectServesTheNextOneWhenItLeftFirst)
{
    // The pool held empty, so that the next login takes the object the kicked one left.
    std::vector<PooledConnection*> held;
    while (m_manager.FreeMeetingUsers() > 0)
        held.push_back(m_manager.GetFreeMeetingUser());
    const auto userOf = [&](uint32_t id) {
        auto* conference = static_cast<CConference*>(m_manager.FindConference(kConf));
        return conference ? conference->Users().Find(id) : nullptr;
    };
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    CMeetingUser* object = userOf(b.id);
    a.Send(kKick, U32s({b.id, 0}));
    EXPECT_EQ(Get16(b.Next(), 0), kKicked);
    b.client.reset();
    const auto quit = a.Next();
    EXPECT_EQ(Get16(quit, 0), kQuitInfo);
    EXPECT_EQ(Get32(quit, 16), b.id);

    Member c = Join("carol", {&a});
    EXPECT_EQ(userOf(c.id), object);
    AdvanceKeepingAlive(CConference::kKickWaitMs + 1000, {&a, &c});
    Fence(a, c);
    EXPECT_FALSE(c.client->WaitClosed(0));
    for (PooledConnection* user : held)
        m_manager.FreeMeetingUser(user);
}

TEST_F(ConferenceTest, SameNameTwiceIsAdmittedTwice)
{
    Member a = Join("twin");
    Member b = Join("twin", {&a});
    EXPECT_NE(a.id, b.id);
}

// A reply lists every other participant in one frame, whose length field
// says at most 65535 bytes: 779 fit, so the login that would find 780 is
// refused instead of getting a reply that cannot be framed.
TEST_F(ConferenceTest, LoginWhoseReplyCannotFitIsRefused)
{
    std::vector<std::unique_ptr<TestClient>> present;
    for (int i = 0; i < 780; ++i) {
        present.push_back(std::make_unique<TestClient>(m_port));
        present.back()->SendBody(LoginBody(kConf, "m" + std::to_string(i), "secret"));
        const auto reply = present.back()->Recv();
        ASSERT_TRUE(reply) << i;
        ASSERT_EQ(reply->size(), 86u + 84u * i);
    }
    const auto refused = Refusal(LoginBody(kConf, "one too many", "secret"));
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(Get16(refused, 0), 292);
}

TEST_F(ConferenceTest, NameFillingItsFieldIsCutToSixtyFourBytes)
{
    Member a = Join("alice");
    const std::string full(65, 'n');
    Member b = Join(full, {&a});
    EXPECT_EQ(GetText(b.reply, 90, 65), "alice");
    b.Send(kChat, ChatPayload(a.id, "hi"));
    EXPECT_EQ(Get16(a.Next(), 0), kChatMsg);
}

// Names reach the log with control characters replaced; the password never
// does; a normal close and an MCU-info answer are no errors.
TEST_F(ConferenceTest, LogLinesCannotBeForgedAndHoldNoPassword)
{
    TempDir dir;
    const std::string path = dir / "server.log";
    {
        ServerLogger logger("MCU", path);
        logger.m_threshold = ServerLogger::kDebug;
        ServerLogger::SetProcess(&logger);
        // The conference leaves the map before its close has logged: its
        // return to the pool tells that the close is over.
        const size_t pooled = m_manager.FreeConferences();
        ASSERT_GT(pooled, 0u);
        EXPECT_EQ(Refusal(LoginBody(kConf, "evil\nERROR forged", "secreX")).size(), 2u);
        Member a = Join("line\rbreak");
        a.Send(kGetMcuInfo, U32s({1}));
        a.Next();
        a.Send(kLogout, U32s({a.id}));
        EXPECT_TRUE(a.client->WaitClosed());
        ASSERT_TRUE(WaitUntil([&] { return m_manager.FreeConferences() == pooled; }));
        ServerLogger::SetProcess(nullptr);
    }
    const std::string log = ReadAll(path);
    EXPECT_NE(log.find("evil?ERROR forged"), std::string::npos) << log;
    EXPECT_EQ(log.find("secre"), std::string::npos);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("close Confer") != std::string::npos || line.find("McuInfo") != std::string::npos ||
            line.find("MCU信息") != std::string::npos)
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    }
}

// Guessing is throttled per address: the eleventh try within the window is
// refused even with the right password, another host still logs in, and the
// ban ends after its time. The ban is logged once.
TEST_F(ConferenceTest, WrongPasswordsGetTheirAddressRefusedForAWhile)
{
    TempDir dir;
    const std::string path = dir / "server.log";
    ServerLogger logger("MCU", path);
    logger.m_threshold = ServerLogger::kDebug;
    ServerLogger::SetProcess(&logger);
    const auto answer = [&](const char* from, const std::string& password) {
        TestClient client(m_port, from);
        client.SendBody(LoginBody(kConf, "guess", password));
        const auto reply = client.Recv();
        return reply && reply->size() >= 2 ? Get16(*reply, 0) : uint16_t{0xFFFF};
    };
    for (int i = 0; i < 10; ++i) {
        if (i)
            m_clock.Advance(10000); // ten tries within 90 s
        EXPECT_EQ(answer("127.0.0.1", "wrong" + std::to_string(i)), 4097) << i;
    }
    EXPECT_EQ(answer("127.0.0.1", "secret"), 4097) << "banned, whatever the password";
    EXPECT_EQ(answer("127.0.0.1", "wrong"), 4097);
    EXPECT_EQ(answer("127.0.0.3", "secret"), 0) << "another host is not banned";
    m_clock.Advance(299000);
    EXPECT_EQ(answer("127.0.0.1", "secret"), 4097) << "the ban lasts five minutes";
    m_clock.Advance(1000);
    EXPECT_EQ(answer("127.0.0.1", "secret"), 0);

    // Failures spread wider than the window do not add up.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(answer("127.0.0.4", "wrong"), 4097) << i;
        m_clock.Advance(15000);
    }
    EXPECT_EQ(answer("127.0.0.4", "secret"), 0);
    ServerLogger::SetProcess(nullptr);

    const std::string log = ReadAll(path);
    size_t bans = 0;
    for (size_t at = log.find("refused for 300 s"); at != std::string::npos;
         at = log.find("refused for 300 s", at + 1))
        ++bans;
    EXPECT_EQ(bans, 1u) << log;
    EXPECT_NE(log.find("logins from 127.0.0.1 refused for 300 s: 10 wrong passwords within 120 s."),
              std::string::npos);
}

TEST_F(ConferenceTest, FloorRequestGrantAndStop)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    auto expectStatus = [](Member& m, uint32_t who, uint32_t status) {
        const auto s = m.Next();
        ASSERT_EQ(s.size(), 24u);
        EXPECT_EQ(Get16(s, 0), kSpeakStatus);
        EXPECT_EQ(Get32(s, 16), who);
        EXPECT_EQ(Get32(s, 20), status);
    };
    a.Send(kRequestSpeak);
    expectStatus(a, a.id, 2);
    expectStatus(b, a.id, 2);
    a.Send(kRequestSpeak);
    Fence(a, b);
    Fence(b, a);

    b.Send(kSetSpeak, U32s({a.id, 0}));
    expectStatus(a, a.id, 0);
    expectStatus(b, a.id, 0);
    b.Send(kSetSpeak, U32s({a.id, 1}));
    expectStatus(a, a.id, 2);
    expectStatus(b, a.id, 2);

    // Stop-all keeps every participant speaker; each stops on its own.
    b.Send(kStopAll);
    EXPECT_EQ(Get16(a.Next(), 0), kStopAllNotify);
    EXPECT_EQ(Get16(b.Next(), 0), kStopAllNotify);
    a.Send(kStopSpeak);
    expectStatus(a, a.id, 0);
    expectStatus(b, a.id, 0);
    a.Send(kStopSpeak);
    Fence(a, b);
}

TEST_F(ConferenceTest, ChatReachesEveryoneOrOneWithTextIntact)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    Member c = Join("Zoë 会议", {&a, &b});
    EXPECT_EQ(GetText(c.reply, 86 + 84 + 4, 65), "bob");

    const std::string text = "héllo, 世界";
    a.Send(kChat, ChatPayload(0, text));
    for (Member* m : {&b, &c}) {
        const auto msg = m->Next();
        ASSERT_EQ(msg.size(), 32u + text.size());
        EXPECT_EQ(Get16(msg, 0), kChatMsg);
        EXPECT_EQ(Get32(msg, 8), 0u);
        EXPECT_EQ(Get32(msg, 16), a.id);
        EXPECT_EQ(Get32(msg, 24), 0x00FF8000u);
        EXPECT_EQ(std::string(msg.begin() + 32, msg.end()), text);
    }
    Fence(b, a); // the sender gets no copy

    a.Send(kChat, ChatPayload(c.id, "just you"));
    const auto direct = c.Next();
    EXPECT_EQ(Get32(direct, 8), c.id);
    EXPECT_EQ(std::string(direct.begin() + 32, direct.end()), "just you");
    Fence(a, b);

    // A length word that does not match the record, and one to oneself: dropped.
    auto wrong = ChatPayload(0, "abc");
    Put32(wrong, 12, 4);
    a.Send(kChat, wrong);
    a.Send(kChat, ChatPayload(a.id, "me"));
    Fence(a, b);
    Fence(b, a);
}

TEST_F(ConferenceTest, AParticipantThatStopsReadingIsDroppedAndTheOthersGoOn)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    Member c = Join("carol", {&a, &b});
    // bob never reads again. alice's chats fill bob's socket until a send to him
    // times out; he is then dropped instead of stalling every later send.
    const std::string text(60000, 'x');
    std::atomic<bool> chatting{true};
    std::thread reader([&] {
        while (chatting)
            c.client->Recv(100);
    });
    std::vector<uint8_t> quit;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        a.Send(kChat, ChatPayload(0, text));
        auto packet = a.client->Recv(50);
        if (packet && Get16(*packet, 0) == kQuitInfo) {
            quit = *packet;
            break;
        }
    }
    chatting = false;
    reader.join();
    ASSERT_FALSE(quit.empty()) << "the stalled participant was never dropped";
    EXPECT_EQ(Get32(quit, 16), b.id);
    EXPECT_TRUE(b.client->WaitClosed(10000));

    // The conference still serves the others.
    while (c.client->Recv(300)) {
    }
    a.Send(kChat, ChatPayload(0, "still here"));
    std::vector<uint8_t> chat;
    while (auto packet = c.client->Recv(5000)) {
        if (Get16(*packet, 0) == kChatMsg && packet->size() == 32 + 10) {
            chat = *packet;
            break;
        }
    }
    EXPECT_EQ(std::string(chat.begin() + std::min<size_t>(32, chat.size()), chat.end()), "still here");
}

TEST_F(ConferenceTest, OneClientsCommandsKeepTheirOrder)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    a.Send(kRequestSpeak);
    a.Send(kStopSpeak);
    for (int i = 0; i < 50; ++i)
        a.Send(kChat, ChatPayload(b.id, std::to_string(i)));
    auto s = b.Next();
    EXPECT_EQ(Get32(s, 20), 2u);
    s = b.Next();
    EXPECT_EQ(Get32(s, 20), 0u);
    for (int i = 0; i < 50; ++i) {
        const auto msg = b.Next();
        ASSERT_EQ(Get16(msg, 0), kChatMsg);
        EXPECT_EQ(std::string(msg.begin() + 32, msg.end()), std::to_string(i));
    }
}

TEST_F(ConferenceTest, SpoofedSenderIdIsDropped)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    b.client->SendBody(Command(kChat, a.id, ChatPayload(0, "forged")));
    b.client->SendBody(Command(kLogout, a.id, U32s({a.id})));
    Fence(b, a);
    a.Send(kGetMcuInfo, U32s({7}));
    EXPECT_EQ(Get16(a.Next(), 0), kMcuInfo) << "alice is still in";
}

TEST_F(ConferenceTest, BannerIsStoredRelayedTruncatedAndCleared)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    a.Send(kSetBanner, BannerPayload("Welcome"));
    for (Member* m : {&a, &b}) {
        const auto banner = m->Next();
        ASSERT_EQ(banner.size(), 20u + 12 + 8);
        EXPECT_EQ(Get16(banner, 0), kBanner);
        EXPECT_EQ(Get32(banner, 8), 0u);
        EXPECT_EQ(GetText(banner, 32, 8), "Welcome");
    }

    // A later joiner gets it with its first device report only.
    Member c = Join("carol", {&a, &b});
    c.Send(kAvInfo, {1, 1, 2, 0});
    const auto stored = c.Next();
    EXPECT_EQ(Get16(stored, 0), kBanner);
    EXPECT_EQ(Get32(stored, 8), c.id);
    EXPECT_EQ(GetText(stored, 32, 8), "Welcome");
    for (Member* m : {&a, &b, &c}) {
        const auto device = m->Next();
        ASSERT_EQ(Get16(device, 0), kDeviceInfo);
        EXPECT_EQ(Get32(device, 16), c.id);
        EXPECT_EQ(device[21], 1);
        EXPECT_EQ(device[22], 2);
    }
    c.Send(kAvInfo, {1, 1, 2, 0});
    EXPECT_EQ(Get16(c.Next(), 0), kDeviceInfo) << "no banner the second time";
    a.Next();
    b.Next();

    // 1100 bytes: everyone gets 1100 with m = 1004; the stored copy is 1024
    // bytes with a count that matches its NUL-terminated text.
    // Three-byte characters put the 991-byte room of the stored copy inside a character.
    std::string longText = "xx";
    while (longText.size() < 1100 - 33)
        longText += "中";
    ASSERT_EQ(longText.size(), 1100u - 33);
    a.Send(kSetBanner, BannerPayload(longText));
    for (Member* m : {&a, &b, &c}) {
        const auto banner = m->Next();
        ASSERT_EQ(banner.size(), 1100u);
        EXPECT_EQ(Get32(banner, 16), 1004u);
    }
    Member d = Join("dave", {&a, &b, &c});
    d.Send(kAvInfo, {0, 0, 0, 0});
    const auto cut = d.Next();
    ASSERT_EQ(cut.size(), 1024u);
    EXPECT_EQ(Get32(cut, 16), 1004u);
    const uint32_t count = Get32(cut, 28);
    ASSERT_LE(32u + count, 1024u);
    EXPECT_EQ(cut[32 + count - 1], 0);
    const std::string kept = GetText(cut, 32, 1024);
    EXPECT_EQ(kept.size(), count - 1);
    EXPECT_EQ(kept, longText.substr(0, kept.size()));
    EXPECT_EQ((kept.size() - 2) % 3, 0u) << "the stored text ends on a whole character";
    for (Member* m : {&a, &b, &c, &d})
        EXPECT_EQ(Get16(m->Next(), 0), kDeviceInfo);

    // Counts beyond the record are dropped; m = 0 clears.
    auto lying = BannerPayload("short");
    Put32(lying, 12, 500);
    a.Send(kSetBanner, lying);
    Fence(a, b);
    a.Send(kSetBanner, U32s({0}));
    for (Member* m : {&a, &b, &c, &d})
        EXPECT_EQ(m->Next().size(), 20u);
    Member e = Join("erin", {&a, &b, &c, &d});
    e.Send(kAvInfo, {0, 0, 0, 0});
    EXPECT_EQ(Get16(e.Next(), 0), kDeviceInfo) << "no banner after clearing";
}

TEST_F(ConferenceTest, BroadcastDataGoesToEachListedParticipant)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    std::vector<uint8_t> send = {4, 0, 3, 0};
    const auto ids = U32s({b.id, 99999, b.id, a.id});
    send.insert(send.end(), ids.begin(), ids.end());
    send.insert(send.end(), {1, 0, 9});
    a.Send(kSendData, send);
    for (Member* m : {&b, &b, &a}) {
        const auto data = m->Next();
        ASSERT_EQ(data.size(), 27u);
        EXPECT_EQ(Get16(data, 0), kBroadcastData);
        EXPECT_EQ(Get32(data, 8), m->id);
        EXPECT_EQ(Get32(data, 16), a.id);
        EXPECT_EQ(Get16(data, 20), 3);
        EXPECT_EQ(data[26], 9);
    }
    a.Send(kSendData, {0, 0, 0, 0});
    send.pop_back();
    a.Send(kSendData, send);
    Fence(a, b);
}

TEST_F(ConferenceTest, RelaysToOneTarget)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    std::vector<uint8_t> camera = U32s({b.id, 3});
    camera.insert(camera.end(), {7, 8, 9});
    a.Send(kCameraControl, camera);
    auto got = b.Next();
    ASSERT_EQ(got.size(), 23u);
    EXPECT_EQ(Get16(got, 0), kRemoteCamera);
    EXPECT_EQ(got[16], 3);
    EXPECT_EQ(got[22], 9);

    a.Send(kCameraControl, U32s({b.id, 0})); // no control bytes: dropped
    a.Send(kSelectDevice, U32s({b.id, 2}));
    got = b.Next();
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(Get16(got, 0), kSelectDeviceNotify);
    EXPECT_EQ(got[16], 2);
    Fence(a, b);
}

TEST_F(ConferenceTest, LogoutClosesTheConferenceAndItReopensFresh)
{
    Member a = Join("alice");
    // The counts the status monitor reads.
    EXPECT_EQ(m_manager.ConferenceCount(), 1u);
    EXPECT_EQ(m_manager.UserCount(), 1u);
    a.Send(kSetBanner, BannerPayload("old"));
    a.Next();
    a.Send(kLogout, U32s({a.id}));
    EXPECT_TRUE(a.client->WaitClosed());
    ASSERT_TRUE(WaitUntil([&] { return m_manager.FindConference(kConf) == nullptr; }));
    EXPECT_TRUE(WaitUntil([&] { return m_manager.UserCount() == 0; }));
    EXPECT_EQ(m_manager.ConferenceCount(), 0u);

    Member again = Join("alice");
    EXPECT_EQ(again.reply.size(), 86u);
    again.Send(kAvInfo, {0, 0, 0, 0});
    EXPECT_EQ(Get16(again.Next(), 0), kDeviceInfo) << "a reopened conference has no banner";
}

// A departure runs on a pool worker and waits for the leaving participant's
// read shares. The participant's timer work holds one from the moment it is
// queued until a worker runs it: with the only free worker taken by the
// departures, that work never runs unless the departure takes it back.
TEST_F(ConferenceTest, DeparturesOnTheLastFreeWorkerDoNotWaitForTimerWorkQueuedBehind)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    Member c = Join("carol", {}, kConf + 1);
    Member d = Join("dave", {&c}, kConf + 1);

    // Every worker is kept busy until let go, one at a time or all at the end.
    class Gates
    {
    public:
        explicit Gates(size_t count) : m_gates(count)
        {
            for (Gate& gate : m_gates) {
                gate.owner = this;
                gate.Queue();
            }
        }
        ~Gates()
        {
            Release(static_cast<int>(m_gates.size()));
            std::unique_lock<std::mutex> held(m_lock);
            m_changed.wait(held, [&] { return m_done == static_cast<int>(m_gates.size()); });
        }
        bool AllRunning() const { return m_running.load() == static_cast<int>(m_gates.size()); }
        void Release(int count)
        {
            {
                std::lock_guard<std::mutex> held(m_lock);
                m_permits += count;
            }
            m_changed.notify_all();
        }

    private:
        struct Gate : WorkItem
        {
            Gates* owner = nullptr;
            void Run(void*, uint32_t) override
            {
                owner->m_running.fetch_add(1);
                std::unique_lock<std::mutex> held(owner->m_lock);
                owner->m_changed.wait(held, [&] { return owner->m_permits > 0; });
                --owner->m_permits;
                ++owner->m_done;
                owner->m_changed.notify_all();
            }
        };
        std::vector<Gate> m_gates;
        std::mutex m_lock;
        std::condition_variable m_changed;
        int m_permits = 0;
        int m_done = 0;
        std::atomic<int> m_running{0};
    };
    Gates gates(CMcuManager::kWorkThreads);
    ASSERT_TRUE(WaitUntil([&] { return gates.AllRunning(); }));

    // alice and carol leave: their departures are queued first...
    const auto userOf = [&](uint32_t conf, uint32_t id) {
        auto* conference = static_cast<CConference*>(m_manager.FindConference(conf));
        return conference ? conference->Users().Find(id) : nullptr;
    };
    CMeetingUser* alice = userOf(kConf, a.id);
    CMeetingUser* carol = userOf(kConf + 1, c.id);
    ASSERT_TRUE(alice && carol);
    a.client.reset();
    c.client.reset();
    ASSERT_TRUE(WaitUntil([&] { return alice->m_state == CDeviceItem::kIdle && carol->m_state == CDeviceItem::kIdle; }));
    // ...then every participant's timer work, each holding its read share.
    AdvanceKeepingAlive(CMeetingUser::kTimerTicks * TimerRing::kTickMs, {&b, &d});
    ASSERT_TRUE(WaitUntil([&] { return alice->m_lock.Readers() > 0 && carol->m_lock.Readers() > 0; }));

    gates.Release(1);
    for (auto [stays, left] : {std::pair{&b, a.id}, std::pair{&d, c.id}}) {
        bool told = false;
        while (!told) {
            const auto packet = stays->Next(30000);
            if (packet.empty())
                break;
            told = Get16(packet, 0) == kQuitInfo && Get32(packet, 16) == left;
        }
        EXPECT_TRUE(told) << "the departure was let go on the one free worker";
    }
}

TEST_F(ConferenceTest, StopSendsConfEndToEveryone)
{
    Member a = Join("alice");
    Member b = Join("bob", {&a});
    m_manager.Stop();
    for (Member* m : {&a, &b}) {
        const auto end = m->Next();
        ASSERT_EQ(end.size(), 24u);
        EXPECT_EQ(Get16(end, 0), kConfEnd);
        EXPECT_EQ(Get32(end, 16), kConf);
        EXPECT_EQ(Get16(end, 20), kConfEndReason);
        EXPECT_TRUE(m->client->WaitClosed());
    }
}

TEST_F(ConferenceTest, StopWhileLoginsArriveDoesNotHang)
{
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<TestClient>(m_port));
        clients.back()->SendBody(LoginBody(kConf + i % 2, "u" + std::to_string(i), "secret"));
    }
    m_manager.Stop();
    SUCCEED();
}

TEST(ConferencePasswordTest, ComparesUpToTheNul)
{
    auto field = [](const std::string& s) {
        std::vector<uint8_t> f(32, 0);
        std::copy(s.begin(), s.end(), f.begin());
        return f;
    };
    EXPECT_TRUE(ConferenceLogin::PasswordMatches(field("pw").data(), "pw"));
    EXPECT_FALSE(ConferenceLogin::PasswordMatches(field("pw1").data(), "pw"));
    EXPECT_FALSE(ConferenceLogin::PasswordMatches(field("p").data(), "pw"));
    EXPECT_FALSE(ConferenceLogin::PasswordMatches(field("").data(), "pw"));
    EXPECT_TRUE(ConferenceLogin::PasswordMatches(field("").data(), ""));
}
