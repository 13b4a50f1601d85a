// One video channel on loopback, its clock moved by hand: two sockets of the
// source's address sending in its name, as the log tells it while it lasts and
// when it ends, and a clock far past the last frame of a socket gone.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "Clock.h"
#include "LoopbackUtil.h"
#include "MediaPackets.h"
#include "MediaPeer.h"
#include "MeetingUser.h"
#include "RtpSession.h"
#include "ServerLogger.h"
#include "TempDir.h"
#include "TextCount.h"
#include "VideoChannel.h"

namespace {
constexpr uint32_t kConf = 71;
constexpr uint32_t kSource = 5;
constexpr uint32_t kViewer = 6;

// An RTP-style endpoint on 127.0.0.1.
struct Endpoint
{
    RtpSession session;
    bool Open() { return session.Open(FreePort(SOCK_DGRAM), kLoopbackHost) == kRtpOk; }
    uint16_t Port() const { return session.GetPort(); }
};

// A frame in the source's name whose first byte is `mark`.
std::vector<uint8_t> Frame(uint8_t mark)
{
    VideoPacketHeader header;
    header.confId = kConf;
    header.userId = header.userId2 = kSource;
    return BuildVideoMessage(header, std::vector<uint8_t>(100, mark));
}

class VideoSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        m_log = std::make_unique<ServerLogger>("MCU", m_dir / "server.log");
        m_log->m_threshold = ServerLogger::kInfo;
        ServerLogger::SetProcess(m_log.get());
        m_source.m_confId = kConf;
        m_source.m_userId = kSource;
        m_source.m_mediaAddress = htonl(INADDR_LOOPBACK);
        for (Endpoint* e : {&m_first, &m_second, &m_view, &m_probe})
            ASSERT_TRUE(e->Open());
        CVideoChannel::Why why;
        ASSERT_TRUE(Channel().Start(why));
        Channel().AddReceiver(kViewer, kLoopbackHost, m_view.Port(), 2);
    }
    void TearDown() override
    {
        Channel().Stop();
        ServerLogger::SetProcess(nullptr);
    }
    CVideoChannel& Channel() { return m_source.m_videoChannel; }
    std::string Log() const { return ReadAll(m_dir / "server.log"); }

    // Sends a frame from `from`; true when the viewer gets it, false when the
    // channel has dealt with it and the viewer got nothing.
    bool Relayed(Endpoint& from)
    {
        const uint8_t mark = ++m_mark;
        from.session.SendTo(Frame(mark), kLoopbackHost, Channel().ReceivePort());
        AllDealtWith();
        RtpMessage message;
        if (m_view.session.Receive() == kRtpOk && m_view.session.GetMessage(message))
            return message.data.size() > VideoPacketHeader::kSize &&
                   message.data[VideoPacketHeader::kSize] == mark;
        return false;
    }
    // Returns once the channel's loop has dealt with every datagram sent to
    // it before: a loss report is answered from the send socket before the
    // receive socket is read in the same round, so the second answer comes
    // from a round that began after the first was sent.
    void AllDealtWith()
    {
        for (int round = 0; round < 2; ++round) {
            m_probe.session.SendTo(Control(kMediaLossReport, kConf, kViewer, 2), kLoopbackHost,
                                   Channel().SendPort());
            ASSERT_TRUE(WaitUntil([&] {
                RtpMessage answer;
                return m_probe.session.Receive() == kRtpOk && m_probe.session.GetMessage(answer);
            }));
        }
    }
    std::string Ports() const
    {
        return "from ports " + std::to_string(m_first.Port()) + " and " + std::to_string(m_second.Port());
    }

    TempDir m_dir;
    std::unique_ptr<ServerLogger> m_log;
    ManualClock m_clock;
    CMeetingUser m_source{m_clock, 10000};
    Endpoint m_first, m_second, m_view, m_probe;
    uint8_t m_mark = 0;
};

// The second socket sends every 1,999 ms of the clock, the first between:
// neither is relayed, a line says so when it begins and once a minute while
// it lasts. Then only the first sends, every 500 ms: its first frame after
// 2 s of the second's silence is relayed, and a line says so.
TEST_F(VideoSourceTest, AContentionIsLoggedWhenItBeginsEveryMinuteWhileItLastsAndWhenItEnds)
{
    constexpr uint32_t kStep = CVideoChannel::kSourceMoveMs - 1;
    const std::string began = "VideoChannel: two sockets of 127.0.0.1 send video in the name of user 5 of "
                              "conference 71, " +
                              Ports();
    const std::string still =
        "VideoChannel: still two sockets of 127.0.0.1 sending video in the name of user 5 "
        "of conference 71, ";
    const std::string ended =
        "VideoChannel: relaying the video of user 5 of conference 71 from 127.0.0.1 again, "
        "from port " +
        std::to_string(m_first.Port());
    ASSERT_TRUE(Relayed(m_first));
    EXPECT_FALSE(Relayed(m_second));
    EXPECT_EQ(Count(Log(), began), 1u);
    uint32_t sinceLine = 0;
    size_t stillLines = 0;
    for (int step = 1; step <= 62; ++step) {
        SCOPED_TRACE(step);
        m_clock.Advance(kStep);
        sinceLine += kStep;
        EXPECT_FALSE(Relayed(step % 2 ? m_first : m_second));
        if (sinceLine >= CVideoChannel::kContentionLineMs) {
            ++stillLines;
            sinceLine = 0;
        }
        const std::string log = Log();
        EXPECT_EQ(Count(log, still), stillLines);
        EXPECT_EQ(Count(log, began), 1u);
        EXPECT_EQ(Count(log, ended), 0u);
    }
    EXPECT_EQ(stillLines, 2u);
    // The last step was the second socket's.
    uint32_t silence = 0;
    while (silence < CVideoChannel::kSourceMoveMs - 500) {
        m_clock.Advance(500);
        silence += 500;
        EXPECT_FALSE(Relayed(m_first)) << "after " << silence << " ms of silence";
    }
    m_clock.Advance(500);
    EXPECT_TRUE(Relayed(m_first)) << "after 2 s of silence";
    const std::string log = Log();
    EXPECT_EQ(Count(log, ended + ": of the sockets " + Ports() + ", one has been silent for 2 s."), 1u)
        << log;
    m_clock.Advance(500);
    EXPECT_TRUE(Relayed(m_first));
    EXPECT_EQ(Count(Log(), ended), 1u);
}

// The second socket heard once, then the first alone for longer than the
// clock's ticks take to wrap: each of its frames is relayed, whatever the
// clock has come to since.
TEST_F(VideoSourceTest, ASocketSilentForLongerThanTheClockWrapsDeniesNoFrame)
{
    ASSERT_TRUE(Relayed(m_first));
    ASSERT_FALSE(Relayed(m_second));
    constexpr uint64_t kWrap = uint64_t{1} << 31;
    const uint64_t sinceSecond[] = {CVideoChannel::kSourceMoveMs,
                                    kWrap / 2,
                                    kWrap - 1,
                                    kWrap,
                                    kWrap + 1,
                                    kWrap + CVideoChannel::kSourceMoveMs,
                                    kWrap + kWrap / 2,
                                    2 * kWrap - 1,
                                    2 * kWrap,
                                    2 * kWrap + 1,
                                    2 * kWrap + CVideoChannel::kSourceMoveMs};
    uint64_t now = 0;
    for (const uint64_t at : sinceSecond) {
        SCOPED_TRACE(std::to_string(at) + " ms after the second socket was heard");
        m_clock.Advance(static_cast<uint32_t>(at - now));
        now = at;
        EXPECT_TRUE(Relayed(m_first));
    }
}
} // namespace
