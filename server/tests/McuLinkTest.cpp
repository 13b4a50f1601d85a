// Links to other servers, against a test peer that plays the other server
// over loopback TCP, on a clock moved by hand: the logins byte for byte, the
// heartbeat and silence supervision, the reconnect limit, commands in both
// directions with the sender check, and audio to the links.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Clock.h"
#include "Conference.h"
#include "ConferenceServer.h"
#include "McuUser.h"
#include "MediaPackets.h"
#include "MediaPeer.h"
#include "MeetingUser.h"
#include "RtpSession.h"
#include "ServerLogger.h"
#include "TempDir.h"
#include "TimerQueue.h"
#include "VideoRelay.h"
#include "WaitUntil.h"

namespace {
using namespace std::chrono_literals;
constexpr uint32_t kConf = 55;
constexpr uint32_t kMcuNo = 10000; // this server's number (the settings' default)
constexpr uint32_t kOtherMcuNo = 20000;
constexpr uint32_t kLinkId = 7001;
constexpr uint32_t kRemoteId = 30001;
constexpr uint16_t kChat = 2088, kChatMsg = 6245, kMcuOpenVideo = 2305, kMcuStopVideo = 2306;

struct Received
{
    std::vector<uint8_t> data;
    uint16_t port = 0; // the sender's
};

// The next message of an RTP-style session, or nothing in time.
std::optional<Received> NextMessage(RtpSession& session, int timeoutMs = 3000)
{
    std::optional<Received> out;
    WaitUntil(
        [&] {
            session.Receive();
            RtpMessage m;
            if (session.GetMessage(m))
                out = Received{{m.data.begin(), m.data.end()}, m.port};
            return out.has_value();
        },
        std::chrono::milliseconds(timeoutMs));
    return out;
}

// The control packet a channel sends the source's server: state, conference, this server, source.
// The next frame from the link that is not a heartbeat.
std::optional<std::vector<uint8_t>> NextCommand(TestClient& peer, int timeoutMs = 5000)
{
    for (;;) {
        auto frame = peer.Recv(timeoutMs);
        if (!frame || frame->size() != 8)
            return frame;
    }
}

std::vector<uint8_t> ControlPacket(uint8_t state, uint32_t source)
{
    std::vector<uint8_t> b(16, 0);
    b[0] = state;
    Put32(b, 2, kConf);
    Put32(b, 6, kMcuNo);
    Put32(b, 12, source);
    return b;
}

std::vector<uint8_t> ChatPayload(uint32_t to, const std::string& text)
{
    std::vector<uint8_t> p = U32s({to, 0, 0x00FF8000, static_cast<uint32_t>(text.size())});
    p.insert(p.end(), text.begin(), text.end());
    return p;
}

// The other server: a TCP listener on loopback that the link connects to.
class OtherServer
{
public:
    OtherServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in sa = Loopback(0);
        bind(m_listener, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        listen(m_listener, 8);
        port = LocalPort(m_listener);
    }
    ~OtherServer() { close(m_listener); }
    // The next connection of the link, or null when none comes in time.
    std::unique_ptr<TestClient> Accept(int timeoutMs = 5000)
    {
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return nullptr;
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return fd < 0 ? nullptr : std::make_unique<TestClient>(TestClient::Accepted{fd});
    }

    uint16_t port = 0;

private:
    int m_listener = -1;
};

// The login this server sends the other one: type 19 or the re-login 24.
std::vector<uint8_t> ExpectedLogin(uint8_t type, uint16_t audioPort)
{
    std::vector<uint8_t> b(36, 0);
    b[0] = type;
    Put32(b, 4, kConf);
    Put32(b, 8, kMcuNo);
    const std::string password = "secret";
    const size_t at = type == 19 ? 12 : 16;
    std::copy(password.begin(), password.end(), b.begin() + static_cast<long>(at));
    if (type == 19)
        Put16(b, 32, audioPort);
    return b;
}

class McuLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_logger.m_threshold = ServerLogger::kDebug;
        ServerLogger::SetProcess(&m_logger);
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override
    {
        m_server.Manager().Stop();
        ServerLogger::SetProcess(nullptr);
    }
    MediaPeer Join(const std::string& name)
    {
        MediaPeer peer = MediaPeer::Join(m_manager.BoundTcpPort(), kConf, name, "secret");
        EXPECT_TRUE(peer.tcp) << name;
        return peer;
    }
    CConference& Conference()
    {
        LockedMap<uint32_t, ManagedConference*>::ReadGuard map(m_manager.ConferMap());
        return *static_cast<CConference*>(map->at(kConf));
    }
    // A participant of the other server, as the conference would know it.
    CMeetingUser& AddRemote(uint32_t id, uint8_t hasVideo = 0)
    {
        auto* user = static_cast<CMeetingUser*>(m_manager.GetFreeMeetingUser());
        user->m_userId = id;
        user->m_mcuNo = kOtherMcuNo;
        user->m_confId = kConf;
        user->m_conference = &Conference();
        user->bHasVideo = hasVideo;
        LockedMap<uint32_t, CMeetingUser*>::WriteGuard users(Conference().Users());
        (*users)[id] = user;
        return *user;
    }
    // A link of the conference to the other server (not started).
    CMcuUser& AddLink(uint32_t id, uint32_t mcuNo, uint16_t tcpPort = 0, uint16_t audioPort = 0)
    {
        auto* link = static_cast<CMcuUser*>(m_manager.GetFreeMcuUser());
        link->m_userId = id;
        link->m_mcuNo = mcuNo;
        link->m_confId = kConf;
        link->m_conference = &Conference();
        link->m_mediaAddress = htonl(INADDR_LOOPBACK);
        link->m_peerPort = tcpPort;
        link->m_audioPort = audioPort;
        LockedMap<uint32_t, CMcuUser*>::WriteGuard links(Conference().Links());
        (*links)[id] = link;
        return *link;
    }
    // Moves the server's clock, letting the timer ring run at each of its
    // ticks; each of `alive`, and the other server's end of a link, sends its
    // keep-alive at each step.
    void Advance(uint32_t ms, const std::vector<MediaPeer*>& alive = {}, TestClient* otherServer = nullptr)
    {
        while (ms) {
            const uint32_t step = std::min<uint32_t>(ms, 2500);
            for (MediaPeer* peer : alive)
                peer->tcp->SendBody({0x2C, 0x08, 0, 0, 0, 0, 0, 0});
            if (otherServer)
                otherServer->SendBody({0x2C, 0x08, 0, 0, 0, 0, 0, 0});
            std::this_thread::sleep_for(10ms);
            m_clock.Advance(step);
            if (TimerQueue* queue = TimerQueue::Process())
                queue->Recheck();
            std::this_thread::sleep_for(10ms);
            ms -= step;
        }
    }
    std::string Log() const { return ReadAll(m_logPath); }
    // A command from the other server for `speaker`.
    static std::vector<uint8_t> FromOther(uint16_t id, uint32_t speaker, const std::vector<uint8_t>& payload,
                                          uint32_t mcuNo = kOtherMcuNo)
    {
        return Command(id, speaker, payload, mcuNo);
    }

    TempDir m_dir;
    std::string m_logPath = m_dir / "mcu.log";
    ServerLogger m_logger{"MCU", m_logPath};
    ManualClock m_clock;
    VideoRelay m_video;
    ConferenceServer m_server{"secret", m_clock, &m_video};
    CMcuManager& m_manager = m_server.Manager();
};
} // namespace

TEST_F(McuLinkTest, LoginHeartbeatSilenceAndNoFifthReconnect)
{
    MediaPeer a = Join("a");
    OtherServer other;
    CMcuUser& link = AddLink(kLinkId, kOtherMcuNo, other.port);
    ASSERT_TRUE(link.StartMcuUser(CMcuUser::kConnected));
    auto peer = other.Accept();
    ASSERT_TRUE(peer);
    const auto login = peer->Recv();
    ASSERT_TRUE(login);
    EXPECT_EQ(*login, ExpectedLogin(19, m_manager.BoundAudioPort()));
    EXPECT_EQ(Log().find("secret"), std::string::npos) << "the password is never logged";

    // No heartbeat within 30 s; one at the first timer run after that.
    Advance(29000, {&a});
    EXPECT_FALSE(peer->Recv(200));
    Advance(25000, {&a});
    const auto heartbeat = peer->Recv(3000);
    ASSERT_TRUE(heartbeat);
    EXPECT_EQ(*heartbeat, (std::vector<uint8_t>{0x2C, 0x08, 0, 0, 0, 0, 0, 0}));
    // Nothing heard for more than 60 s: the link is shut down.
    Advance(25000, {&a});
    EXPECT_TRUE(peer->WaitClosed());
    EXPECT_TRUE(
        WaitUntil([&] { return Log().find("CMcuUser::OnTimer心跳超时 DevID:7001.") != std::string::npos; }));
    EXPECT_TRUE(WaitUntil([&] { return link.m_state == CDeviceItem::kIdle; }));

    // A dropped link that stays silent for 90 s is reported to its conference.
    Advance(110000, {&a});
    EXPECT_TRUE(WaitUntil([&] {
        return Log().find("ReConnectTimer::Mcu连接超时,DevID:7001.") != std::string::npos &&
               Log().find("CConference::HandleDevConnectTimeout Userid: 7001.") != std::string::npos;
    }));

    // Four reconnects, each with the re-login; the fifth is not tried.
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(link.ResetMcuUser(nullptr)) << i;
        auto again = other.Accept();
        ASSERT_TRUE(again) << i;
        const auto relogin = again->Recv();
        ASSERT_TRUE(relogin);
        EXPECT_EQ(*relogin, ExpectedLogin(24, 0)) << i;
        EXPECT_EQ(link.m_state, CDeviceItem::kShutDownOther);
    }
    EXPECT_FALSE(link.ResetMcuUser(nullptr));
    EXPECT_FALSE(other.Accept(300)) << "no fifth reconnect";
}

TEST_F(McuLinkTest, CommandsOverTheLinkSpeakOnlyForTheOtherServersParticipants)
{
    MediaPeer a = Join("a");
    OtherServer other;
    AddRemote(kRemoteId);
    CMcuUser& link = AddLink(kLinkId, kOtherMcuNo, other.port);
    ASSERT_TRUE(link.StartMcuUser(CMcuUser::kConnected));
    auto peer = other.Accept();
    ASSERT_TRUE(peer && peer->Recv());

    // A chat of the remote participant reaches the local one.
    peer->SendBody(FromOther(kChat, kRemoteId, ChatPayload(0, "from afar")));
    auto msg = a.Expect(kChatMsg);
    ASSERT_FALSE(msg.empty());
    EXPECT_EQ(Get32(msg, 16), kRemoteId);
    EXPECT_EQ(std::string(msg.begin() + 32, msg.end()), "from afar");

    // Speaking for a local participant, in this server's name, or for nobody known: dropped.
    peer->SendBody(FromOther(kChat, a.id, ChatPayload(0, "forged local"), kMcuNo));
    peer->SendBody(FromOther(kChat, a.id, ChatPayload(0, "forged local, remote number")));
    peer->SendBody(FromOther(kChat, kMcuNo, ChatPayload(0, "own number"), kMcuNo));
    peer->SendBody(FromOther(kChat, kRemoteId + 5, ChatPayload(0, "nobody")));
    peer->SendBody(FromOther(kChat, kRemoteId, ChatPayload(0, "fence")));
    msg = a.Expect(kChatMsg);
    ASSERT_FALSE(msg.empty());
    EXPECT_EQ(std::string(msg.begin() + 32, msg.end()), "fence") << "nothing forged came first";
    EXPECT_TRUE(
        WaitUntil([&] { return Log().find("names user " + std::to_string(a.id)) != std::string::npos; }));

    // A local chat to the remote participant goes out through the link, stamped with the link's counter.
    a.Send(kChat, ChatPayload(kRemoteId, "over there"));
    const auto relayed = peer->Recv();
    ASSERT_TRUE(relayed);
    EXPECT_EQ(Get16(*relayed, 0), kChatMsg);
    EXPECT_EQ(Get32(*relayed, 4), 0u);
    EXPECT_EQ(Get32(*relayed, 8), kRemoteId);
    EXPECT_EQ(Get32(*relayed, 12), kOtherMcuNo);
    EXPECT_EQ(Get32(*relayed, 16), a.id);
}

TEST_F(McuLinkTest, SendStampsACopyAndADroppedLinkSendsNothing)
{
    MediaPeer a = Join("a");
    OtherServer other;
    CMcuUser& link = AddLink(kLinkId, kOtherMcuNo, other.port);
    ASSERT_TRUE(link.StartMcuUser(CMcuUser::kConnected));
    auto peer = other.Accept();
    ASSERT_TRUE(peer && peer->Recv());

    std::vector<uint8_t> packet = Command(kChatMsg, kRemoteId, U32s({1, 2, 3, 4}), kOtherMcuNo);
    Put32(packet, 4, 0xAAAAAAAA);
    const std::vector<uint8_t> shared = packet;
    for (uint32_t n = 0; n < 3; ++n) {
        EXPECT_TRUE(link.Send(packet.data(), static_cast<uint32_t>(packet.size())));
        EXPECT_EQ(packet, shared) << "the caller's packet stays as it was";
        const auto got = peer->Recv();
        ASSERT_TRUE(got);
        std::vector<uint8_t> expected = shared;
        Put32(expected, 4, n);
        EXPECT_EQ(*got, expected);
    }
    EXPECT_TRUE(link.Send(packet.data(), 0));
    EXPECT_FALSE(link.Send(packet.data(), 15)) << "shorter than a command";
    EXPECT_EQ(link.HistorySize(), 3u);

    link.DropMcuUser();
    EXPECT_TRUE(peer->WaitClosed());
    EXPECT_EQ(link.m_state, CDeviceItem::kIdle);
    EXPECT_FALSE(link.Send(packet.data(), static_cast<uint32_t>(packet.size())));
    EXPECT_EQ(link.SentPackets(), 3u);
}

TEST_F(McuLinkTest, AudioFromAClientGoesToEveryOtherLinkAndRelayedAudioToNone)
{
    // The first id handed out equals this server's number: the speaker takes the second.
    MediaPeer b = Join("b"), a = Join("a");
    ASSERT_NE(a.id, kMcuNo);
    const uint16_t audio = m_manager.BoundAudioPort();
    ASSERT_TRUE(a.Register(audio) && b.Register(audio) && b.OpenReception(audio));
    ASSERT_TRUE(a.TakeFloor());
    const int toOther = BoundUdp("127.0.0.1"), toSender = BoundUdp("127.0.0.1"),
              toSelf = BoundUdp("127.0.0.1");
    AddLink(kLinkId, kOtherMcuNo, 0, LocalPort(toOther));
    AddLink(a.id, kOtherMcuNo + 1, 0, LocalPort(toSender));
    AddLink(kMcuNo, kOtherMcuNo + 2, 0, LocalPort(toSelf));

    const std::vector<uint8_t> sent = Audio(kConf, a.id, 1);
    SendUdp(a.udp, sent, audio);
    std::vector<uint8_t> expected = sent;
    expected[0] = 20;
    Put32(expected, 10, kMcuNo);
    const auto atListener = RecvUdp(b.udp, 2000);
    const auto atLink = RecvUdp(toOther, 2000);
    ASSERT_TRUE(atListener && atLink);
    EXPECT_EQ(*atLink, expected);
    EXPECT_FALSE(RecvUdp(toSender, 200)) << "the link named as the sender";
    EXPECT_FALSE(RecvUdp(toSelf, 200)) << "the link named as this server";

    // Audio that was relayed already reaches the listeners, and no link.
    std::vector<uint8_t> relayed = Audio(kConf, a.id, 2);
    relayed[0] = 20;
    SendUdp(a.udp, relayed, audio);
    EXPECT_TRUE(RecvUdp(b.udp, 2000));
    EXPECT_FALSE(RecvUdp(toOther, 300));
    for (int fd : {toOther, toSender, toSelf})
        close(fd);
}

// ThreadSanitizer: the link's receive loop, its timer and sends from other threads at once.
TEST_F(McuLinkTest, ReceiveLoopTimerAndSendsRunTogether)
{
    MediaPeer a = Join("a");
    OtherServer other;
    AddRemote(kRemoteId);
    CMcuUser& link = AddLink(kLinkId, kOtherMcuNo, other.port);
    ASSERT_TRUE(link.StartMcuUser(CMcuUser::kConnected));
    auto peer = other.Accept();
    ASSERT_TRUE(peer && peer->Recv());

    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop)
            peer->Recv(50);
    });
    std::thread sender([&] {
        std::vector<uint8_t> packet = Command(kChatMsg, kRemoteId, U32s({1, 2}), kOtherMcuNo);
        for (int i = 0; i < 300; ++i)
            link.Send(packet.data(), static_cast<uint32_t>(packet.size()));
    });
    // The participant's own commands keep it alive while the clock runs the link's timer.
    std::atomic<bool> moved{false};
    std::thread clock([&] {
        Advance(120000);
        moved = true;
    });
    while (!moved) {
        peer->SendBody(FromOther(kChat, kRemoteId, ChatPayload(0, "x")));
        a.Send(kChat, ChatPayload(kRemoteId, "y"));
        std::this_thread::sleep_for(2ms);
    }
    sender.join();
    clock.join();
    stop = true;
    reader.join();
    EXPECT_GE(link.SentPackets(), 300u);
    EXPECT_LE(link.HistorySize(), CMcuUser::kHistory);
}

TEST_F(McuLinkTest, RemoteVideoGoesThroughTheLinkAndItsCloseReachesEverySubscriber)
{
    MediaPeer a = Join("a"), b = Join("b");
    OtherServer other;
    RtpSession otherMedia;
    ASSERT_EQ(otherMedia.Open(FreePort(SOCK_DGRAM), kLoopbackHost), kRtpOk);
    CMeetingUser& remote = AddRemote(kRemoteId, 1);
    CMcuUser& link = AddLink(kLinkId, kOtherMcuNo, other.port, otherMedia.GetPort());
    ASSERT_TRUE(link.StartMcuUser(CMcuUser::kConnected));
    auto peer = other.Accept();
    ASSERT_TRUE(peer && peer->Recv());

    // The request goes on to the source's server and opens a channel of state 5.
    a.Send(kCmdRequestVideo, U32s({kRemoteId}));
    const auto open = peer->Recv();
    ASSERT_TRUE(open);
    EXPECT_EQ(*open, Command(kMcuOpenVideo, kMcuNo, U32s({kRemoteId}), kOtherMcuNo));
    const auto answer = a.Expect(kCmdStartRecvVideo);
    ASSERT_EQ(answer.size(), 28u);
    EXPECT_EQ(answer[16], 4);
    EXPECT_EQ(Get32(answer, 20), kRemoteId);
    const uint16_t sendPort = Get16(answer, 24);
    EXPECT_GE(sendPort, 10002);
    EXPECT_TRUE(remote.m_videoChannel.IsRemote());

    // Control packets announce the channel every 15 s until the source's server answers with 17.
    auto control = NextMessage(otherMedia);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->data, ControlPacket(1, kRemoteId));
    const uint16_t receivePort = control->port;
    EXPECT_EQ(receivePort, remote.m_videoChannel.ReceivePort());
    Advance(12500, {&a, &b}, peer.get());
    EXPECT_FALSE(NextMessage(otherMedia, 300));
    Advance(5000, {&a, &b}, peer.get());
    control = NextMessage(otherMedia);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->data, ControlPacket(1, kRemoteId));
    otherMedia.SendTo(Control(17, kConf, kMcuNo), kLoopbackHost, receivePort);
    ASSERT_TRUE(WaitUntil(
        [&] { return remote.m_videoChannel.ControlState() == CVideoChannel::kControlAcknowledged; }));
    Advance(40000, {&a, &b}, peer.get());
    EXPECT_FALSE(NextMessage(otherMedia, 300)) << "acknowledged: no packet after 15 s";
    Advance(145000, {&a, &b}, peer.get());
    control = NextMessage(otherMedia);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->data, ControlPacket(3, kRemoteId));
    // A 18 from the source's server ends the control packets.
    otherMedia.SendTo(Control(18, kConf, kMcuNo), kLoopbackHost, receivePort);
    ASSERT_TRUE(
        WaitUntil([&] { return remote.m_videoChannel.ControlState() == CVideoChannel::kControlOff; }));
    Advance(185000, {&a, &b}, peer.get());
    EXPECT_FALSE(NextMessage(otherMedia, 300)) << "control packets off";

    // A second request shares the channel; frames from the other server reach the viewer.
    b.Send(kCmdRequestVideo, U32s({kRemoteId}));
    const auto second = b.Expect(kCmdStartRecvVideo);
    ASSERT_EQ(second.size(), 28u);
    EXPECT_EQ(second[16], 4);
    EXPECT_EQ(Get16(second, 24), sendPort);
    RtpSession view;
    ASSERT_EQ(view.Open(FreePort(SOCK_DGRAM), kLoopbackHost), kRtpOk);
    view.SendTo(Control(1, kConf, a.id, 2), kLoopbackHost, sendPort);
    const auto opened = NextMessage(view);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->data[0], 17);
    EXPECT_EQ(Get16(opened->data, 10), 0);
    VideoPacketHeader header;
    header.confId = kConf;
    header.userId = header.userId2 = kRemoteId;
    otherMedia.SendTo(BuildVideoMessage(header, std::vector<uint8_t>(300, 9)), kLoopbackHost, receivePort);
    const auto frame = NextMessage(view);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->data[0], 20);

    // The first viewer's stop leaves b's request; the last one closes the channel.
    a.Send(kCmdStopVideo, U32s({kRemoteId, 0}));
    EXPECT_FALSE(NextCommand(*peer, 300));
    b.Send(kCmdStopVideo, U32s({kRemoteId, 0}));
    control = NextMessage(otherMedia);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->data, ControlPacket(2, kRemoteId));
    const auto stop = NextCommand(*peer);
    ASSERT_TRUE(stop);
    std::vector<uint8_t> expectedStop = Command(kMcuStopVideo, kMcuNo, U32s({kRemoteId}), kOtherMcuNo);
    Put32(expectedStop, 4, 1);
    EXPECT_EQ(*stop, expectedStop);
    for (MediaPeer* p : {&a, &b}) {
        const auto closed = p->Expect(kCmdStartRecvVideo);
        ASSERT_EQ(closed.size(), 28u);
        EXPECT_EQ(closed[16], 1);
        EXPECT_EQ(Get32(closed, 20), kRemoteId);
        EXPECT_EQ(Get16(closed, 24), 0);
    }
    EXPECT_FALSE(remote.m_videoChannel.IsOpen());

    // With the link dropped the request cannot go on: opening fails and nothing stays open.
    link.DropMcuUser();
    a.Send(kCmdRequestVideo, U32s({kRemoteId}));
    const auto failed = a.Expect(kCmdStartRecvVideo);
    ASSERT_EQ(failed.size(), 28u);
    EXPECT_EQ(failed[16], 2);
    EXPECT_FALSE(remote.m_videoChannel.IsOpen());
}
