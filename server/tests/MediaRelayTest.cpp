// The audio relay and the video channels in-process, on loopback, with a clock
// moved by hand: control answers, who may send and receive, and when a channel closes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <barrier>
#include <filesystem>
#include <future>

#include "Clock.h"
#include "ConferenceServer.h"
#include "ListenThread.h"
#include "MediaPackets.h"
#include "MediaPeer.h"
#include "MeetingUser.h"
#include "RtpReceive.h"
#include "RtpSession.h"
#include "VideoChannel.h"
#include "VideoRelay.h"

namespace {
using namespace std::chrono_literals;
constexpr uint32_t kConf = 55;

// The server, in this process, has let the port go.
bool PortFree(uint16_t port)
{
    return !HoldsUdpPort(getpid(), port);
}

// An RTP-style endpoint on a loopback address of its own choosing.
struct VideoEndpoint
{
    RtpSession session;
    bool Open(const char* address = "127.0.0.1")
    {
        in_addr a{};
        inet_pton(AF_INET, address, &a);
        return session.Open(FreePort(SOCK_DGRAM), ntohl(a.s_addr)) == kRtpOk;
    }
};

// A video message naming conference `conf` and participant `user`; its
// frame's first byte is `mark`, to tell the frames apart where they arrive.
std::vector<uint8_t> Frame(uint32_t conf, uint32_t user, uint8_t mark)
{
    VideoPacketHeader header;
    header.confId = conf;
    header.userId = header.userId2 = user;
    return BuildVideoMessage(header, std::vector<uint8_t>(100, mark));
}

// The mark of the frame `view` receives next; 0 when none comes within `timeoutMs`.
uint8_t NextMark(VideoEndpoint& view, int timeoutMs = 3000)
{
    const auto frame = NextMessage(view.session, timeoutMs);
    return frame && frame->size() > VideoPacketHeader::kSize ? (*frame)[VideoPacketHeader::kSize] : 0;
}

class MediaRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start());
        m_audio = m_manager.BoundAudioPort();
    }
    MediaPeer Join(const std::string& name, uint32_t conf = kConf)
    {
        MediaPeer peer = MediaPeer::Join(m_manager.BoundTcpPort(), conf, name, "secret");
        EXPECT_TRUE(peer.tcp) << name;
        return peer;
    }

    // `viewer` asks for `source`'s video; the channel's receive and send ports.
    std::pair<uint16_t, uint16_t> OpenChannel(MediaPeer& source, MediaPeer& viewer)
    {
        source.Send(kCmdAvInfo, {1, 1, 1, 0});
        EXPECT_FALSE(viewer.Expect(kCmdDeviceInfo).empty());
        viewer.Send(kCmdRequestVideo, U32s({source.id}));
        const auto recv = viewer.Expect(kCmdStartRecvVideo);
        const auto send = source.Expect(kCmdStartSendVideo);
        if (recv.size() != 28 || send.size() != 20 || recv[16] != 0)
            return {0, 0};
        return {Get16(send, 16), Get16(recv, 24)};
    }
    // The viewer's open control message: the answer's status, or -1 without one.
    int OpenView(VideoEndpoint& at, uint32_t id, uint16_t sendPort)
    {
        at.session.SendTo(Control(1, kConf, id, 2), kLoopbackHost, sendPort);
        const auto answer = NextMessage(at.session);
        if (!answer || answer->size() != 16 || (*answer)[0] != 17)
            return -1;
        return Get16(*answer, 10);
    }

    ManualClock m_clock;
    VideoRelay m_video;
    ConferenceServer m_server{"secret", m_clock, &m_video};
    CMcuManager& m_manager = m_server.Manager();
    uint16_t m_audio = 0;
};

TEST_F(MediaRelayTest, ControlDatagramsAreAnsweredFromTheirFirst16BytesOnly)
{
    MediaPeer a = Join("a");
    ASSERT_TRUE(a.Register(m_audio));
    struct Case
    {
        const char* what;
        std::vector<uint8_t> datagram;
        int answerType; // -1: no answer
        int status;     // -1: bytes 10-11 as sent
    };
    std::vector<uint8_t> longer = Control(1, kConf, a.id);
    longer.resize(40, 0xAA);
    std::vector<uint8_t> shortOpen = Control(1, kConf, a.id);
    shortOpen.resize(15);
    const Case cases[] = {
        {"open", Control(1, kConf, a.id), 17, 0},
        {"close", Control(2, kConf, a.id), 18, 0},
        {"register", Control(3, kConf, a.id), 19, -1},
        {"loss report", Control(5, kConf, a.id), 5, -1},
        {"open with a tail", longer, 17, 0},
        {"open of 15 bytes", shortOpen, -1, 0},
        {"unknown type", Control(6, kConf, a.id), -1, 0},
        {"another conference", Control(1, kConf + 1, a.id), -1, 0},
        {"nobody's id", Control(1, kConf, a.id + 100), -1, 0},
    };
    for (const Case& c : cases) {
        SendUdp(a.udp, c.datagram, m_audio);
        const auto answer = RecvUdp(a.udp, c.answerType < 0 ? 200 : 2000);
        if (c.answerType < 0) {
            EXPECT_FALSE(answer) << c.what;
            continue;
        }
        ASSERT_TRUE(answer) << c.what;
        std::vector<uint8_t> expected(c.datagram.begin(), c.datagram.begin() + 16);
        expected[0] = static_cast<uint8_t>(c.answerType);
        if (c.status >= 0)
            Put16(expected, 10, static_cast<uint16_t>(c.status));
        EXPECT_EQ(*answer, expected) << c.what;
    }
}

TEST_F(MediaRelayTest, OnlyTheFloorIsRelayedAndOnlyFromTheSpeakersOwnAddress)
{
    MediaPeer a = Join("a"), b = Join("b");
    ASSERT_TRUE(a.Register(m_audio) && b.Register(m_audio) && b.OpenReception(m_audio));
    SendUdp(a.udp, Audio(kConf, a.id, 1), m_audio);
    EXPECT_FALSE(RecvUdp(b.udp, 200)) << "no floor, no relay";

    ASSERT_TRUE(a.TakeFloor());
    const int stranger = BoundUdp("127.0.0.2");
    if (stranger < 0)
        GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    SendUdp(stranger, Audio(kConf, a.id, 2), m_audio);
    EXPECT_FALSE(RecvUdp(b.udp, 200)) << "audio in the speaker's name from another address";
    SendUdp(stranger, Control(3, kConf, b.id), m_audio);
    EXPECT_FALSE(RecvUdp(stranger, 200)) << "registration from another address";
    SendUdp(stranger, Control(2, kConf, b.id), m_audio);
    SendUdp(a.udp, Audio(kConf, a.id, 3), m_audio);
    const auto relayed = RecvUdp(b.udp, 2000);
    ASSERT_TRUE(relayed) << "b's port and reception stay as b set them";
    EXPECT_EQ(Get32(*relayed, 14), 3u);
    close(stranger);
}

TEST_F(MediaRelayTest, ListenersWhoseCopiesCannotArriveHoldUpNobodyElse)
{
    MediaPeer speaker = Join("speaker"), first = Join("first"), gone = Join("gone"), full = Join("full"),
              last = Join("last");
    for (MediaPeer* p : {&first, &gone, &full, &last})
        ASSERT_TRUE(p->Register(m_audio) && p->OpenReception(m_audio)) << p->id;
    ASSERT_TRUE(speaker.Register(m_audio) && speaker.TakeFloor());
    // One listener's port is closed, another's buffer fills at once and is never read.
    close(std::exchange(gone.udp, -1));
    const int smallest = 1;
    ASSERT_EQ(setsockopt(full.udp, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest), 0);

    uint32_t sequence = 0;
    for (int round = 0; round < 10; ++round) {
        const uint32_t firstOfRound = sequence + 1;
        for (int i = 0; i < 30; ++i)
            SendUdp(speaker.udp, Audio(kConf, speaker.id, ++sequence, 80), m_audio);
        for (MediaPeer* p : {&first, &last})
            for (uint32_t expected = firstOfRound; expected <= sequence; ++expected) {
                const auto copy = RecvUdp(p->udp, 2000);
                ASSERT_TRUE(copy) << "listener " << p->id << " lost " << expected;
                std::vector<uint8_t> wanted = Audio(kConf, speaker.id, expected, 80);
                wanted[0] = 20;
                Put32(wanted, 10, m_manager.McuNo());
                ASSERT_EQ(*copy, wanted) << "listener " << p->id;
            }
    }
    EXPECT_FALSE(RecvUdp(first.udp, 100)) << "one copy per datagram";
}

TEST_F(MediaRelayTest, ViewersAndFramesAreTakenOnlyFromTheirOwnAddresses)
{
    MediaPeer source = Join("cam"), viewer = Join("viewer");
    const auto [receivePort, sendPort] = OpenChannel(source, viewer);
    ASSERT_NE(sendPort, 0);
    VideoEndpoint strangerView, strangerSource, view, camera;
    if (!strangerView.Open("127.0.0.2") || !strangerSource.Open("127.0.0.2"))
        GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    ASSERT_TRUE(view.Open() && camera.Open());
    EXPECT_EQ(OpenView(strangerView, viewer.id, sendPort), kMediaOpenRefused) << "the viewer's id elsewhere";
    EXPECT_EQ(OpenView(view, viewer.id + 100, sendPort), kMediaOpenRefused) << "not a participant";
    EXPECT_EQ(OpenView(view, viewer.id, sendPort), 0);

    VideoPacketHeader header;
    header.confId = kConf;
    header.userId = header.userId2 = source.id;
    const auto injected = BuildVideoMessage(header, std::vector<uint8_t>(100, 1));
    const auto genuine = BuildVideoMessage(header, std::vector<uint8_t>(100, 2));
    strangerSource.session.SendTo(injected, kLoopbackHost, receivePort);
    camera.session.SendTo(genuine, kLoopbackHost, receivePort);
    const auto got = NextMessage(view.session);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)[20], 2) << "the genuine frame, not the injected one";
    EXPECT_FALSE(NextMessage(view.session, 200));

    // A close from another address cannot end someone else's viewing.
    strangerView.session.SendTo(Control(2, kConf, viewer.id, 2), kLoopbackHost, sendPort);
    EXPECT_FALSE(NextMessage(strangerView.session, 200));
    camera.session.SendTo(genuine, kLoopbackHost, receivePort);
    EXPECT_TRUE(NextMessage(view.session));
}

// Two participants behind one address (two clients on a PC, a terminal
// server, a NAT gateway), each the source of a channel of its own conference
// and watched there. Every step sends one frame and names who gets it.
TEST_F(MediaRelayTest, ParticipantsSharingAnAddressReachOnlyTheirOwnViewers)
{
    constexpr uint32_t kOtherConf = kConf + 1;
    MediaPeer a = Join("a"), viewerOfA = Join("viewer of a");
    MediaPeer b = Join("b", kOtherConf), viewerOfB = Join("viewer of b", kOtherConf);
    const auto [receiveA, sendA] = OpenChannel(a, viewerOfA);
    const auto [receiveB, sendB] = OpenChannel(b, viewerOfB);
    ASSERT_NE(sendA, 0);
    ASSERT_NE(sendB, 0);
    VideoEndpoint cameraA, cameraB, restartedCameraB, viewA, viewB;
    for (VideoEndpoint* e : {&cameraA, &cameraB, &restartedCameraB, &viewA, &viewB})
        ASSERT_TRUE(e->Open());
    ASSERT_EQ(OpenView(viewA, viewerOfA.id, sendA), 0);
    ASSERT_EQ(OpenView(viewB, viewerOfB.id, sendB), 0);

    struct Step
    {
        const char* what;
        VideoEndpoint& from;
        uint16_t to;
        uint32_t conf, user;
        uint32_t silenceMs;     // the clock moves on this far first
        VideoEndpoint* reaches; // nullptr: nobody
    };
    const Step steps[] = {
        {"b's first frame", cameraB, receiveB, kOtherConf, b.id, 0, &viewB},
        {"a's frame sent to b's port", cameraA, receiveB, kConf, a.id, 0, nullptr},
        {"a's frame naming b as participant", cameraA, receiveB, kConf, b.id, 0, nullptr},
        {"a's frame naming b's conference and b", cameraA, receiveB, kOtherConf, b.id, 0, nullptr},
        {"b's frame while a's socket is heard in b's name", cameraB, receiveB, kOtherConf, b.id, 0, nullptr},
        {"b's frame once a's socket fell silent", cameraB, receiveB, kOtherConf, b.id,
         CVideoChannel::kSourceMoveMs, &viewB},
        {"a's first frame, to its own port", cameraA, receiveA, kConf, a.id, 0, &viewA},
        {"b's frame sent to a's port", cameraB, receiveA, kOtherConf, b.id, 0, nullptr},
        {"b's frame naming a", cameraB, receiveA, kConf, a.id, 0, nullptr},
        {"b's restarted camera while its old port is heard", restartedCameraB, receiveB, kOtherConf, b.id,
         CVideoChannel::kSourceMoveMs - 1, nullptr},
        {"b's restarted camera once its old port fell silent", restartedCameraB, receiveB, kOtherConf, b.id,
         1, &viewB},
        {"b's old camera after the move", cameraB, receiveB, kOtherConf, b.id, 0, nullptr},
        {"b's restarted camera while the old one is heard again", restartedCameraB, receiveB, kOtherConf,
         b.id, 0, nullptr},
        {"b's restarted camera once the old one fell silent again", restartedCameraB, receiveB, kOtherConf,
         b.id, CVideoChannel::kSourceMoveMs, &viewB},
    };
    uint8_t mark = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        m_clock.Advance(step.silenceMs);
        step.from.session.SendTo(Frame(step.conf, step.user, ++mark), kLoopbackHost, step.to);
        for (VideoEndpoint* view : {&viewA, &viewB})
            if (view == step.reaches)
                EXPECT_EQ(NextMark(*view), mark);
            else
                EXPECT_EQ(NextMark(*view, 200), 0);
    }
}

// Two sockets of the source's address sending in its name within 2 s of each
// other: whichever came first, neither is relayed until the other has been
// silent for 2 s. Each step sends one frame after the clock moved on.
TEST_F(MediaRelayTest, TwoSocketsSendingInTheSourcesNameAreNeitherRelayedUntilOneFallsSilent)
{
    MediaPeer source = Join("cam"), viewer = Join("viewer");
    const auto [receivePort, sendPort] = OpenChannel(source, viewer);
    ASSERT_NE(sendPort, 0);
    VideoEndpoint first, second, view;
    for (VideoEndpoint* e : {&first, &second, &view})
        ASSERT_TRUE(e->Open());
    ASSERT_EQ(OpenView(view, viewer.id, sendPort), 0);

    struct Step
    {
        const char* what;
        VideoEndpoint& from;
        uint32_t silenceMs; // the clock moves on this far first
        bool reaches;
    };
    constexpr uint32_t kQuiet = CVideoChannel::kSourceMoveMs;
    const Step steps[] = {
        {"the first socket's first frame", first, 0, true},
        {"the second socket while the first is heard", second, kQuiet - 1, false},
        {"the first while the second is heard", first, 0, false},
        {"the second, the first silent for just under 2 s", second, kQuiet - 1, false},
        {"the second, the first silent for 2 s", second, 1, true},
        {"the second goes on alone", second, 100, true},
        {"the first again while the second is heard", first, 0, false},
        {"the second while the first is heard", second, kQuiet - 1, false},
        {"the first, the second silent for just under 2 s", first, kQuiet - 1, false},
        {"the first, the second silent for 2 s", first, 1, true},
        {"the first goes on alone", first, 100, true},
    };
    uint8_t mark = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        m_clock.Advance(step.silenceMs);
        step.from.session.SendTo(Frame(kConf, source.id, ++mark), kLoopbackHost, receivePort);
        EXPECT_EQ(NextMark(view, step.reaches ? 3000 : 200), step.reaches ? mark : 0);
    }
}

// Both viewers of a source stop at once, each as its client does: the stop
// command and the close on the channel's port. Whichever of the channel's
// loop and the commands sees the channel unwatched, the source is told to
// stop sending once.
TEST_F(MediaRelayTest, TheSourceIsToldOnceWhenItsLastViewersStopTogether)
{
    constexpr int kRounds = 40;
    MediaPeer source = Join("cam"), a = Join("a"), b = Join("b");
    source.Send(kCmdAvInfo, {1, 1, 1, 0});
    ASSERT_FALSE(a.Expect(kCmdDeviceInfo).empty());
    VideoEndpoint viewA, viewB;
    ASSERT_TRUE(viewA.Open() && viewB.Open());
    // Every command the source receives, in order; the count of stops among them.
    int stops = 0;
    const auto sourceReceives = [&](uint16_t wanted) {
        for (;;) {
            const auto packet = source.tcp->Recv(3000);
            if (!packet)
                return false;
            const uint16_t command = Get16(*packet, 0);
            stops += command == kCmdStopSendVideo;
            if (command == wanted)
                return true;
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        uint16_t sendPort = 0;
        for (MediaPeer* viewer : {&a, &b}) {
            viewer->Send(kCmdRequestVideo, U32s({source.id}));
            const auto answer = viewer->Expect(kCmdStartRecvVideo);
            ASSERT_EQ(answer.size(), 28u);
            ASSERT_EQ(answer[16], 0);
            sendPort = Get16(answer, 24);
        }
        ASSERT_TRUE(sourceReceives(kCmdStartSendVideo));
        ASSERT_EQ(OpenView(viewA, a.id, sendPort), 0);
        ASSERT_EQ(OpenView(viewB, b.id, sendPort), 0);
        // Watched for longer than a requester is awaited.
        m_clock.Advance(CVideoChannel::kFirstViewerMs);
        // The source sends nothing else, and forty rounds of this take the
        // clock past the silence limit: a request answered at each round's
        // time shows it heard, as a client's keep-alives would keep it.
        source.Send(kCmdGetMcuInfo, U32s({1}));
        ASSERT_TRUE(sourceReceives(kCmdMcuInfo));
        a.Send(kCmdStopVideo, U32s({source.id, 0}));
        viewB.session.SendTo(Control(2, kConf, b.id, 2), kLoopbackHost, sendPort);
        b.Send(kCmdStopVideo, U32s({source.id, 0}));
        viewA.session.SendTo(Control(2, kConf, a.id, 2), kLoopbackHost, sendPort);
        ASSERT_TRUE(sourceReceives(kCmdStopSendVideo));
        // The channel has closed before the next round asks for it again.
        ASSERT_TRUE(WaitUntil([&, s = sendPort] { return PortFree(s); }));
        while (NextMessage(viewA.session, 0) || NextMessage(viewB.session, 0)) {
        }
    }
    // A stop told late, after the last round's.
    if (!source.Expect(kCmdStopSendVideo, 300).empty())
        ++stops;
    EXPECT_EQ(stops, kRounds) << "one stop a round";
}

// A channel's ports go to the next channel at once, lowest first; frames
// still on their way to the closed channel's port must not reach the viewer
// of the channel that took it.
TEST_F(MediaRelayTest, LateFramesOfAClosedChannelDoNotReachTheChannelThatTookItsPort)
{
    constexpr uint32_t kOtherConf = kConf + 1;
    MediaPeer a = Join("a"), viewerOfA = Join("viewer of a");
    const auto [receiveA, sendA] = OpenChannel(a, viewerOfA);
    ASSERT_NE(sendA, 0);
    VideoEndpoint cameraA, cameraC, viewA, viewC;
    for (VideoEndpoint* e : {&cameraA, &cameraC, &viewA, &viewC})
        ASSERT_TRUE(e->Open());
    ASSERT_EQ(OpenView(viewA, viewerOfA.id, sendA), 0);
    cameraA.session.SendTo(Frame(kConf, a.id, 1), kLoopbackHost, receiveA);
    ASSERT_EQ(NextMark(viewA), 1);
    viewerOfA.Send(kCmdStopVideo, U32s({a.id, 0}));
    ASSERT_EQ(a.Expect(kCmdStopSendVideo).size(), 16u);
    ASSERT_TRUE(WaitUntil([&, r = receiveA, s = sendA] { return PortFree(r) && PortFree(s); }));

    MediaPeer c = Join("c", kOtherConf), viewerOfC = Join("viewer of c", kOtherConf);
    const auto [receiveC, sendC] = OpenChannel(c, viewerOfC);
    ASSERT_EQ(receiveC, receiveA) << "the lowest free port, the one a's channel gave back";
    ASSERT_EQ(OpenView(viewC, viewerOfC.id, sendC), 0);
    // For 2 s a's client goes on sending, its frames beside c's own.
    for (uint8_t step = 1; step <= 20; ++step) {
        cameraA.session.SendTo(Frame(kConf, a.id, 100), kLoopbackHost, receiveC);
        cameraC.session.SendTo(Frame(kOtherConf, c.id, step), kLoopbackHost, receiveC);
        ASSERT_EQ(NextMark(viewC), step);
        m_clock.Advance(100);
    }
    EXPECT_EQ(NextMark(viewC, 200), 0) << "none of a's frames";
}

TEST_F(MediaRelayTest, ASecondViewerSharesTheChannelAndTwoSourcesGetTheirOwn)
{
    MediaPeer a = Join("a"), b = Join("b"), c = Join("c");
    const auto [receiveA, sendA] = OpenChannel(a, b);
    ASSERT_NE(sendA, 0);
    // A source that has sent on its channel is not asked again.
    VideoEndpoint camera, view;
    ASSERT_TRUE(camera.Open() && view.Open());
    ASSERT_EQ(OpenView(view, b.id, sendA), 0);
    camera.session.SendTo(Frame(kConf, a.id, 1), kLoopbackHost, receiveA);
    ASSERT_EQ(NextMark(view), 1);
    c.Send(kCmdRequestVideo, U32s({a.id}));
    const auto again = c.Expect(kCmdStartRecvVideo);
    ASSERT_EQ(again.size(), 28u);
    EXPECT_EQ(again[16], 0);
    EXPECT_EQ(Get16(again, 24), sendA);
    EXPECT_TRUE(a.Expect(kCmdStartSendVideo, 300).empty()) << "the source is told once";

    const auto [receiveB, sendB] = OpenChannel(b, c);
    EXPECT_NE(receiveB, 0);
    EXPECT_NE(receiveB, receiveA);
    EXPECT_NE(sendB, sendA);

    c.Send(kCmdRequestVideo, U32s({c.id + 100}));
    const auto nobody = c.Expect(kCmdStartRecvVideo);
    ASSERT_EQ(nobody.size(), 28u);
    EXPECT_EQ(nobody[16], 1);
    EXPECT_EQ(Get32(nobody, 20), 0u);
}

// A start-send the source never acted on (lost to a shortage, or by its
// client) would leave every later viewer of its open channel without a frame.
TEST_F(MediaRelayTest, ASourceThatHasNotSentIsAskedAgainByTheNextViewer)
{
    MediaPeer source = Join("cam"), first = Join("first"), second = Join("second"), third = Join("third");
    const auto [receivePort, sendPort] = OpenChannel(source, first);
    ASSERT_NE(receivePort, 0);

    second.Send(kCmdRequestVideo, U32s({source.id}));
    const auto granted = second.Expect(kCmdStartRecvVideo);
    ASSERT_EQ(granted.size(), 28u);
    EXPECT_EQ(granted[16], 0);
    EXPECT_EQ(Get16(granted, 24), sendPort);
    const auto again = source.Expect(kCmdStartSendVideo);
    ASSERT_EQ(again.size(), 20u) << "the source has sent nothing on its channel: it is asked again";
    EXPECT_EQ(Get16(again, 16), receivePort);

    VideoEndpoint camera, view;
    ASSERT_TRUE(camera.Open() && view.Open());
    ASSERT_EQ(OpenView(view, first.id, sendPort), 0);
    camera.session.SendTo(Frame(kConf, source.id, 1), kLoopbackHost, receivePort);
    ASSERT_EQ(NextMark(view), 1);
    third.Send(kCmdRequestVideo, U32s({source.id}));
    ASSERT_EQ(third.Expect(kCmdStartRecvVideo).size(), 28u);
    EXPECT_TRUE(source.Expect(kCmdStartSendVideo, 300).empty()) << "a source that sends is asked once";
}

TEST_F(MediaRelayTest, AChannelClosesWhenNobodyWatchesAnyMore)
{
    struct Case
    {
        const char* what;
        std::function<void(MediaPeer& source, MediaPeer& viewer, VideoEndpoint& view, uint16_t sendPort)>
            leave;
    };
    const Case cases[] = {
        {"the requester never opens",
         [&](MediaPeer& source, MediaPeer&, VideoEndpoint&, uint16_t) {
             m_clock.Advance(9900);
             EXPECT_TRUE(source.Expect(kCmdStopSendVideo, 300).empty()) << "not yet";
             m_clock.Advance(100);
         }},
        {"the last viewer's close message",
         [&](MediaPeer&, MediaPeer& viewer, VideoEndpoint& view, uint16_t sendPort) {
             ASSERT_EQ(OpenView(view, viewer.id, sendPort), 0);
             view.session.SendTo(Control(2, kConf, viewer.id, 2), kLoopbackHost, sendPort);
             const auto ack = NextMessage(view.session);
             ASSERT_TRUE(ack);
             EXPECT_EQ((*ack)[0], 18);
         }},
        {"the last viewer's stop command",
         [&](MediaPeer& source, MediaPeer& viewer, VideoEndpoint& view, uint16_t sendPort) {
             ASSERT_EQ(OpenView(view, viewer.id, sendPort), 0);
             // 16 bytes end before the source's id: they name nobody.
             viewer.tcp->SendBody(Command(kCmdStopVideo, viewer.id));
             EXPECT_TRUE(source.Expect(kCmdStopSendVideo, 300).empty());
             viewer.Send(kCmdStopVideo, U32s({source.id, 0}));
         }},
        {"the last viewer leaves quietly",
         [&](MediaPeer&, MediaPeer& viewer, VideoEndpoint& view, uint16_t sendPort) {
             ASSERT_EQ(OpenView(view, viewer.id, sendPort), 0);
             viewer.tcp.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MediaPeer source = Join("cam"), viewer = Join("viewer");
        const auto [receivePort, sendPort] = OpenChannel(source, viewer);
        ASSERT_NE(sendPort, 0);
        VideoEndpoint view;
        ASSERT_TRUE(view.Open());
        c.leave(source, viewer, view, sendPort);
        EXPECT_EQ(source.Expect(kCmdStopSendVideo).size(), 16u);
        EXPECT_TRUE(WaitUntil([&, r = receivePort, s = sendPort] { return PortFree(r) && PortFree(s); }));
        source.tcp.reset();
        if (viewer.tcp)
            viewer.tcp.reset();
        ASSERT_TRUE(WaitUntil([&] { return m_manager.FindConference(kConf) == nullptr; }));
    }
}

TEST_F(MediaRelayTest, AChannelWaitsForARequesterThatHasNotOpenedYet)
{
    MediaPeer source = Join("cam"), a = Join("a"), b = Join("b");
    const auto [receivePort, sendPort] = OpenChannel(source, a);
    ASSERT_NE(sendPort, 0);
    VideoEndpoint viewA;
    ASSERT_TRUE(viewA.Open());
    ASSERT_EQ(OpenView(viewA, a.id, sendPort), 0);
    b.Send(kCmdRequestVideo, U32s({source.id}));
    ASSERT_EQ(b.Expect(kCmdStartRecvVideo).size(), 28u);

    viewA.session.SendTo(Control(2, kConf, a.id, 2), kLoopbackHost, sendPort);
    ASSERT_TRUE(NextMessage(viewA.session));
    EXPECT_TRUE(source.Expect(kCmdStopSendVideo, 300).empty()) << "b is still awaited";
    VideoEndpoint viewB;
    ASSERT_TRUE(viewB.Open());
    EXPECT_EQ(OpenView(viewB, b.id, sendPort), 0) << "the same channel takes b";

    // A requester that never opened stops: the channel has nobody left.
    MediaPeer c = Join("c");
    c.Send(kCmdRequestVideo, U32s({source.id}));
    ASSERT_EQ(c.Expect(kCmdStartRecvVideo).size(), 28u);
    b.Send(kCmdStopVideo, U32s({source.id, 0}));
    EXPECT_TRUE(source.Expect(kCmdStopSendVideo, 300).empty()) << "c is awaited";
    c.Send(kCmdStopVideo, U32s({source.id, 0}));
    EXPECT_EQ(source.Expect(kCmdStopSendVideo).size(), 16u);
}

TEST_F(MediaRelayTest, ASourceThatLeavesQuietlyFreesItsChannel)
{
    MediaPeer source = Join("cam"), viewer = Join("viewer"), other = Join("other");
    const auto [receivePort, sendPort] = OpenChannel(source, viewer);
    ASSERT_NE(sendPort, 0);
    VideoEndpoint view;
    ASSERT_TRUE(view.Open());
    ASSERT_EQ(OpenView(view, viewer.id, sendPort), 0);
    EXPECT_FALSE(PortFree(receivePort) || PortFree(sendPort)) << "the open channel holds both ports";
    source.tcp.reset();
    EXPECT_TRUE(WaitUntil([&, r = receivePort, s = sendPort] { return PortFree(r) && PortFree(s); }));
}

TEST_F(MediaRelayTest, StoppingTheServerWhileAChannelRunsEndsInTime)
{
    MediaPeer source = Join("cam"), viewer = Join("viewer");
    const auto [receivePort, sendPort] = OpenChannel(source, viewer);
    ASSERT_NE(sendPort, 0);
    VideoEndpoint view;
    ASSERT_TRUE(view.Open());
    ASSERT_EQ(OpenView(view, viewer.id, sendPort), 0);
    // Opens keep arriving, so the channel keeps looking up participants while the conference closes.
    std::atomic<bool> done{false};
    std::thread opener([&] {
        while (!done) {
            view.session.SendTo(Control(1, kConf, viewer.id, 2), kLoopbackHost, sendPort);
            std::this_thread::sleep_for(1ms);
        }
    });
    auto stopped = std::async(std::launch::async, [&] { m_manager.Stop(); });
    const bool inTime = stopped.wait_for(20s) == std::future_status::ready;
    done = true;
    opener.join();
    ASSERT_TRUE(inTime);
    EXPECT_TRUE(WaitUntil([&, r = receivePort, s = sendPort] { return PortFree(r) && PortFree(s); }));
}

// The descriptors this process has open.
size_t OpenDescriptors()
{
    size_t open = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
         it != std::filesystem::directory_iterator(); ++it)
        ++open;
    return open - 1; // the listing's own
}

// Channels opening side by side near the descriptor limit: each counts the
// free descriptors and opens its two sockets as one step, so that together
// they never take the ones kept for the participants already in. Room for
// four channels above those; twenty open at once, ten times over.
TEST(VideoChannelDescriptorTest, ChannelsOpeningTogetherLeaveTheKeptDescriptorsFree)
{
    constexpr int kChannels = 20;
    constexpr int kRoom = 4;
    ManualClock clock;
    std::vector<std::unique_ptr<CMeetingUser>> sources;
    for (int i = 0; i < kChannels; ++i)
        sources.push_back(std::make_unique<CMeetingUser>(clock, 10000));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        rlimit limit = before;
        limit.rlim_cur = OpenDescriptors() + ListenThread::kHeadroom + kRoom * CVideoChannel::kDescriptors;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
        std::barrier together(kChannels);
        std::atomic<int> opened{0};
        std::vector<std::thread> openers;
        for (auto& source : sources)
            openers.emplace_back([&, user = source.get()] {
                together.arrive_and_wait();
                CVideoChannel::Why why;
                opened += user->m_videoChannel.Start(why) ? 1 : 0;
            });
        for (std::thread& opener : openers)
            opener.join();
        const size_t open = OpenDescriptors();
        for (auto& source : sources)
            source->m_videoChannel.Stop();
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
        EXPECT_EQ(opened, kRoom);
        EXPECT_GE(limit.rlim_cur - open, static_cast<size_t>(ListenThread::kHeadroom))
            << open << " open of " << limit.rlim_cur;
    }
}
} // namespace
