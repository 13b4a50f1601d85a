#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "CaptureDeviceList.h"
#include "DevicePages.h"
#include "CaptureSink.h"
#include "Logger.h"
#include "MemoryWindowHost.h"
#include "TestPatternCamera.h"
#include "VideoCapEncDS.h"
#include "WaitUntil.h"

namespace {

struct Delivered
{
    VIDEO_FRAME_HEAD head;
    size_t length;
    unsigned char key;
};

// Keeps the head of every delivered frame, and uses the margins around it as
// a sender does (its own header in front, a trailer behind).
class Receiver
{
public:
    static int32_t Callback(void* user, unsigned char* frame, unsigned long length, unsigned char key)
    {
        auto* self = static_cast<Receiver*>(user);
        std::memset(frame - kVideoFrameMargin, 0xA5, kVideoFrameMargin);
        std::memset(frame + length, 0x5A, kVideoFrameMargin);
        Delivered delivered{};
        EXPECT_TRUE(VIDEO_FRAME_HEAD::Read({frame, length}, delivered.head));
        delivered.length = length;
        delivered.key = key;
        std::lock_guard lock(self->m_lock);
        self->m_frames.push_back(delivered);
        return static_cast<int32_t>(length);
    }
    std::vector<Delivered> Frames()
    {
        std::lock_guard lock(m_lock);
        return m_frames;
    }
    size_t Count() { return Frames().size(); }

private:
    std::mutex m_lock;
    std::vector<Delivered> m_frames;
};

// A memory host whose format page answers with a chosen format.
class PagesHost : public MemoryWindowHost
{
public:
    bool ShowDevicePages(VideoWindowId, DevicePages& pages) override
    {
        if (!pages.formats.empty())
            pages.format = chooseFormat;
        return true;
    }
    int chooseFormat = -1;
};

// Holds back the first start of the encode thread, so that a picture can be
// left waiting in the queue.
class HeldStart : public CVideoCapEncDS
{
public:
    using CVideoCapEncDS::CVideoCapEncDS;
    int Start() override
    {
        if (m_hold) {
            m_hold = false;
            return 1;
        }
        return CVideoCapEncDS::Start();
    }

private:
    bool m_hold = true;
};

constexpr VideoWindowId kPreview = 1;

// Test-pattern formats: pixel format row (YUY2, I420, RGB24) * 18 + size row * 3 + rate row.
constexpr int32_t kI420Qcif = 1 * 18 + 0 * 3;
constexpr int32_t kI420Qvga = 1 * 18 + 1 * 3;

class CapEncTest : public ::testing::Test
{
protected:
    CapEncTest()
    {
        TestPatternCamera::SetStepMode(true);
        Logger::SetDebuggerSink(&m_sink);
        SetVideoWindowHost(&m_host);
        m_host.AddWindow(kPreview, {0, 0, 352, 288}, {false, false, 24});
    }
    ~CapEncTest() override
    {
        SetVideoWindowHost(nullptr);
        Logger::SetDebuggerSink(nullptr);
        TestPatternCamera::SetStepMode(false);
    }

    static VIDEO_CAPENC_PARAM Param(int32_t frameRate, int32_t format = kI420Qcif)
    {
        VIDEO_CAPENC_PARAM param;
        param.unDevice = static_cast<int32_t>(CDSCapture::GetDevicesCount()) - 1;
        param.unFormat = format;
        param.nWidth = 176;
        param.nHeight = 144;
        param.unEncoder = 1;
        param.nFrameRate = frameRate;
        param.nQualityLevel = 60;
        param.nBitRate = 256000;
        param.nKeyFrameInterval = 100;
        return param;
    }

    // One picture from the camera, waited for until the encode thread is done with it.
    void Step(CVideoCapEncDS& capture)
    {
        ASSERT_EQ(capture.StepCapture(), 1);
        ASSERT_TRUE(WaitUntil([&] { return capture.GetFreeCount() == 1; }));
    }

    // For each of n pictures: whether it was delivered. The clock moves by stepMs after each.
    std::vector<bool> Chosen(CVideoCapEncDS& capture, int n, uint32_t stepMs = 0)
    {
        std::vector<bool> chosen;
        for (int i = 0; i < n; ++i) {
            const size_t before = m_receiver.Count();
            Step(capture);
            chosen.push_back(m_receiver.Count() > before);
            m_clock.Advance(stepMs);
        }
        return chosen;
    }

    CaptureSink m_sink;
    Logger m_log{Logger::kDebugger, 1};
    ManualClock m_clock{1000};
    PagesHost m_host;
    Receiver m_receiver;
};

} // namespace

TEST_F(CapEncTest, BeforeAMeasurementTheRatioIsTwentyFiveOverTheWantedRate)
{
    CVideoCapEncDS capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
    capture.EnableDataCallback(1);
    ASSERT_EQ(capture.StartCaptureEncode(Param(10)), 1);
    EXPECT_EQ(Chosen(capture, 10),
              (std::vector<bool>{false, false, true, false, true, false, false, true, false, true}));
}

TEST_F(CapEncTest, TheMeasuredRateSetsTheRatio)
{
    struct Case
    {
        int pictures; // in the first five seconds, the last one at 5000 ms
        int frameRate;
        std::vector<bool> next; // what the measured rate makes of the next pictures
    };
    const Case cases[] = {
        {150, 15, {}},                                 // 30 per second: every second picture
        {4, 15, {true, true, true, true, true, true}}, // rate 0, ratio 0: every picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pictures);
        CVideoCapEncDS capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
        capture.EnableDataCallback(1);
        ASSERT_EQ(capture.StartCaptureEncode(Param(c.frameRate)), 1);
        Chosen(capture, c.pictures - 1);
        m_clock.SetTick(1000 + 5000);
        Step(capture);
        m_clock.Advance(10);
        const std::vector<bool> next = Chosen(capture, 6, 10);
        if (c.next.empty()) {
            for (size_t i = 1; i < next.size(); ++i)
                EXPECT_NE(next[i], next[i - 1]) << i;
        } else {
            EXPECT_EQ(next, c.next);
        }
        m_clock.SetTick(1000);
    }
}

TEST_F(CapEncTest, AWantedRateBelowOneIsStoredAsFifteen)
{
    for (int32_t rate : {0, -1}) {
        CVideoCapEncDS capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
        capture.EnableDataCallback(1);
        ASSERT_EQ(capture.StartCaptureEncode(Param(rate)), 1);
        EXPECT_EQ(capture.GetParam().nFrameRate, 15) << rate;
    }
}

TEST_F(CapEncTest, AChangeOfWidthAloneIsNeitherAppliedNorStored)
{
    CVideoCapEncDS capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
    capture.EnableDataCallback(1);
    ASSERT_EQ(capture.StartCaptureEncode(Param(25)), 1);
    VIDEO_CAPENC_PARAM wider = Param(25);
    wider.nWidth = 640;
    EXPECT_EQ(capture.SetParam(wider), 1);
    EXPECT_EQ(capture.GetParam().nWidth, 176);
}

TEST_F(CapEncTest, NewInputAndBitRateRouteAndRecreateWhileTheCountersGoOn)
{
    CVideoCapEncDS capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
    capture.EnableDataCallback(1);
    ASSERT_EQ(capture.StartCaptureEncode(Param(25)), 1);
    Chosen(capture, 3);
    VIDEO_CAPENC_PARAM changed = Param(25);
    changed.unInput = 2;
    changed.nBitRate = 128000;
    EXPECT_EQ(capture.SetParam(changed), 1);
    EXPECT_EQ(static_cast<TestPatternCamera*>(capture.GetDevice())->RoutedInput(), 2);
    EXPECT_EQ(capture.GetParam().unInput, 2);
    EXPECT_EQ(capture.GetParam().nBitRate, 128000);
    Step(capture);

    const std::vector<Delivered> frames = m_receiver.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].head.KeyFSeq, 1);
    EXPECT_EQ(frames[2].head.FSeq, 2);
    EXPECT_FALSE(frames[2].head.IsKey());
    // The new encoder starts with a key frame, numbered on from the last one.
    EXPECT_TRUE(frames[3].key);
    EXPECT_TRUE(frames[3].head.IsKey());
    EXPECT_EQ(frames[3].head.KeyFSeq, 2);
    EXPECT_EQ(frames[3].head.FSeq, 0);
}

TEST_F(CapEncTest, ANewFormatRestartsAndTheWaitingPictureIsNeverEncoded)
{
    HeldStart capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
    capture.EnableDataCallback(1);
    ASSERT_EQ(capture.StartCaptureEncode(Param(25)), 1);
    ASSERT_NE(capture.AddRender(kPreview), 0u);
    ASSERT_EQ(capture.StepCapture(), 1);
    ASSERT_EQ(capture.GetFullCount(), 1u); // a 176 x 144 picture waits

    EXPECT_EQ(capture.SetParam(Param(25, kI420Qvga)), 1);
    EXPECT_EQ(capture.GetParam().unFormat, kI420Qvga);
    Step(capture);

    const std::vector<Delivered> frames = m_receiver.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].head.Width, 320);
    EXPECT_EQ(frames[0].head.Height, 240);
    EXPECT_EQ(m_sink.Text().find("Compress failed"), std::string::npos);
    const auto previews = m_host.Frames(kPreview);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].format.header.biWidth, 320);
}

TEST_F(CapEncTest, AFormatChosenOnTheDevicePageRestartsTheEncoderForItsSize)
{
    CVideoCapEncDS capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
    capture.EnableDataCallback(1);
    ASSERT_EQ(capture.StartCaptureEncode(Param(25)), 1);
    ASSERT_NE(capture.AddRender(kPreview), 0u);
    Step(capture);

    m_host.chooseFormat = kI420Qvga;
    EXPECT_EQ(capture.ShowConfigPage(7), 1);
    EXPECT_EQ(capture.GetParam().unFormat, kI420Qvga);
    Step(capture);

    const std::vector<Delivered> frames = m_receiver.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].head.Width, 320);
    EXPECT_EQ(frames[1].head.Height, 240);
    EXPECT_TRUE(frames[1].key);
    EXPECT_EQ(m_sink.Text().find("Compress failed"), std::string::npos);
    const auto previews = m_host.Frames(kPreview);
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[1].format.header.biWidth, 320);
}

TEST_F(CapEncTest, APictureOfTheWrongLengthReachesNeitherPreviewNorEncoder)
{
    CVideoCapEncDS capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
    capture.EnableDataCallback(1);
    ASSERT_EQ(capture.StartCaptureEncode(Param(25)), 1);
    ASSERT_NE(capture.AddRender(kPreview), 0u);
    const uint32_t size = capture.GetCaptureFormat().biSizeImage;
    std::vector<uint8_t> picture(size + 1, 0x80);
    for (uint32_t length : {size - 1, size + 1}) {
        capture.OnCaptureData(0.0, picture.data(), static_cast<int32_t>(length));
        EXPECT_EQ(capture.GetFullCount(), 0u) << length;
    }
    Step(capture);
    EXPECT_EQ(m_receiver.Count(), 1u);
    EXPECT_EQ(m_host.Frames(kPreview).size(), 1u);
}

TEST_F(CapEncTest, CallbackOffStopsDeliveryAndOnAgainStartsWithAKeyFrame)
{
    CVideoCapEncDS capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
    ASSERT_EQ(capture.StartCaptureEncode(Param(25)), 1);
    ASSERT_NE(capture.AddRender(kPreview), 0u);
    Chosen(capture, 2); // off from creation: previews only
    EXPECT_EQ(m_receiver.Count(), 0u);
    capture.EnableDataCallback(1);
    Chosen(capture, 3);
    capture.EnableDataCallback(0);
    Chosen(capture, 3);
    EXPECT_EQ(m_receiver.Count(), 3u);
    EXPECT_EQ(m_host.Frames(kPreview).size(), 8u);

    capture.EnableDataCallback(1);
    Chosen(capture, 2);
    const std::vector<Delivered> frames = m_receiver.Frames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_TRUE(frames[3].key);
    EXPECT_EQ(frames[3].head.KeyFSeq, 2);
    EXPECT_EQ(frames[3].head.FSeq, 0);
    EXPECT_FALSE(frames[4].key);
    EXPECT_EQ(frames[4].head.FSeq, 1);
}

TEST_F(CapEncTest, WmvRowFallsBackToMpeg4AndARowOutsideTheTableFails)
{
    VIDEO_CAPENC_PARAM wmv = Param(25);
    wmv.unEncoder = 0;
    CVideoCapEncDS capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
    capture.EnableDataCallback(1);
    ASSERT_EQ(capture.StartCaptureEncode(wmv), 1);
    EXPECT_NE(m_sink.Text().find("<CVideoCapEncDS::StartEncoder>,No WMV9 encoder"), std::string::npos);
    EXPECT_EQ(capture.GetParam().unEncoder, 0);
    Step(capture);
    const std::vector<Delivered> frames = m_receiver.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].head.CodecId(), 1);
    EXPECT_TRUE(frames[0].head.IsValid());

    VIDEO_CAPENC_PARAM unknown = Param(25);
    unknown.unEncoder = 2;
    CVideoCapEncDS other(&m_receiver, &Receiver::Callback, &m_log, m_clock);
    EXPECT_EQ(other.StartCaptureEncode(unknown), 0);
}

TEST_F(CapEncTest, FramesFitAVideoMessage)
{
    // Noise at the finest quantiser codes far beyond one message.
    VIDEO_CAPENC_PARAM param = Param(25, 1 * 18 + 2 * 3); // 352 x 288
    param.nQualityLevel = 100;
    param.nKeyFrameInterval = 1;
    CVideoCapEncDS capture(&m_receiver, &Receiver::Callback, &m_log, m_clock);
    capture.EnableDataCallback(1);
    ASSERT_EQ(capture.StartCaptureEncode(param), 1);
    std::vector<uint8_t> noise(capture.GetCaptureFormat().biSizeImage);
    uint32_t seed = 12345;
    for (uint8_t& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    for (int i = 0; i < 2; ++i) {
        capture.OnCaptureData(0.0, noise.data(), static_cast<int32_t>(noise.size()));
        ASSERT_TRUE(WaitUntil([&] { return capture.GetFreeCount() == 1; }));
    }
    const std::vector<Delivered> frames = m_receiver.Frames();
    ASSERT_EQ(frames.size(), 2u);
    for (const Delivered& frame : frames)
        EXPECT_LE(frame.length, CVideoCapEncDS::kMaxFrameLength);
}
