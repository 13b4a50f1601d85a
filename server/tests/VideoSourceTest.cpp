// One video channel on loopback, its clock moved by hand: two sockets of the
// source's address sending in its name, as the log tells it while it lasts and
// when it ends, however often it comes back and whatever ends it, and a clock
// far past the last frame of a socket gone.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <optional>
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

// The contention's lines, by their beginnings.
const std::string kBegan =
    "VideoChannel: two sockets of 127.0.0.1 send video in the name of user 5 of conference 71, ";
const std::string kStill = "VideoChannel: still two sockets of 127.0.0.1 sending video";
const std::string kRelayedAgain =
    "VideoChannel: relaying the video of user 5 of conference 71 from 127.0.0.1 again";
const std::string kSilent = "VideoChannel: no video of user 5 of conference 71 from 127.0.0.1 any more";
const std::string kClosing =
    "VideoChannel: closing the video of user 5 of conference 71 from 127.0.0.1 while";
const std::string kLeftOut =
    "VideoChannel: two sockets of 127.0.0.1 sent video in the name of user 5 of conference "
    "71 again since the last line that they send, neither relayed while they did; times "
    "left out of the log: ";

// The numbers the lines of contentions left out of the log give.
std::vector<unsigned long> LeftOut(const std::string& log)
{
    std::vector<unsigned long> counts;
    for (size_t at = log.find(kLeftOut); at != std::string::npos; at = log.find(kLeftOut, at + 1))
        counts.push_back(std::strtoul(log.c_str() + at + kLeftOut.size(), nullptr, 10));
    return counts;
}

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

// A run of contentions: every `period` ms of the clock the second socket
// sends right after the first. The first sends every second and so is relayed
// again 2 s later, or, `silent`, sends only with the second and both fall
// silent. Every contention is over within 2 s. The run ends with the
// channel's close, or with the first alone a minute later.
struct Cycle
{
    const char* name;
    uint32_t period;
    bool silent;
    bool closed;
};

class VideoSourceCycleTest : public VideoSourceTest, public ::testing::WithParamInterface<Cycle>
{
};

// A contention writes its line when it begins at least a minute after the
// last such line, and only then; each that did ends in a line of its own,
// and the others are counted in a line once that minute is over or the
// channel closes, so that the log tells of every one.
TEST_P(VideoSourceCycleTest, AContentionIsToldOnceAMinuteHoweverOftenItComesBack)
{
    const Cycle cycle = GetParam();
    constexpr uint32_t kStep = 1000;
    constexpr uint32_t kRun = 4 * CVideoChannel::kContentionLineMs;
    ASSERT_TRUE(Relayed(m_first));
    size_t contentions = 0;
    size_t starts = 0;
    std::optional<uint32_t> lastStart;
    uint32_t lastJoin = 0;
    const auto ends = [](const std::string& log) {
        return Count(log, kRelayedAgain) + Count(log, kSilent) + Count(log, kClosing);
    };
    for (uint32_t at = kStep; at <= kRun; at += kStep) {
        SCOPED_TRACE(std::to_string(at) + " ms");
        m_clock.Advance(kStep);
        const bool joins = at % cycle.period == 0;
        if (joins || !cycle.silent)
            Relayed(m_first);
        else
            AllDealtWith();
        if (joins) {
            ASSERT_FALSE(Relayed(m_second));
            ++contentions;
            lastJoin = at;
        }
        const std::string log = Log();
        const size_t nowStarts = Count(log, kBegan);
        const bool due = joins && (!lastStart || at - *lastStart >= CVideoChannel::kContentionLineMs);
        ASSERT_EQ(nowStarts, starts + (due ? 1 : 0));
        if (due)
            lastStart = at;
        starts = nowStarts;
        const bool toldOn = lastStart == lastJoin && at - lastJoin < CVideoChannel::kSourceMoveMs;
        ASSERT_EQ(ends(log), starts - (toldOn ? 1 : 0));
        EXPECT_EQ(Count(log, kStill), 0u);
        const std::vector<unsigned long> leftOut = LeftOut(log);
        EXPECT_LE(leftOut.size(), starts);
        unsigned long told = starts;
        for (const unsigned long n : leftOut)
            told += n;
        EXPECT_LE(told, contentions);
    }
    if (cycle.closed) {
        Channel().Stop();
    } else {
        m_clock.Advance(CVideoChannel::kContentionLineMs);
        EXPECT_TRUE(Relayed(m_first));
    }
    const std::string log = Log();
    EXPECT_EQ(Count(log, kBegan), starts);
    EXPECT_EQ(ends(log), starts);
    unsigned long told = starts;
    for (const unsigned long n : LeftOut(log)) {
        EXPECT_GT(n, 0u);
        told += n;
    }
    EXPECT_EQ(told, contentions) << log;
}

INSTANTIATE_TEST_SUITE_P(Cycles, VideoSourceCycleTest,
                         ::testing::Values(Cycle{"Every2sRelayedBetween", 2000, false, false},
                                           Cycle{"Every2sSilentBetweenThenClosed", 2000, true, true},
                                           Cycle{"Every3sSilentBetween", 3000, true, false},
                                           Cycle{"Every7sRelayedBetweenThenClosed", 7000, false, true},
                                           Cycle{"EveryMinuteClosedInOne", 60000, false, true},
                                           Cycle{"Every90sSilentBetween", 90000, true, false}),
                         [](const ::testing::TestParamInfo<Cycle>& info) { return info.param.name; });

// How a contention ends without a frame relayed.
enum class End
{
    kSilence,    // both sockets silent for 2 s
    kStop,       // the channel stopped
    kViewerLeft, // the channel closed by itself, its last viewer gone
};

class VideoSourceEndTest : public VideoSourceTest, public ::testing::WithParamInterface<End>
{
};

// The end is logged once, and the next contention, a minute after the first
// on the same open or at once on a new one, is logged as one that begins.
TEST_P(VideoSourceEndTest, AContentionEndedWithoutARelayedFrameIsLoggedAndTheNextBegins)
{
    const End end = GetParam();
    ASSERT_TRUE(Relayed(m_first));
    ASSERT_FALSE(Relayed(m_second));
    ASSERT_EQ(Count(Log(), kBegan + Ports()), 1u);
    std::string ended;
    switch (end) {
    case End::kSilence:
        m_clock.Advance(CVideoChannel::kSourceMoveMs);
        AllDealtWith();
        ended = kSilent + ": of the sockets " + Ports() + ", both have been silent for 2 s.";
        break;
    case End::kStop:
        EXPECT_TRUE(Channel().Stop());
        break;
    case End::kViewerLeft:
        m_view.session.SendTo(Control(kMediaClose, kConf, kViewer, 2), kLoopbackHost, Channel().SendPort());
        // Its answer read, so that the viewer's next message is a frame.
        ASSERT_TRUE(WaitUntil(
            [&] {
                RtpMessage answer;
                return m_view.session.Receive() == kRtpOk && m_view.session.GetMessage(answer) &&
                       answer.data[0] == kMediaCloseAck;
            },
            60000));
        ASSERT_TRUE(WaitUntil([&] { return !Channel().IsOpen(); }, 60000));
        Channel().Stop();
        break;
    }
    if (end != End::kSilence)
        ended =
            kClosing + " two sockets send in its name, " + Ports() + ": neither was relayed until the close.";
    std::string log = Log();
    EXPECT_EQ(Count(log, ended), 1u) << log;
    EXPECT_EQ(Count(log, kRelayedAgain) + Count(log, kSilent) + Count(log, kClosing), 1u);

    if (end == End::kSilence) {
        m_clock.Advance(CVideoChannel::kContentionLineMs - CVideoChannel::kSourceMoveMs);
    } else {
        CVideoChannel::Why why;
        ASSERT_TRUE(Channel().Start(why));
        Channel().AddReceiver(kViewer, kLoopbackHost, m_view.Port(), 2);
    }
    ASSERT_TRUE(Relayed(m_first));
    EXPECT_FALSE(Relayed(m_second));
    log = Log();
    EXPECT_EQ(Count(log, kBegan + Ports()), 2u) << log;
    EXPECT_EQ(Count(log, kStill), 0u);
    EXPECT_EQ(Count(log, ended), 1u);
    EXPECT_EQ(Count(log, kRelayedAgain), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, VideoSourceEndTest,
                         ::testing::Values(End::kSilence, End::kStop, End::kViewerLeft),
                         [](const ::testing::TestParamInfo<End>& info) {
                             switch (info.param) {
                             case End::kSilence:
                                 return "Silence";
                             case End::kStop:
                                 return "Stop";
                             case End::kViewerLeft:
                                 return "ViewerLeft";
                             }
                             return "";
                         });
} // namespace
