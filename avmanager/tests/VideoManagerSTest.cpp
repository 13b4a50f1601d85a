#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "AvTestSupport.h"
#include "MediaPackets.h"
#include "MemoryWindowHost.h"
#include "RtpSession.h"
#include "TempDir.h"
#include "VideoManagerS.h"
#include "WaitUntil.h"

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kConf = 7;
constexpr uint32_t kOwn = 42;
constexpr VideoWindowId kPreview = 0x7000;
constexpr VideoWindowId kSecond = 0x7001;
constexpr uint32_t kPreviewMessage = WM_USER + 5;
// Test-pattern formats: pixel format row (YUY2, I420, RGB24) * 18 + size row * 3 + rate row.
constexpr int kI420Qcif30 = 1 * 18 + 0 * 3 + 2;
constexpr int kI420Cif30 = 1 * 18 + 2 * 3 + 2;
constexpr int kMpeg4 = 1;

int TestPatternDevice()
{
    return static_cast<int>(VIDEO_CapDS_GetDevicesCount()) - 1;
}

// An encoded frame inside a block with the video library's margins on both sides.
class FrameBlock
{
public:
    explicit FrameBlock(size_t length, uint8_t seed = 1)
        : m_bytes(length + 2 * kVideoFrameMargin, 0xEE), m_length(length)
    {
        for (size_t i = 0; i < length; ++i)
            m_bytes[kVideoFrameMargin + i] = static_cast<uint8_t>(seed + i * 7);
    }
    uint8_t* Frame() { return m_bytes.data() + kVideoFrameMargin; }
    Bytes Copy() const
    {
        return Bytes(m_bytes.begin() + kVideoFrameMargin, m_bytes.end() - kVideoFrameMargin);
    }
    unsigned long Length() const { return m_length; }

private:
    Bytes m_bytes;
    size_t m_length;
};

int32_t Deliver(CVideoManagerS& manager, FrameBlock& block, bool key = false)
{
    return CVideoManagerS::OnVideoData(&manager, block.Frame(), block.Length(), key ? 1 : 0);
}

// The server's end of the send stream: a session on loopback that keeps every message.
class Sink
{
public:
    Sink() { m_ok = m_session.Open(20000, kLoopback) == kRtpOk; }
    bool Ok() const { return m_ok; }
    uint16_t Port() const { return m_session.GetPort(); }
    std::vector<Bytes> Take(size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::vector<Bytes> out;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            m_session.Receive();
            RtpMessage m;
            bool any = false;
            while (m_session.GetMessage(m)) {
                out.emplace_back(m.data.begin(), m.data.end());
                any = true;
            }
            if (!any)
                std::this_thread::sleep_for(200us);
        }
        return out;
    }

private:
    RtpSession m_session;
    bool m_ok = false;
};

// Frames handed to the record callback.
struct Recorded
{
    static void Callback(void* context, unsigned char* frame, unsigned long length)
    {
        auto* self = static_cast<Recorded*>(context);
        std::lock_guard guard(self->lock);
        self->frames.emplace_back(frame, frame + length);
    }
    size_t Count()
    {
        std::lock_guard guard(lock);
        return frames.size();
    }
    bool Holds(const Bytes& frame)
    {
        std::lock_guard guard(lock);
        for (const Bytes& f : frames)
            if (f == frame)
                return true;
        return false;
    }
    std::mutex lock;
    std::vector<Bytes> frames;
};

VideoPacketHeader OwnHeader()
{
    VideoPacketHeader h;
    h.type = kMediaFromSource;
    h.media = kMediaVideo;
    h.confId = kConf;
    h.userId = h.userId2 = kOwn;
    return h;
}

} // namespace

// The bit-rate table and the size factor: the rows the clients meet most,
// the ends of the table, and a watcher wider than 400 pixels lifting the
// factor from 0.8 to 1.
TEST(VideoManagerSDerive, BitRateRowsAndSizeFactor)
{
    struct Case
    {
        int kbps;
        int watcherWidth; // 0: nobody counted
        int32_t frameRate, bitRate, quality;
    };
    const Case cases[] = {
        {512, 0, 18, 409600, 68},   {512, 640, 18, 512000, 85}, {0, 0, 1, 1000, 48},
        {0, 640, 1, 1000, 60},      {4000, 0, 20, 3200000, 78}, {4000, 640, 20, 4000000, 98},
        {3840, 0, 20, 3072000, 78}, {3839, 0, 20, 3071200, 78}, {1, 0, 1, 1000, 48},
        {10, 0, 1, 8000, 52},       {9, 0, 1, 7200, 48},        {-5, 0, 1, 1000, 48},
        {384, 450, 15, 384000, 85}, {384, 350, 15, 307200, 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kbps << " kbit/s, watcher " << c.watcherWidth);
        CVideoManagerS manager;
        if (c.watcherWidth)
            manager.SetVideoWidth(0, c.watcherWidth);
        manager.SetBitRate(c.kbps);
        const VIDEO_CAPENC_PARAM p = manager.GetParam();
        EXPECT_EQ(p.nFrameRate, c.frameRate);
        EXPECT_EQ(p.nKeyFrameInterval, c.frameRate);
        EXPECT_EQ(p.nBitRate, c.bitRate);
        EXPECT_EQ(p.nQualityLevel, c.quality);
    }
    EXPECT_EQ(CVideoManagerS::BitRateRowOf(512000), 6u);
    EXPECT_EQ(CVideoManagerS::BitRateRowOf(511999), 7u);
    EXPECT_EQ(CVideoManagerS::BitRateRowOf(4000000), 0u);
    EXPECT_EQ(CVideoManagerS::BitRateRowOf(0), 15u);
    EXPECT_EQ(CVideoManagerS::BitRateRowOf(10000), 14u);
}

TEST(VideoManagerSDerive, FrameRateOutsideOneToThirtyIsFifteen)
{
    CVideoManagerS manager;
    for (const auto& [fps, expected] : {std::pair{0, 15}, {31, 15}, {-1, 15}, {1, 1}, {30, 30}, {24, 24}}) {
        SCOPED_TRACE(fps);
        EXPECT_EQ(manager.SetFrameRate(fps), 1);
        EXPECT_EQ(manager.GetParam().nFrameRate, expected);
        EXPECT_EQ(manager.GetParam().nKeyFrameInterval, expected);
    }
}

// The bit rate brings the frame rate of its table row and replaces one set
// before it: a client that sets 25 pictures a second and then 512 kbit/s sends
// 18 a second. Only a frame rate set after the bit rate stays.
TEST(VideoManagerSDerive, TheBitRateReplacesAFrameRateSetBeforeIt)
{
    CVideoManagerS manager;
    manager.SetFrameRate(25);
    manager.SetBitRate(512);
    EXPECT_EQ(manager.GetParam().nFrameRate, 18);
    manager.SetFrameRate(25);
    EXPECT_EQ(manager.GetParam().nFrameRate, 25);
    EXPECT_EQ(manager.GetParam().nBitRate, 409600);
}

// Watched widths move counts between the classes 200, 300, 400, 500 and
// 2000; bit rate and quality follow the largest class counted.
TEST(VideoManagerSDerive, WatchedWidthsMoveCountsBetweenClasses)
{
    struct Step
    {
        int oldWidth, newWidth;
        std::array<int32_t, 5> counts;
        int32_t bitRate, quality;
    };
    const Step steps[] = {
        {0, 0, {0, 0, 0, 0, 0}, 409600, 68},      // both below 1: nothing
        {200, 150, {1, 0, 0, 0, 0}, 409600, 68},  // nothing counted to take from
        {200, 640, {0, 0, 0, 0, 1}, 512000, 85},  // a watcher wider than 500
        {640, 450, {0, 0, 0, 1, 0}, 512000, 85},  // class 500: still factor 1
        {450, 350, {0, 0, 1, 0, 0}, 409600, 68},  // 400 and below: 0.8
        {0, 500, {0, 0, 0, 1, 0}, 512000, 85},    // old width 0 takes the first counted class
        {500, 2001, {0, 0, 0, 0, 0}, 409600, 68}, // over 2000 counts nowhere
        {2500, 250, {0, 1, 0, 0, 0}, 409600, 68}, // and takes from nowhere
        {-3, 401, {0, 0, 0, 1, 0}, 512000, 85},   // a negative old width takes as 0 does
    };
    CVideoManagerS manager;
    manager.SetBitRate(512);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.oldWidth << " -> " << s.newWidth);
        manager.SetVideoWidth(s.oldWidth, s.newWidth);
        const auto classes = manager.GetSizeClasses();
        for (size_t i = 0; i < classes.size(); ++i) {
            EXPECT_EQ(classes[i].bound, CVideoManagerS::kSizeBounds[i]);
            EXPECT_EQ(classes[i].count, s.counts[i]) << "class " << classes[i].bound;
        }
        EXPECT_EQ(manager.GetParam().nBitRate, s.bitRate);
        EXPECT_EQ(manager.GetParam().nQualityLevel, s.quality);
        EXPECT_EQ(manager.GetParam().nFrameRate, 18);
    }
}

// The frame callback without a camera: frames handed straight to it, as the
// video library hands them, with the send stream going to a loopback sink.
class VideoManagerSFrames : public ::testing::Test
{
protected:
    void StartSending()
    {
        ASSERT_TRUE(sink.Ok());
        ASSERT_EQ(manager.StartSend(kConf, kOwn, "127.0.0.1", sink.Port()), 1);
    }

    KeptLines lines;
    Logger log{Logger::kDebugger, 1};
    ManualClock clock{1000};
    CVideoManagerS manager{&log, clock};
    Sink sink;
};

// Header and checksum written into the margins make the very message that
// media_packets builds from the frame; one frame of one fragment, one of many.
TEST_F(VideoManagerSFrames, SentMessagesAreTheBuiltVideoMessages)
{
    StartSending();
    EXPECT_GE(manager.LocalPort(), CVideoManagerS::kBasePort);
    FrameBlock small(100, 3), large(30000, 9), tiny(12, 5);
    EXPECT_EQ(Deliver(manager, small), 100);
    const auto first = sink.Take(1);
    EXPECT_EQ(Deliver(manager, large, true), 30000);
    const auto second = sink.Take(1);
    EXPECT_EQ(Deliver(manager, tiny), 12);
    const auto third = sink.Take(1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(first[0], BuildVideoMessage(OwnHeader(), small.Copy()));
    EXPECT_EQ(second[0], BuildVideoMessage(OwnHeader(), large.Copy()));
    EXPECT_EQ(third[0], BuildVideoMessage(OwnHeader(), tiny.Copy()))
        << "a frame under 30 bytes: checksum of all ones";
    // The frame itself is untouched: only the margins were written.
    EXPECT_EQ(small.Copy(), FrameBlock(100, 3).Copy());

    manager.StopSend();
    EXPECT_FALSE(manager.IsSending());
    EXPECT_EQ(manager.LocalPort(), 0);
}

// Five buffers: with nothing sending, a key frame empties a queue of four and
// stands alone; a full queue drops the frame; a frame too long for a video
// message is dropped with one log line.
TEST_F(VideoManagerSFrames, QueueOfFiveKeyFramesAndDrops)
{
    FrameBlock frame(500);
    for (int i = 0; i < 4; ++i)
        Deliver(manager, frame);
    EXPECT_EQ(manager.GetQueuedCount(), 4u);
    Deliver(manager, frame, true);
    EXPECT_EQ(manager.GetQueuedCount(), 1u);
    for (int i = 0; i < 4; ++i)
        Deliver(manager, frame);
    EXPECT_EQ(manager.GetQueuedCount(), 5u);
    EXPECT_EQ(Deliver(manager, frame), 500) << "dropped, not waited for";
    EXPECT_EQ(manager.GetQueuedCount(), 5u);

    Deliver(manager, frame, true);
    EXPECT_EQ(manager.GetQueuedCount(), 1u);
    FrameBlock longest(VideoPacketHeader::kMaxFrame), tooLong(VideoPacketHeader::kMaxFrame + 1);
    EXPECT_EQ(Deliver(manager, tooLong), static_cast<int32_t>(VideoPacketHeader::kMaxFrame + 1));
    EXPECT_EQ(manager.GetQueuedCount(), 1u);
    EXPECT_EQ(lines.Count("CVideoManagerS::OnVideoData frame of 61423 bytes does not fit a video message, "
                          "dropped\r\n"),
              1u);
    Deliver(manager, longest);
    EXPECT_EQ(manager.GetQueuedCount(), 2u);

    // Sending starts from an empty queue and sends the longest frame whole.
    StartSending();
    EXPECT_EQ(manager.GetQueuedCount(), 0u);
    Deliver(manager, longest);
    const auto sent = sink.Take(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), kMaxMediaMessage);
}

TEST_F(VideoManagerSFrames, StartSendRefusesAnAddressThatDoesNotParse)
{
    for (const char* address : {static_cast<const char*>(nullptr), "300.1.1.1", "server", ""}) {
        SCOPED_TRACE(address ? address : "null");
        EXPECT_EQ(manager.StartSend(kConf, kOwn, address, 5000), 0);
        EXPECT_FALSE(manager.IsSending());
        EXPECT_EQ(manager.LocalPort(), 0) << "the stream is closed again";
    }
    StartSending();
    // A second start moves the stream to the new destination.
    Sink other;
    ASSERT_EQ(manager.StartSend(kConf, kOwn, "127.0.0.1", other.Port()), 1);
    FrameBlock frame(64);
    Deliver(manager, frame);
    EXPECT_EQ(other.Take(1).size(), 1u);
    EXPECT_TRUE(sink.Take(1, 200ms).empty());
}

// Rate control on a manual clock, its changes applied by the send thread.
// Frames every 100 ms (loud) or every second (quiet) close a 5 s window on
// the frame at each multiple of 5000 ms.
class VideoManagerSRateControl : public VideoManagerSFrames
{
protected:
    void SetUp() override
    {
        manager.SetBitRate(1000);
        Deliver(manager, m_quiet); // opens the first window
    }
    // b bytes per 100 ms: (b + 4) x 80 bits per second.
    void Windows(int count, bool loud)
    {
        FrameBlock& frame = loud ? m_loud : m_quiet;
        const uint32_t step = loud ? 100 : 1000;
        for (int w = 0; w < count; ++w)
            for (uint32_t t = 0; t < CVideoManagerS::kWindowMs; t += step) {
                clock.Advance(step);
                Deliver(manager, frame);
            }
    }
    // Lets the send thread catch up, so that a change it would apply has been applied.
    void Settle()
    {
        ASSERT_TRUE(WaitUntil([&] { return manager.GetQueuedCount() == 0; }));
        std::this_thread::sleep_for(50ms);
    }
    bool RateBecomes(uint32_t rate)
    {
        return WaitUntil([&] { return manager.GetControlledRate() == rate; });
    }

    // 1.5 Mbit/s: a window's bytes times 8000 is about 7.5e9, past 32 bits.
    FrameBlock m_loud{18746};
    FrameBlock m_quiet{100};
};

// 1.5 Mbit/s against 1 Mbit/s wanted: measured in 32 bits it read 641 kbit/s
// and never lowered anything.
TEST_F(VideoManagerSRateControl, SixWindowsAboveLowerToNinetyPercent)
{
    StartSending();
    Windows(5, true);
    Settle();
    EXPECT_EQ(manager.GetControlledRate(), 1000000u);
    Windows(1, true);
    ASSERT_TRUE(RateBecomes(900000));
    const auto derived = CVideoManagerS::Derive(900000, 0);
    EXPECT_EQ(manager.GetParam().nBitRate, derived.bitRate);
    EXPECT_EQ(manager.GetParam().nFrameRate, 20);
    EXPECT_EQ(manager.GetParam().nQualityLevel, derived.quality);
    EXPECT_EQ(manager.GetWantedRate(), 1000000u);

    // The seventh window above counts from 1 again: five more change nothing, a sixth lowers.
    Windows(5, true);
    Settle();
    EXPECT_EQ(manager.GetControlledRate(), 900000u);
    Windows(1, true);
    ASSERT_TRUE(RateBecomes(810000));

    // A quiet window breaks the run: five loud, one quiet, five loud lower nothing.
    Windows(5, true);
    Windows(1, false);
    Windows(5, true);
    Settle();
    EXPECT_EQ(manager.GetControlledRate(), 810000u);
}

TEST_F(VideoManagerSRateControl, HundredQuietWindowsRaiseUpToTheWantedRate)
{
    StartSending();
    Windows(6, true);
    ASSERT_TRUE(RateBecomes(900000));
    Windows(99, false);
    Settle();
    EXPECT_EQ(manager.GetControlledRate(), 900000u);
    Windows(1, false);
    ASSERT_TRUE(RateBecomes(990000));
    Windows(100, false);
    ASSERT_TRUE(RateBecomes(1000000)) << "x1.1 would be 1089000";
    Windows(100, false);
    Settle();
    EXPECT_EQ(manager.GetControlledRate(), 1000000u) << "never above the wanted rate";
    EXPECT_EQ(manager.GetParam().nBitRate, CVideoManagerS::Derive(1000000, 0).bitRate);
}

// The frame callback only notes the rate it wants; the send thread applies it
// with its next frame, unless the owner has set a rate of its own since.
TEST_F(VideoManagerSRateControl, TheSendThreadAppliesTheNotedRate)
{
    FrameBlock frame(100);
    Windows(6, true);
    EXPECT_EQ(manager.GetControlledRate(), 1000000u) << "nothing applied inside the callback";
    EXPECT_EQ(manager.GetParam().nBitRate, CVideoManagerS::Derive(1000000, 0).bitRate);
    StartSending();
    Deliver(manager, frame);
    ASSERT_TRUE(RateBecomes(900000));
    EXPECT_EQ(manager.GetParam().nBitRate, CVideoManagerS::Derive(900000, 0).bitRate);

    manager.StopSend();
    Windows(6, true);
    manager.SetBitRate(1000);
    StartSending();
    Deliver(manager, frame);
    Settle();
    EXPECT_EQ(manager.GetControlledRate(), 1000000u) << "the owner's rate stands";
}

// Another encoder mode keeps the encoder's own rate control: the manager's is off.
TEST_F(VideoManagerSRateControl, EncodeModeOtherThanZeroLeavesTheRateAlone)
{
    StartSending();
    ASSERT_EQ(manager.StartCapture(TestPatternDevice() + 1, kI420Qcif30, kMpeg4, 1, 1000, 176, 144), 0)
        << "no such camera";
    Windows(12, true);
    Settle();
    EXPECT_EQ(manager.GetControlledRate(), 1000000u);
}

// With the test-pattern camera of the video library, drawn into a memory host.
class VideoManagerSCamera : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.AddWindow(kPreview, {0, 0, 352, 288}, {false, false, 32});
        host.AddWindow(kSecond, {0, 0, 352, 288}, {false, false, 32});
        VIDEO_SetWindowHost(&host);
        manager.SetWindowHost(&host);
    }
    void TearDown() override
    {
        manager.StopSend();
        manager.StopCapture();
        VIDEO_SetWindowHost(nullptr);
    }
    int Start(int encodeMode = 1, int format = kI420Qcif30, int kbps = 256)
    {
        return manager.StartCapture(TestPatternDevice(), format, kMpeg4, encodeMode, kbps, 176, 144);
    }
    size_t Presented(VideoWindowId window) { return host.Frames(window).size(); }

    MemoryWindowHost host;
    CVideoManagerS manager;
};

// Frames reach the manager only while it sends or records, and the recorder
// gets them only while the preview is shown and recording is on.
TEST_F(VideoManagerSCamera, RecordCallbackOnlyWithPreviewAndRecording)
{
    ASSERT_EQ(Start(), 1);
    int user = 0;
    ASSERT_EQ(manager.StartPreview(&user, kPreview, kPreviewMessage), 1);
    EXPECT_TRUE(manager.IsPreviewActive());
    const auto posted = host.Notifications(kPreview);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, kPreviewMessage);
    EXPECT_EQ(posted[0].wParam, reinterpret_cast<uintptr_t>(&user));
    EXPECT_EQ(posted[0].lParam, 0);
    ASSERT_TRUE(WaitUntil([&] { return Presented(kPreview) >= 5; }));
    EXPECT_EQ(manager.GetQueuedCount(), 0u) << "neither sending nor recording: no frame delivered";

    Recorded recorded;
    manager.SetRecord(1, &recorded, &Recorded::Callback);
    ASSERT_TRUE(WaitUntil([&] { return recorded.Count() >= 3; }));
    VIDEO_FRAME_HEAD head;
    {
        std::lock_guard guard(recorded.lock);
        ASSERT_TRUE(VIDEO_FRAME_HEAD::Read(recorded.frames[0], head));
    }
    EXPECT_TRUE(head.IsKey()) << "the first frame after delivery comes on";
    EXPECT_EQ(head.Width, 176);
    EXPECT_GE(manager.GetQueuedCount(), 1u);

    // Recording off: a frame is no longer recorded.
    FrameBlock marked(200, 77);
    manager.SetRecord(0, &recorded, &Recorded::Callback);
    Deliver(manager, marked);
    EXPECT_FALSE(recorded.Holds(marked.Copy()));

    // Recording on without a preview: not recorded either.
    manager.StopPreview();
    EXPECT_FALSE(manager.IsPreviewActive());
    manager.SetRecord(1, &recorded, &Recorded::Callback);
    Deliver(manager, marked);
    EXPECT_FALSE(recorded.Holds(marked.Copy()));

    // Both: recorded, the frame as delivered.
    ASSERT_EQ(manager.StartPreview(&user, kPreview, kPreviewMessage), 1);
    Deliver(manager, marked);
    EXPECT_TRUE(recorded.Holds(marked.Copy()));
    manager.SetRecord(0, nullptr, nullptr);
}

// A recorder that frees its context after SetRecord(0) must not be called
// after it: SetRecord(0) waits for the callback in progress.
TEST_F(VideoManagerSCamera, SetRecordOffWaitsForTheRunningRecordCallback)
{
    struct Blocking
    {
        static void Callback(void* context, unsigned char*, unsigned long)
        {
            auto* self = static_cast<Blocking*>(context);
            self->entered.store(true);
            while (!self->release.load())
                std::this_thread::sleep_for(1ms);
            self->calls.fetch_add(1);
        }
        std::atomic<bool> entered{false}, release{false};
        std::atomic<int> calls{0};
    } blocking;
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(manager.StartPreview(nullptr, kPreview, kPreviewMessage), 1);
    manager.SetRecord(1, &blocking, &Blocking::Callback);
    ASSERT_TRUE(WaitUntil([&] { return blocking.entered.load(); }));

    std::atomic<bool> returned{false};
    std::thread off([&] {
        manager.SetRecord(0, nullptr, nullptr);
        returned.store(true);
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned.load()) << "returned while the recorder was still being called";
    blocking.release.store(true);
    off.join();
    EXPECT_TRUE(returned.load());
    const int calls = blocking.calls.load();
    EXPECT_GE(calls, 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(blocking.calls.load(), calls) << "called after SetRecord(0)";
}

// The camera's lists and settings through the manager, and a new capture
// format rebuilding the preview on the object.
TEST_F(VideoManagerSCamera, DeviceListsAndPreviewRebuild)
{
    std::vector<std::string> list{"stale"};
    EXPECT_EQ(manager.GetVideoSource(list), 0) << "no capture object yet";
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(manager.GetVideoSource(list), 3);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_GT(manager.GetDevicesVideoFormat(list), kI420Cif30);
    EXPECT_NE(list[kI420Qcif30].find("176"), std::string::npos) << list[kI420Qcif30];
    EXPECT_EQ(manager.SetVideoSourceIndex(2), 1);
    EXPECT_EQ(manager.GetParam().unInput, 2);
    EXPECT_EQ(manager.SetVideoColor(VIDEO_COLOR_CONTRAST, 30), 1);
    EXPECT_EQ(manager.GetVideoColor(VIDEO_COLOR_CONTRAST), 30);
    EXPECT_EQ(manager.SetVideoStandand(VIDEO_STANDAND_NTSC), 1);
    EXPECT_EQ(manager.GetVideoStandand(), VIDEO_STANDAND_NTSC);

    int user = 0;
    ASSERT_EQ(manager.StartPreview(&user, kPreview, kPreviewMessage), 1);
    ASSERT_EQ(manager.AddPreviewWindow(&user, kSecond, kPreviewMessage + 1), 1);
    EXPECT_EQ(host.Notifications(kSecond).size(), 1u);
    manager.SetPreviewPos({0, 0, 176, 144});
    ASSERT_TRUE(WaitUntil([&] { return Presented(kPreview) >= 3 && Presented(kSecond) >= 3; }));

    // A new format: capture restarts, the preview comes back at the new size
    // (announced again), the second window does not.
    ASSERT_EQ(Start(1, kI420Cif30), 1);
    EXPECT_EQ(manager.GetParam().unInput, 0);
    EXPECT_TRUE(manager.IsPreviewActive());
    EXPECT_EQ(host.Notifications(kPreview).size(), 2u);
    const size_t second = Presented(kSecond);
    ASSERT_TRUE(WaitUntil([&] {
        const auto frames = host.Frames(kPreview);
        return !frames.empty() && frames.back().format.header.biWidth == 352;
    }));
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(Presented(kSecond), second + 1);

    // The preview's picture, saved as the next one is drawn.
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    EXPECT_EQ(manager.SavePicture((dir / "own.bmp").c_str()), 1);
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(dir / "own.bmp").size() > 352 * 288; }));
    EXPECT_EQ(ReadAll(dir / "own.bmp").substr(0, 2), "BM");

    manager.StopCapture();
    EXPECT_FALSE(manager.IsPreviewActive());
    EXPECT_EQ(manager.GetDevicesVideoFormat(list), 0);
    EXPECT_EQ(manager.SavePicture((dir / "none.bmp").c_str()), 0);
}

// The rate a frame asks for is applied by the send thread, never inside the
// frame callback, which runs under the capture object's encoder lock: the
// owner's parameter calls take the manager lock first and the encoder lock
// inside it. Here they race real frames whose rate control lowers the rate
// every six windows (a manual clock runs at ten times real time, so that a
// window of half a second already holds several kilobytes of frames, far
// above the wanted 1 to 3 kbit/s); nothing deadlocks, and ThreadSanitizer
// sees one lock order.
TEST(VideoManagerSRace, ParameterCallsRaceFramesAndRateChanges)
{
    MemoryWindowHost host;
    host.AddWindow(kPreview, {0, 0, 176, 144}, {false, false, 32});
    VIDEO_SetWindowHost(&host);
    ManualClock clock{0};
    Sink sink;
    ASSERT_TRUE(sink.Ok());
    {
        CVideoManagerS manager(nullptr, clock);
        manager.SetWindowHost(&host);
        ASSERT_EQ(manager.StartCapture(TestPatternDevice(), kI420Qcif30, kMpeg4, 0, 1, 176, 144), 1);
        ASSERT_EQ(manager.StartSend(kConf, kOwn, "127.0.0.1", sink.Port()), 1);
        Recorded recorded;
        std::atomic<bool> stop{false};
        std::thread time([&] {
            while (!stop.load()) {
                clock.Advance(100);
                std::this_thread::sleep_for(10ms);
            }
        });
        for (int i = 0; i < 40; ++i) {
            manager.SetBitRate(1 + i % 3);
            manager.SetVideoWidth(i % 2 ? 640 : 300, i % 2 ? 300 : 640);
            manager.SetFrameRate(25 + i % 6);
            if (i % 8 == 0)
                manager.StartCapture(TestPatternDevice(), kI420Qcif30, kMpeg4, 0, 1, 176, 144);
            if (i % 4 == 0)
                manager.StartPreview(nullptr, kPreview, kPreviewMessage);
            if (i % 4 == 2)
                manager.StopPreview();
            manager.SetRecord(i % 3 == 0, &recorded, &Recorded::Callback);
            std::this_thread::sleep_for(5ms);
        }
        manager.SetBitRate(2);
        manager.SetFrameRate(30);
        // Left to itself, the send thread lowers the rate the frames ask it to.
        EXPECT_TRUE(WaitUntil([&] { return manager.GetControlledRate() < 2000; }, 30s));
        stop.store(true);
        time.join();
        manager.SetRecord(0, nullptr, nullptr);
        manager.StopSend();
        manager.StopCapture();
    }
    VIDEO_SetWindowHost(nullptr);
}
