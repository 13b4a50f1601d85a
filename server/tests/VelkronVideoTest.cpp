// The real server program's video channels at the sizes a company runs them:
// a viewer's request answered as fast with 1,500 sources watched as with 50,
// and a channel refused, and told of, when the server is at its descriptor
// limit while the video already watched goes on; and a participant sharing
// another's address that cannot show its pictures as the other's video.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CommandHeader.h"
#include "LoopbackUtil.h"
#include "MediaPackets.h"
#include "MediaPeer.h"
#include "RtpReceive.h"
#include "RtpSession.h"
#include "Swarm.h"
#include "TempDir.h"
#include "TestClient.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kFirstConf = 7000;

std::string LogOf(const Velkron& server)
{
    std::string all;
    for (const std::string& file : server.LogFiles())
        all += ReadAll(file);
    return all;
}

// `viewer` asks for `sourceId`'s video: the answer's result and send port, or
// nothing when no answer comes.
std::optional<std::pair<int, uint16_t>> RequestVideo(MediaPeer& viewer, uint32_t sourceId)
{
    viewer.Send(kCmdRequestVideo, U32s({sourceId}));
    const auto answer = viewer.Expect(kCmdStartRecvVideo);
    if (answer.size() != 28)
        return std::nullopt;
    return std::make_pair(static_cast<int>(answer[16]), Get16(answer, 24));
}

// A viewer as its client is: its command connection and the RTP-style
// session it receives video on, from the same address.
struct Viewer
{
    MediaPeer peer;
    RtpSession video;

    Viewer(uint16_t tcpPort, uint32_t conf, const std::string& name)
        : peer(MediaPeer::Join(tcpPort, conf, name, "pw"))
    {
        video.Open(FreePort(SOCK_DGRAM), 0);
    }
    // The next whole message on the video session, within `timeoutMs`.
    std::optional<std::vector<uint8_t>> NextMessage(int timeoutMs = 5000)
    {
        return ::NextMessage(video, timeoutMs);
    }
    // The open on the channel's send port, acknowledged with 17 and result 0.
    bool OpenView(uint16_t sendPort)
    {
        video.SendTo(Control(1, peer.conf, peer.id, 2), kLoopbackHost, sendPort);
        const auto ack = NextMessage();
        return ack && ack->size() == 16 && (*ack)[0] == 17 && Get16(*ack, 10) == 0;
    }
};

// The median time, of 20, from `viewer`'s request for `source`'s video to its
// answer; each request opens the source's channel and the viewer's stop
// closes it again.
double MedianAnswerMs(MediaPeer& viewer, MediaPeer& source)
{
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        const auto start = SteadyClock::now();
        const auto answer = RequestVideo(viewer, source.id);
        ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
        if (!answer || answer->first != 0 || source.Expect(kCmdStartSendVideo).empty())
            return -1;
        viewer.Send(kCmdStopVideo, U32s({source.id, 0}));
        if (source.Expect(kCmdStopSendVideo).empty())
            return -1;
    }
    std::sort(ms.begin(), ms.end());
    return (ms[9] + ms[10]) / 2;
}

// Sources of the swarm, kPerConference to a conference, each watched by the
// viewer of its conference, who opens on the channel as a client does.
class WatchedSources
{
public:
    static constexpr int kPerConference = 50;

    WatchedSources(Swarm& swarm, uint16_t tcpPort) : m_swarm(swarm), m_tcpPort(tcpPort) {}

    static uint32_t ConferenceOf(int n) { return kFirstConf + static_cast<uint32_t>(n / kPerConference); }

    // Sources [first, first + count) have video and are watched: false, with
    // `failure` saying why, when one of them could not be.
    bool Watch(int first, int count, std::string& failure)
    {
        for (int n = first; n < first + count; ++n)
            m_swarm.With(n, [&](Swarm::Member& m) {
                return SendBytes(m.fd, Frame(Command(kCmdAvInfo, m.id, {1, 1, 1, 0})));
            });
        for (int n = first; n < first + count; ++n) {
            Viewer& viewer = ViewerOf(n);
            if (!viewer.peer.tcp) {
                failure = "the viewer of conference " + std::to_string(ConferenceOf(n)) + " was not admitted";
                return false;
            }
            const uint32_t id = m_swarm.With(n, [](Swarm::Member& m) { return m.id; });
            // The source's devices reach the server on its own connection: ask until they are known.
            std::optional<std::pair<int, uint16_t>> answer;
            WaitUntil([&] { return (answer = RequestVideo(viewer.peer, id)) && answer->first != 1; }, 10000);
            if (!answer || answer->first != 0 || !viewer.OpenView(answer->second)) {
                failure = "source " + std::to_string(n) + " is not watched";
                return false;
            }
        }
        return true;
    }

    // The viewers keep themselves present.
    void KeepAlive()
    {
        for (auto& [conf, viewer] : m_viewers)
            viewer->peer.tcp->SendBody(EncodeKeepAlive());
    }

private:
    Viewer& ViewerOf(int n)
    {
        auto& viewer = m_viewers[ConferenceOf(n)];
        if (!viewer)
            viewer = std::make_unique<Viewer>(m_tcpPort, ConferenceOf(n),
                                              "viewer" + std::to_string(ConferenceOf(n)));
        return *viewer;
    }

    Swarm& m_swarm;
    uint16_t m_tcpPort;
    std::map<uint32_t, std::unique_ptr<Viewer>> m_viewers;
};
} // namespace

// 50 sources watched hold 100 video ports, 1,500 hold 3,000: a viewer's
// request, which opens its source's channel, is answered in at most twice the
// time with the many as with the few.
TEST(VelkronVideoTest, AChannelOpensAsFastWithThousandsOfPortsHeld)
{
    constexpr int kSources = 1500;
    if (Swarm::RaiseOwnLimit() < 8000)
        GTEST_SKIP() << "the hard descriptor limit here is below 8,000";
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    Swarm swarm(server.tcpPort, kSources);
    swarm.Connect(0, kSources, WatchedSources::ConferenceOf);
    ASSERT_TRUE(WaitUntil([&] { return swarm.Admitted(0, kSources) == kSources; }, 60000))
        << swarm.Admitted(0, kSources) << " of " << kSources << " admitted";

    MediaPeer probe = MediaPeer::Join(server.tcpPort, kFirstConf - 1, "probe source", "pw");
    MediaPeer viewer = MediaPeer::Join(server.tcpPort, kFirstConf - 1, "probe viewer", "pw");
    ASSERT_TRUE(probe.tcp && viewer.tcp);
    viewer.tcp->SendAtOnce();
    probe.Send(kCmdAvInfo, {1, 1, 1, 0});
    ASSERT_FALSE(viewer.Expect(kCmdDeviceInfo).empty());

    WatchedSources sources(swarm, server.tcpPort);
    std::string failure;
    ASSERT_TRUE(sources.Watch(0, 50, failure)) << failure;
    const double few = MedianAnswerMs(viewer, probe);
    ASSERT_GT(few, 0) << "the probe's channel opened and closed with 100 ports held";

    for (int first = 50; first < kSources; first += WatchedSources::kPerConference) {
        ASSERT_TRUE(sources.Watch(first, WatchedSources::kPerConference, failure)) << failure;
        sources.KeepAlive();
        for (MediaPeer* p : {&probe, &viewer})
            p->tcp->SendBody(EncodeKeepAlive());
    }
    // Other programs on a shared machine may be busy just then: the cost of
    // the ports held shows in every round, a passing load in one.
    double many = 0;
    for (int round = 0; round < 3 && (round == 0 || many > 2 * few); ++round) {
        many = MedianAnswerMs(viewer, probe);
        ASSERT_GT(many, 0) << "the probe's channel opened and closed with 3,000 ports held";
    }
    ::testing::Test::RecordProperty("answer_ms_100_ports", std::to_string(few));
    ::testing::Test::RecordProperty("answer_ms_3000_ports", std::to_string(many));
    EXPECT_LE(many, 2 * few) << "median answer with 100 ports held " << few << " ms, with 3,000 " << many
                             << " ms";
    EXPECT_EQ(server.Terminate(60s), 0);
}

// At the limit of descriptors, a viewer's request for a video not yet sent is
// refused (result 2) and the log names the shortage within 2 s, while the
// video already watched still reaches its viewer.
TEST(VelkronVideoTest, AtTheDescriptorLimitAChannelIsRefusedAndToldWhileWatchedVideoGoesOn)
{
    constexpr uint32_t kConf = kFirstConf;
    Velkron server;
    server.LimitDescriptors(256, 256);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    MediaPeer watched = MediaPeer::Join(server.tcpPort, kConf, "watched", "pw");
    MediaPeer waiting = MediaPeer::Join(server.tcpPort, kConf, "waiting", "pw");
    Viewer viewer(server.tcpPort, kConf, "viewer");
    ASSERT_TRUE(watched.tcp && waiting.tcp && viewer.peer.tcp);
    for (MediaPeer* source : {&watched, &waiting})
        source->Send(kCmdAvInfo, {1, 1, 1, 0});
    ASSERT_FALSE(viewer.peer.Expect(kCmdDeviceInfo).empty());
    ASSERT_FALSE(viewer.peer.Expect(kCmdDeviceInfo).empty());
    const auto opened = RequestVideo(viewer.peer, watched.id);
    ASSERT_TRUE(opened && opened->first == 0);
    const auto startSend = watched.Expect(kCmdStartSendVideo);
    ASSERT_EQ(startSend.size(), 20u);
    const uint16_t receivePort = Get16(startSend, 16);
    ASSERT_TRUE(viewer.OpenView(opened->second));

    RtpSession camera;
    ASSERT_EQ(camera.Open(FreePort(SOCK_DGRAM), 0), kRtpOk);
    VideoPacketHeader header;
    header.confId = kConf;
    header.userId = header.userId2 = watched.id;
    uint8_t mark = 0;
    // The next frame of the watched source reaches the viewer whole.
    const auto frameReachesViewer = [&] {
        const std::vector<uint8_t> frame = BuildVideoMessage(header, std::vector<uint8_t>(2000, ++mark));
        camera.SendTo(frame, kLoopbackHost, receivePort);
        const auto got = viewer.NextMessage();
        return got && got->size() == frame.size() && (*got)[VideoPacketHeader::kSize] == mark;
    };
    ASSERT_TRUE(frameReachesViewer());

    // Logins until the listener refuses one: the descriptors left are those it keeps free.
    std::vector<std::unique_ptr<TestClient>> crowd;
    for (int n = 0;; ++n) {
        ASSERT_LT(n, 256) << "every login admitted on a limit of 256 descriptors";
        auto client = std::make_unique<TestClient>(server.tcpPort, Swarm::HostOf(n).c_str());
        const bool admitted = client->Connected() &&
                              client->SendBody(LoginBody(kConf + 1 + static_cast<uint32_t>(n / 10),
                                                         "desk" + std::to_string(n), "pw")) &&
                              [&] {
                                  const auto reply = client->Recv(10000);
                                  return reply && reply->size() >= 86 && Get16(*reply, 0) == 0;
                              }();
        if (!admitted)
            break;
        crowd.push_back(std::move(client));
    }

    const auto refused = RequestVideo(viewer.peer, waiting.id);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, 2) << "the channel of a video not yet sent is not opened";
    EXPECT_TRUE(waiting.Expect(kCmdStartSendVideo, 300).empty());
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string log = LogOf(server);
            return log.find("VideoChannel: refusing new video channels (too few descriptors left)") !=
                   std::string::npos;
        },
        2000))
        << LogOf(server);
    EXPECT_TRUE(frameReachesViewer()) << "the watched source's video goes on";
    EXPECT_EQ(server.Terminate(60s), 0);
}

// M and V log in from one address, W from another. M asks for V's video and,
// before V's camera starts, sends frames in V's name to every port from the
// first video port up to the send port it was told (V's receive port, the one
// below, among them), then every 0.5 s. Once V sends, none of M's frames
// reach W and the log names the two sockets' ports within 2 s; once M is
// silent, V's frames reach W.
TEST(VelkronVideoTest, AParticipantOnASharedAddressCannotShowItsPicturesAsAnothersVideo)
{
    using std::chrono::milliseconds;
    constexpr uint32_t kConf = kFirstConf;
    constexpr char kShared[] = "127.0.97.1";
    constexpr uint32_t kSharedHost = 0x7F006101;
    constexpr uint16_t kFirstVideoPort = 10001;
    enum : uint8_t
    {
        kFromM = 1,
        kFromV = 2
    };
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    MediaPeer m = MediaPeer::Join(server.tcpPort, kConf, "m", "pw", kShared);
    MediaPeer v = MediaPeer::Join(server.tcpPort, kConf, "v", "pw", kShared);
    Viewer w(server.tcpPort, kConf, "w");
    ASSERT_TRUE(m.tcp && v.tcp && w.peer.tcp);
    v.Send(kCmdAvInfo, {1, 1, 1, 0});
    ASSERT_FALSE(w.peer.Expect(kCmdDeviceInfo).empty());
    RtpSession mSocket, vCamera;
    ASSERT_EQ(mSocket.Open(FreePort(SOCK_DGRAM), kSharedHost), kRtpOk);
    ASSERT_EQ(vCamera.Open(FreePort(SOCK_DGRAM), kSharedHost), kRtpOk);

    // A frame in V's name; its first bytes say who sent it and its number.
    VideoPacketHeader header;
    header.confId = kConf;
    header.userId = header.userId2 = v.id;
    const auto frame = [&](uint8_t from, uint16_t number) {
        std::vector<uint8_t> body(100, 0);
        body[0] = from;
        body[1] = static_cast<uint8_t>(number >> 8);
        body[2] = static_cast<uint8_t>(number);
        return BuildVideoMessage(header, body);
    };
    const auto told = RequestVideo(m, v.id);
    ASSERT_TRUE(told && told->first == 0);
    const uint16_t sendPort = told->second;
    ASSERT_GT(sendPort, kFirstVideoPort);
    uint16_t mRounds = 0;
    const auto mSends = [&] {
        ++mRounds;
        for (uint32_t port = kFirstVideoPort; port <= sendPort; ++port)
            mSocket.SendTo(frame(kFromM, mRounds), kLoopbackHost, static_cast<uint16_t>(port));
    };
    mSends();
    auto mNext = SteadyClock::now() + milliseconds(500);
    const auto startSend = v.Expect(kCmdStartSendVideo);
    ASSERT_EQ(startSend.size(), 20u);
    const uint16_t receivePort = Get16(startSend, 16);
    ASSERT_TRUE(receivePort >= kFirstVideoPort && receivePort < sendPort) << "among the ports M sends to";
    const auto watching = RequestVideo(w.peer, v.id);
    ASSERT_TRUE(watching && watching->first == 0 && watching->second == sendPort);
    ASSERT_TRUE(w.OpenView(sendPort));

    // What reaches W: the last of M's rounds seen, and which of V's frames.
    uint16_t mLatestSeen = 0;
    std::vector<bool> vSeen;
    const auto wReceives = [&] {
        w.video.Receive();
        RtpMessage got;
        while (w.video.GetMessage(got)) {
            if (got.data.size() < VideoPacketHeader::kSize + 3)
                continue;
            const uint8_t* body = got.data.data() + VideoPacketHeader::kSize;
            const uint16_t number = static_cast<uint16_t>(body[1] << 8 | body[2]);
            if (body[0] == kFromM)
                mLatestSeen = std::max(mLatestSeen, number);
            else if (body[0] == kFromV && number < vSeen.size())
                vSeen[number] = true;
        }
    };
    uint16_t vSent = 0;
    const auto vSends = [&] {
        vSeen.push_back(false);
        vCamera.SendTo(frame(kFromV, vSent++), kLoopbackHost, receivePort);
    };
    const auto twoPortsLogged = [&] {
        const std::string log = LogOf(server);
        const std::string mPort = std::to_string(mSocket.GetPort()),
                          vPort = std::to_string(vCamera.GetPort());
        return log.find("two sockets of 127.0.97.1 send video in the name of user " + std::to_string(v.id)) !=
                   std::string::npos &&
               (log.find("ports " + mPort + " and " + vPort) != std::string::npos ||
                log.find("ports " + vPort + " and " + mPort) != std::string::npos);
    };

    // V's camera sends every 0.1 s for 3 s, M every 0.5 s beside it.
    const uint16_t mRoundsBeforeV = mRounds;
    const auto vStart = SteadyClock::now();
    std::optional<SteadyClock::duration> loggedAfter;
    for (auto vNext = vStart; vSent < 30;) {
        if (SteadyClock::now() >= vNext) {
            vSends();
            vNext += milliseconds(100);
        }
        if (SteadyClock::now() >= mNext) {
            mSends();
            mNext += milliseconds(500);
        }
        wReceives();
        if (!loggedAfter && twoPortsLogged())
            loggedAfter = SteadyClock::now() - vStart;
        std::this_thread::sleep_until(std::min(vNext, mNext));
    }
    wReceives();
    EXPECT_LE(mLatestSeen, mRoundsBeforeV) << "M's frames sent after V's first reached W";
    if (!loggedAfter && WaitUntil(twoPortsLogged, 2000))
        loggedAfter = SteadyClock::now() - vStart;
    ASSERT_TRUE(loggedAfter) << LogOf(server);
    EXPECT_LE(*loggedAfter, milliseconds(2000)) << "the log named the two ports late";

    // M falls silent: once it has been for 2 s, V's frames reach W again.
    const auto vReachesW = [&] {
        vSends();
        const auto next = SteadyClock::now() + milliseconds(100);
        wReceives();
        std::this_thread::sleep_until(next);
        wReceives();
        return std::find(vSeen.begin(), vSeen.end(), true) != vSeen.end();
    };
    ASSERT_TRUE(WaitUntil(vReachesW, 10000)) << "none of V's frames reached W after M fell silent";
    const uint16_t firstCounted = vSent;
    for (int i = 0; i < 20; ++i) {
        const auto next = SteadyClock::now() + milliseconds(100);
        vSends();
        wReceives();
        std::this_thread::sleep_until(next);
    }
    const auto counted = [&] {
        wReceives();
        return static_cast<int>(std::count(vSeen.begin() + firstCounted, vSeen.end(), true));
    };
    WaitUntil([&] { return counted() == 20; }, 2000);
    EXPECT_GE(counted(), 18) << "of V's 20 frames after M fell silent";
    EXPECT_LE(mLatestSeen, mRoundsBeforeV);
    EXPECT_EQ(server.Terminate(60s), 0);
}
