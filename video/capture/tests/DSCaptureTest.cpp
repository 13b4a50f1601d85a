#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "CaptureDeviceList.h"
#include "DSCapture.h"
#include "DevicePages.h"
#include "CaptureSink.h"
#include "Logger.h"
#include "TestPatternCamera.h"
#include "WaitUntil.h"

namespace {

// A library log for one test, read back through the debugger sink.
struct LogCapture
{
    LogCapture() { Logger::SetDebuggerSink(&sink); }
    ~LogCapture() { Logger::SetDebuggerSink(nullptr); }
    CaptureSink sink;
    Logger log{Logger::kDebugger, 1};
};

// Keeps every picture it is handed.
class RecordingCapture : public CDSCapture
{
public:
    using CDSCapture::CDSCapture;
    ~RecordingCapture() override { StopCapture(); }

    void OnCaptureData(double sampleTime, uint8_t* buffer, int32_t length) override
    {
        std::lock_guard lock(m_mutex);
        m_frames.emplace_back(buffer, buffer + length);
        m_times.push_back(sampleTime);
    }
    std::vector<std::vector<uint8_t>> Frames()
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::vector<double> Times()
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }

private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_frames;
    std::vector<double> m_times;
};

int32_t TestPatternIndex()
{
    return static_cast<int32_t>(CDSCapture::GetDevicesCount()) - 1;
}

// Format index of the test-pattern camera: pixel format row, size row, rate row.
int32_t PatternFormat(int pixelFormat, int size, int rate)
{
    return pixelFormat * 18 + size * 3 + rate;
}

struct StepMode
{
    StepMode() { TestPatternCamera::SetStepMode(true); }
    ~StepMode() { TestPatternCamera::SetStepMode(false); }
};

int32_t ControlValue(CDSCapture& capture, uint32_t id)
{
    DeviceControl control;
    EXPECT_TRUE(capture.GetDevice()->QueryControl(id, control));
    return control.value;
}

// A window host that answers the device pages as a user would.
class PagesHost : public VideoWindowHost
{
public:
    bool Exists(VideoWindowId) override { return true; }
    bool ClientRect(VideoWindowId, VideoRect&) override { return false; }
    bool AcceptedFormats(VideoWindowId, VideoAcceptedFormats&) override { return false; }
    bool Present(VideoWindowId, const uint8_t*, const PictureFormat&, const VideoRect&,
                 const VideoRect&) override
    {
        return false;
    }
    void Notify(VideoWindowId, uint32_t, uintptr_t, intptr_t) override {}
    bool ShowDevicePages(VideoWindowId owner, DevicePages& pages) override
    {
        shownOwner = owner;
        shown = pages;
        if (!pages.formats.empty())
            pages.format = chooseFormat;
        if (pages.setInput)
            pages.setInput(chooseInput);
        return true;
    }

    VideoWindowId shownOwner = 0;
    DevicePages shown;
    int chooseFormat = -1;
    int chooseInput = 0;
};

struct HostInstalled
{
    explicit HostInstalled(VideoWindowHost* host) { SetVideoWindowHost(host); }
    ~HostInstalled() { SetVideoWindowHost(nullptr); }
};

} // namespace

TEST(DSCaptureTest, TestPatternCameraIsListedLastAndOpensByItsIndex)
{
    const auto devices = ListCaptureDevices();
    ASSERT_EQ(CDSCapture::GetDevicesCount(), devices.size());
    char name[64];
    ASSERT_EQ(CDSCapture::GetDevicesName(TestPatternIndex(), name, sizeof name), 20u);
    EXPECT_STREQ(name, "Quillon Test Pattern");
    // The name is copied only when it is shorter than the buffer.
    EXPECT_EQ(CDSCapture::GetDevicesName(TestPatternIndex(), name, 20), 0u);
    EXPECT_EQ(CDSCapture::GetDevicesName(TestPatternIndex() + 1, name, sizeof name), 0u);

    RecordingCapture capture;
    ASSERT_EQ(capture.StartCapture({TestPatternIndex(), 0, 0}), 1);
    EXPECT_EQ(capture.GetDevice()->Name(), "Quillon Test Pattern");
}

TEST(DSCaptureTest, DeviceIndexPastTheListLogsBothLines)
{
    LogCapture log;
    RecordingCapture capture(&log.log);
    EXPECT_EQ(capture.StartCapture({TestPatternIndex() + 1, 0, 0}), 0);
    const std::string lines = log.sink.Text();
    const size_t notFound = lines.find("<CDSCapture::Init>,Not found video capture device!\n");
    ASSERT_NE(notFound, std::string::npos) << lines;
    EXPECT_NE(lines.find("<CDSCapture::StartCapture>,BuildPreviewGraph failed!\n", notFound),
              std::string::npos);
    EXPECT_EQ(capture.GetDevicesVideoFormatCount(), 0u);
}

TEST(DSCaptureTest, FormatListOfTheTestPattern)
{
    RecordingCapture capture;
    char text[260] = "untouched";
    EXPECT_EQ(capture.GetDevicesVideoFormatInfo(0, text, sizeof text), 0u);
    ASSERT_EQ(capture.StartCapture({TestPatternIndex(), 0, 0}), 1);
    ASSERT_EQ(capture.GetDevicesVideoFormatCount(), 54u);
    const struct
    {
        unsigned index;
        const char* text;
    } cases[] = {
        {0, "176x144 ,15 fps ,YUY2"},
        {static_cast<unsigned>(PatternFormat(0, 2, 2)), "352x288 ,30 fps ,YUY2"},
        {static_cast<unsigned>(PatternFormat(1, 3, 1)), "640x480 ,25 fps ,I420"},
        {53, "1280x720 ,30 fps ,RGB24"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(capture.GetDevicesVideoFormatInfo(c.index, text, sizeof text), 1u);
        EXPECT_STREQ(text, c.text);
    }
    // An index without a format gives 0 and leaves the buffer as it was.
    EXPECT_EQ(capture.GetDevicesVideoFormatInfo(54, text, sizeof text), 0u);
    EXPECT_STREQ(text, "1280x720 ,30 fps ,RGB24");
}

TEST(DSCaptureTest, ColourControlsMapZeroToFiftyOntoTheDeviceRange)
{
    RecordingCapture capture;
    long value = -1;
    EXPECT_EQ(capture.GetVideoColor(VIDEO_COLOR_CONTRAST, value), 0); // no device yet
    EXPECT_EQ(capture.SetVideoColor(VIDEO_COLOR_BRIGHTNESS, 25), 0);
    ASSERT_EQ(capture.StartCapture({TestPatternIndex(), 0, 0}), 1);

    // Brightness -100..100.
    ASSERT_EQ(capture.SetVideoColor(VIDEO_COLOR_BRIGHTNESS, 50), 1);
    EXPECT_EQ(ControlValue(capture, V4L2_CID_BRIGHTNESS), 100);
    ASSERT_EQ(capture.SetVideoColor(VIDEO_COLOR_BRIGHTNESS, 25), 1);
    EXPECT_EQ(ControlValue(capture, V4L2_CID_BRIGHTNESS), 0);
    ASSERT_EQ(capture.SetVideoColor(VIDEO_COLOR_BRIGHTNESS, 7), 1);
    EXPECT_EQ(ControlValue(capture, V4L2_CID_BRIGHTNESS), -72); // -100 + 200 x 7 / 50
    EXPECT_EQ(capture.SetVideoColor(VIDEO_COLOR_BRIGHTNESS, 51), 0);
    EXPECT_EQ(capture.SetVideoColor(VIDEO_COLOR_BRIGHTNESS, -1), 0);
    EXPECT_EQ(ControlValue(capture, V4L2_CID_BRIGHTNESS), -72);

    // Contrast 0..200 at its default of 100 reads 25; hue -100..100 at -72 reads 7.
    ASSERT_EQ(capture.GetVideoColor(VIDEO_COLOR_CONTRAST, value), 1);
    EXPECT_EQ(value, 25);
    ASSERT_EQ(capture.GetVideoColor(VIDEO_COLOR_BRIGHTNESS, value), 1);
    EXPECT_EQ(value, 7);

    // The camera has no gamma: both directions fail and nothing is stored.
    value = 99;
    EXPECT_EQ(capture.GetVideoColor(VIDEO_COLOR_GAMMA, value), 0);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(capture.SetVideoColor(VIDEO_COLOR_GAMMA, 10), 0);
    EXPECT_EQ(capture.GetVideoColor(6, value), 0);
    EXPECT_EQ(capture.SetVideoColor(6, 10), 0);

    // Reset puts the four colour controls back to their defaults.
    ASSERT_EQ(capture.SetVideoColor(VIDEO_COLOR_CONTRAST, 0), 1);
    ASSERT_EQ(capture.SetVideoColor(VIDEO_COLOR_SATURATION, 50), 1);
    EXPECT_EQ(capture.SetVideoColor(VIDEO_COLOR_RESET, 51), 0);
    ASSERT_EQ(capture.SetVideoColor(VIDEO_COLOR_RESET, 0), 1);
    EXPECT_EQ(ControlValue(capture, V4L2_CID_BRIGHTNESS), 0);
    EXPECT_EQ(ControlValue(capture, V4L2_CID_CONTRAST), 100);
    EXPECT_EQ(ControlValue(capture, V4L2_CID_SATURATION), 100);
}

TEST(DSCaptureTest, StandardGroupsAreTriedLowestBitFirst)
{
    RecordingCapture capture;
    int group = -1;
    EXPECT_EQ(capture.GetVideoStandand(group), 0);
    EXPECT_EQ(capture.SetVideoStandand(VIDEO_STANDAND_PAL), 0);
    ASSERT_EQ(capture.StartCapture({TestPatternIndex(), 0, 0}), 1);
    auto* camera = dynamic_cast<TestPatternCamera*>(capture.GetDevice());
    ASSERT_NE(camera, nullptr);

    // The camera knows PAL I only among the PAL standards.
    ASSERT_EQ(capture.SetVideoStandand(VIDEO_STANDAND_PAL), 1);
    EXPECT_EQ(camera->StandardRequests(),
              (std::vector<uint64_t>{V4L2_STD_PAL_B, V4L2_STD_PAL_D, V4L2_STD_PAL_G, V4L2_STD_PAL_H,
                                     V4L2_STD_PAL_I}));
    ASSERT_EQ(capture.GetVideoStandand(group), 1);
    EXPECT_EQ(group, VIDEO_STANDAND_PAL);

    ASSERT_EQ(capture.SetVideoStandand(VIDEO_STANDAND_SECAM), 1);
    const auto requests = camera->StandardRequests();
    ASSERT_EQ(requests.size(), 12u);
    EXPECT_EQ(std::vector<uint64_t>(requests.begin() + 5, requests.end()),
              (std::vector<uint64_t>{V4L2_STD_SECAM_B, V4L2_STD_SECAM_D, V4L2_STD_SECAM_G, V4L2_STD_SECAM_H,
                                     V4L2_STD_SECAM_K, V4L2_STD_SECAM_K1, V4L2_STD_SECAM_L}));
    ASSERT_EQ(capture.GetVideoStandand(group), 1);
    EXPECT_EQ(group, VIDEO_STANDAND_SECAM);

    ASSERT_EQ(capture.SetVideoStandand(VIDEO_STANDAND_NTSC), 1);
    EXPECT_EQ(camera->StandardRequests().back(), V4L2_STD_NTSC_M);
    ASSERT_EQ(capture.GetVideoStandand(group), 1);
    EXPECT_EQ(group, VIDEO_STANDAND_NTSC);

    const size_t asked = camera->StandardRequests().size();
    EXPECT_EQ(capture.SetVideoStandand(VIDEO_STANDAND_NONE), 0);
    EXPECT_EQ(capture.SetVideoStandand(4), 0);
    EXPECT_EQ(camera->StandardRequests().size(), asked);
}

TEST(DSCaptureTest, CrossbarInputs)
{
    LogCapture log;
    RecordingCapture capture(&log.log);
    // Input 5 is past the three inputs: the first composite input is routed.
    ASSERT_EQ(capture.StartCapture({TestPatternIndex(), 0, 5}), 1);
    auto* camera = dynamic_cast<TestPatternCamera*>(capture.GetDevice());
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(capture.GetInputCount(), 3u);
    EXPECT_EQ(camera->RoutedInput(), 1);
    char name[32];
    const char* names[] = {"Video Tuner", "Video Composite", "Video SVideo"};
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_EQ(capture.GetInputName(i, name, sizeof name), std::strlen(names[i]));
        EXPECT_STREQ(name, names[i]);
    }
    // Cut to the buffer.
    EXPECT_EQ(capture.GetInputName(1, name, 6), 5u);
    EXPECT_STREQ(name, "Video");
    EXPECT_EQ(capture.GetInputName(3, name, sizeof name), 0u);
    EXPECT_NE(log.sink.Text().find("<CDSCapture::GetInputName>,Cannot get video input name!unInput = 3\n"),
              std::string::npos);

    ASSERT_EQ(capture.StartCapture({TestPatternIndex(), 0, 2}), 1);
    camera = dynamic_cast<TestPatternCamera*>(capture.GetDevice());
    EXPECT_EQ(camera->RoutedInput(), 2);

    EXPECT_EQ(capture.SetInputType(0), 0);
    EXPECT_EQ(camera->RoutedInput(), 2);
    EXPECT_EQ(capture.SetInputType(4), 0);
    EXPECT_EQ(capture.SetInputType(1), 1);
    EXPECT_EQ(camera->RoutedInput(), 0);
    EXPECT_EQ(capture.SetInputIndex(3), 0);
    EXPECT_EQ(capture.SetInputIndex(2), 1);
    EXPECT_EQ(camera->RoutedInput(), 2);
}

// Picture 0 of each format: the digit "0" drawn in blocks of 288 / 24 = 12
// pixels from (24, 24), its top row lit; the box around it dark. The RGB
// bitmap holds the same picture bottom-up.
TEST(DSCaptureTest, StepModeDeliversOnePicturePerStepInEveryFormat)
{
    StepMode step;
    const struct
    {
        int pixelFormat;
        uint32_t compression;
        uint16_t bitCount;
        uint32_t bytes;
    } cases[] = {
        {0, MakeFourcc('Y', 'U', 'Y', '2'), 16, 352 * 288 * 2},
        {1, MakeFourcc('I', '4', '2', '0'), 12, 352 * 288 * 3 / 2},
        {2, BI_RGB, 24, 352 * 3 * 288},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixelFormat);
        RecordingCapture capture;
        ASSERT_EQ(capture.StartCapture({TestPatternIndex(), PatternFormat(c.pixelFormat, 2, 1), 0}), 1);
        const BITMAPINFOHEADER& format = capture.GetCaptureFormat();
        EXPECT_EQ(format.biWidth, 352);
        EXPECT_EQ(format.biHeight, 288);
        EXPECT_EQ(format.biCompression, c.compression);
        EXPECT_EQ(format.biBitCount, c.bitCount);
        EXPECT_EQ(format.biSizeImage, c.bytes);
        EXPECT_TRUE(capture.Frames().empty());

        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(capture.StepCapture(), 1);
            ASSERT_EQ(capture.Frames().size(), static_cast<size_t>(i + 1));
        }
        const auto frames = capture.Frames();
        EXPECT_EQ(capture.Times(), (std::vector<double>{0.0, 1.0 / 25, 2.0 / 25}));
        for (const auto& frame : frames)
            ASSERT_EQ(frame.size(), c.bytes);
        EXPECT_NE(frames[0], frames[1]); // the bars move and the number changes

        // Brightness of pixel (x, y) of picture 0, top-down coordinates.
        const auto luma = [&](int x, int y) {
            const auto& f = frames[0];
            if (c.pixelFormat == 0)
                return int{f[static_cast<size_t>(y * 352 + x) * 2]};
            if (c.pixelFormat == 1)
                return int{f[static_cast<size_t>(y * 352 + x)]};
            const uint8_t* p = &f[static_cast<size_t>((287 - y) * 352 + x) * 3];
            return (p[0] + p[1] + p[2]) / 3;
        };
        EXPECT_GT(luma(30, 30), 200);  // top row of the "0"
        EXPECT_GT(luma(30, 80), 200);  // its left column
        EXPECT_LT(luma(42, 50), 40);   // its hollow middle
        EXPECT_LT(luma(15, 15), 40);   // the box's margin
        EXPECT_GT(luma(10, 200), 200); // the white bar below the box
        EXPECT_LT(luma(349, 200), 40); // the black bar at the right edge
    }
}

TEST(DSCaptureTest, FreeRunningCameraStreamsUntilStopped)
{
    RecordingCapture capture;
    EXPECT_EQ(capture.StepCapture(), 0);
    ASSERT_EQ(capture.StartCapture({TestPatternIndex(), PatternFormat(1, 0, 2), 0}), 1);
    EXPECT_EQ(capture.StepCapture(), 0); // not in step mode
    ASSERT_TRUE(WaitUntil([&] { return capture.Frames().size() >= 3; }));
    capture.StopCapture();
    const size_t delivered = capture.Frames().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(capture.Frames().size(), delivered);
    const auto times = capture.Times();
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1]);
}

TEST(DSCaptureTest, DevicePagesGoThroughTheWindowHost)
{
    StepMode step;
    LogCapture log;
    RecordingCapture capture(&log.log);
    ASSERT_EQ(capture.StartCapture({TestPatternIndex(), 0, 0}), 1);

    // Without a host: a log line, and the capture runs on in its format.
    EXPECT_EQ(capture.ShowConfigPage(7), 1);
    EXPECT_NE(log.sink.Text().find("<CDSCapture::ShowConfigPage>,No window host shows the device pages!\n"),
              std::string::npos);
    EXPECT_EQ(capture.GetCaptureFormat().biWidth, 176);
    EXPECT_EQ(capture.StepCapture(), 1);

    PagesHost host;
    HostInstalled installed(&host);

    // The controls page sets the device's controls.
    capture.ShowPropertyPage(7);
    EXPECT_EQ(host.shownOwner, 7u);
    EXPECT_EQ(host.shown.title, "Quillon Test Pattern");
    ASSERT_EQ(host.shown.controls.size(), 4u);
    EXPECT_EQ(host.shown.controls[2].name, "Contrast");
    EXPECT_EQ(host.shown.controls[2].minimum, 0);
    EXPECT_EQ(host.shown.controls[2].maximum, 200);
    EXPECT_TRUE(host.shown.formats.empty());
    ASSERT_TRUE(host.shown.setControl(V4L2_CID_CONTRAST, 150));
    EXPECT_EQ(ControlValue(capture, V4L2_CID_CONTRAST), 150);

    // The format chosen on the page is the one the capture restarts with.
    host.chooseFormat = PatternFormat(2, 3, 0);
    ASSERT_EQ(capture.ShowConfigPage(7), 1);
    EXPECT_EQ(host.shown.formats.size(), 54u);
    EXPECT_EQ(host.shown.formats[53], "1280x720 ,30 fps ,RGB24");
    EXPECT_EQ(capture.GetCaptureFormat().biWidth, 640);
    EXPECT_EQ(capture.GetCaptureFormat().biBitCount, 24);
    ASSERT_EQ(capture.StepCapture(), 1);
    EXPECT_EQ(capture.Frames().back().size(), 640u * 480 * 3);
    // A page closed without a choice keeps the format.
    host.chooseFormat = -1;
    ASSERT_EQ(capture.ShowConfigPage(7), 1);
    EXPECT_EQ(host.shown.format, PatternFormat(2, 3, 0));
    EXPECT_EQ(capture.GetCaptureFormat().biWidth, 640);

    // The inputs page routes the input chosen.
    host.chooseInput = 2;
    capture.ShowCrossBar(7);
    ASSERT_EQ(host.shown.inputs,
              (std::vector<std::string>{"Video Tuner", "Video Composite", "Video SVideo"}));
    EXPECT_EQ(host.shown.input, 0); // the input of the settings
    EXPECT_EQ(dynamic_cast<TestPatternCamera*>(capture.GetDevice())->RoutedInput(), 2);

    capture.StopCapture();
    EXPECT_EQ(capture.ShowConfigPage(7), 0);
    EXPECT_NE(log.sink.Text().find("<CDSCapture::ShowConfigPage>,m_pCap or m_pCGB2 is NULL\n"),
              std::string::npos);
}
