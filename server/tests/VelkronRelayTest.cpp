// Audio and video through the real server program on loopback, with clients
// that log in over TCP.
#include <gtest/gtest.h>

#include "MediaPackets.h"
#include "MediaPeer.h"
#include "RtpReceive.h"
#include "RtpSession.h"
#include "VelkronProcess.h"

namespace {
constexpr uint32_t kConf = 31;

class VelkronRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_server.WaitStarted()) << m_server.Console();
    }
    MediaPeer Join(const std::string& name)
    {
        MediaPeer peer = MediaPeer::Join(m_server.tcpPort, kConf, name, "pw");
        EXPECT_TRUE(peer.tcp) << name << " logs in";
        return peer;
    }

    Velkron m_server;
};

// What a listener got within `timeoutMs`: every audio datagram, in order.
std::vector<std::vector<uint8_t>> Heard(MediaPeer& peer, size_t count, int timeoutMs = 2000)
{
    std::vector<std::vector<uint8_t>> heard;
    while (heard.size() < count) {
        auto datagram = RecvUdp(peer.udp, timeoutMs);
        if (!datagram)
            break;
        heard.push_back(*datagram);
    }
    return heard;
}

TEST_F(VelkronRelayTest, SpeakersReachEveryListenerWithReceptionOnAndNobodyElse)
{
    MediaPeer a = Join("a"), b = Join("b"), c = Join("c"), deaf = Join("deaf");
    const uint16_t port = m_server.udpPort;
    for (MediaPeer* p : {&a, &b, &c, &deaf})
        ASSERT_TRUE(p->Register(port));
    for (MediaPeer* p : {&a, &b, &c})
        ASSERT_TRUE(p->OpenReception(port));
    ASSERT_TRUE(a.TakeFloor());
    ASSERT_TRUE(b.TakeFloor());

    // Two speakers at once, interleaved.
    for (uint32_t seq = 1; seq <= 3; ++seq) {
        SendUdp(a.udp, Audio(kConf, a.id, seq), port);
        SendUdp(b.udp, Audio(kConf, b.id, seq), port);
    }
    const auto atC = Heard(c, 6);
    ASSERT_EQ(atC.size(), 6u);
    size_t fromA = 0;
    for (const auto& d : atC) {
        const uint32_t sender = Get32(d, 6);
        ASSERT_TRUE(sender == a.id || sender == b.id);
        fromA += sender == a.id;
        EXPECT_EQ(d[0], 20) << "marked relayed";
        EXPECT_EQ(Get32(d, 10), 10000u) << "origin rewritten to the server's McuNo";
        std::vector<uint8_t> expected = Audio(kConf, sender, Get32(d, 14));
        expected[0] = 20;
        Put32(expected, 10, 10000);
        EXPECT_EQ(d, expected) << "everything else as sent";
    }
    EXPECT_EQ(fromA, 3u);
    EXPECT_EQ(Heard(a, 3).size(), 3u) << "a hears b only";
    EXPECT_EQ(Heard(b, 3).size(), 3u) << "b hears a only";
    EXPECT_FALSE(RecvUdp(a.udp, 200)) << "a speaker never hears itself";
    EXPECT_FALSE(RecvUdp(deaf.udp, 200)) << "reception off hears nothing";
}

TEST_F(VelkronRelayTest, ReRegistrationFromANewPortMovesTheRelayThere)
{
    MediaPeer a = Join("a"), b = Join("b");
    const uint16_t port = m_server.udpPort;
    ASSERT_TRUE(a.Register(port) && b.Register(port) && b.OpenReception(port));
    ASSERT_TRUE(a.TakeFloor());
    SendUdp(a.udp, Audio(kConf, a.id, 1), port);
    ASSERT_TRUE(RecvUdp(b.udp, 2000));

    const int moved = BoundUdp("127.0.0.1");
    SendUdp(moved, Control(3, kConf, b.id), port);
    const auto ack = RecvUdp(moved, 2000);
    ASSERT_TRUE(ack);
    EXPECT_EQ((*ack)[0], 19);
    SendUdp(a.udp, Audio(kConf, a.id, 2), port);
    const auto relayed = RecvUdp(moved, 2000);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(Get32(*relayed, 14), 2u);
    EXPECT_FALSE(RecvUdp(b.udp, 200)) << "the old port gets nothing more";
    close(moved);
}

TEST_F(VelkronRelayTest, RequestedVideoReachesTheViewerWholeAndInOrderAndTheLastStopFreesThePorts)
{
    MediaPeer source = Join("camera"), viewer = Join("viewer");
    source.Send(kCmdAvInfo, {1, 1, 1, 0});
    ASSERT_FALSE(viewer.Expect(kCmdDeviceInfo).empty()) << "the source's devices are known";
    viewer.Send(kCmdRequestVideo, U32s({source.id}));
    const auto startRecv = viewer.Expect(kCmdStartRecvVideo);
    ASSERT_EQ(startRecv.size(), 28u);
    ASSERT_EQ(startRecv[16], 0) << m_server.Console();
    const auto startSend = source.Expect(kCmdStartSendVideo);
    ASSERT_EQ(startSend.size(), 20u);
    const uint16_t receivePort = Get16(startSend, 16);
    EXPECT_EQ(Get32(startRecv, 20), source.id);
    const uint16_t sendPort = Get16(startRecv, 24);
    EXPECT_GE(receivePort, 10001);
    EXPECT_GE(sendPort, 10002);

    RtpSession viewerSession, sourceSession;
    ASSERT_EQ(viewerSession.Open(FreePort(SOCK_DGRAM), 0), kRtpOk);
    ASSERT_EQ(sourceSession.Open(FreePort(SOCK_DGRAM), 0), kRtpOk);
    viewerSession.SendTo(Control(1, kConf, viewer.id, 2), kLoopbackHost, sendPort);
    const auto opened = NextMessage(viewerSession);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->size(), 16u);
    EXPECT_EQ((*opened)[0], 17);
    EXPECT_EQ(Get16(*opened, 10), 0) << "added";

    const std::vector<size_t> frames = {1, 29, 30, 1382, 1383, 20000, VideoPacketHeader::kMaxFrame};
    VideoPacketHeader header;
    header.confId = kConf;
    header.userId = header.userId2 = source.id;
    std::vector<std::vector<uint8_t>> sent;
    for (size_t size : frames) {
        std::vector<uint8_t> frame(size);
        for (size_t i = 0; i < size; ++i)
            frame[i] = static_cast<uint8_t>(i * 13 + size);
        sent.push_back(BuildVideoMessage(header, frame));
        ASSERT_EQ(sourceSession.SendTo(sent.back(), kLoopbackHost, receivePort), kRtpOk);
    }
    EXPECT_EQ(sent.back().size(), kMaxMediaMessage);
    for (auto& expected : sent) {
        const auto got = NextMessage(viewerSession);
        ASSERT_TRUE(got) << "frame of " << expected.size() << " bytes";
        expected[0] = 20;
        EXPECT_EQ(*got, expected) << "whole, in order, marked relayed";
        EXPECT_TRUE(ParseVideoMessage(*got)) << "checksum intact";
    }

    EXPECT_TRUE(HoldsUdpPort(m_server.Pid(), receivePort) && HoldsUdpPort(m_server.Pid(), sendPort))
        << "the open channel holds both ports";
    viewer.Send(kCmdStopVideo, U32s({source.id, 0}));
    EXPECT_EQ(source.Expect(kCmdStopSendVideo).size(), 16u);
    EXPECT_TRUE(WaitUntil([&] {
        return !HoldsUdpPort(m_server.Pid(), receivePort) && !HoldsUdpPort(m_server.Pid(), sendPort);
    })) << "both ports free after the last stop";
}
} // namespace
