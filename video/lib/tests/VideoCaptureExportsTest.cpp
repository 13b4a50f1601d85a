#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "MemoryWindowHost.h"
#include "RenderTestSupport.h"
#include "TempDir.h"
#include "TestPatternCamera.h"
#include "VideoCapEncDS.h"
#include "VideoExports.h"
#include "WaitUntil.h"

namespace {

constexpr VideoWindowId kPreview = 0x6000;
constexpr VideoWindowId kRender = 0x6001;
constexpr int kWidth = 176;
constexpr int kHeight = 144;
// Test-pattern formats: pixel format row (YUY2, I420, RGB24) * 18 + size row * 3 + rate row.
constexpr int32_t kI420Qcif = 1 * 18 + 0 * 3;

// Keeps the head of every delivered frame and, when given a render, writes
// the frame to it as the audio/video manager's receiving side would.
class Receiver
{
public:
    static int32_t Callback(void* user, unsigned char* frame, unsigned long length, unsigned char key)
    {
        auto* self = static_cast<Receiver*>(user);
        VIDEO_FRAME_HEAD head;
        EXPECT_TRUE(VIDEO_FRAME_HEAD::Read({frame, length}, head));
        EXPECT_EQ(head.IsKey(), key != 0);
        {
            std::lock_guard lock(self->m_lock);
            self->m_heads.push_back(head);
        }
        if (self->render)
            VIDEO_Render_Write(self->render, frame, static_cast<uint32_t>(length));
        return static_cast<int32_t>(length);
    }
    std::vector<VIDEO_FRAME_HEAD> Heads()
    {
        std::lock_guard lock(m_lock);
        return m_heads;
    }

    uint32_t render = 0;

private:
    std::mutex m_lock;
    std::vector<VIDEO_FRAME_HEAD> m_heads;
};

VIDEO_CAPENC_PARAM TestPatternParam(int32_t frameRate)
{
    VIDEO_CAPENC_PARAM param;
    param.unDevice = static_cast<int32_t>(VIDEO_CapDS_GetDevicesCount()) - 1;
    param.unFormat = kI420Qcif;
    param.nWidth = kWidth;
    param.nHeight = kHeight;
    param.unEncoder = 1;
    param.nFrameRate = frameRate;
    param.nQualityLevel = 80;
    param.nBitRate = 512000;
    param.nKeyFrameInterval = 100;
    return param;
}

// Each frame follows the one before it: the same key-frame sequence with the
// next frame number, or the next key-frame sequence starting a key frame.
void ExpectRising(const std::vector<VIDEO_FRAME_HEAD>& heads)
{
    ASSERT_FALSE(heads.empty());
    EXPECT_TRUE(heads[0].IsKey());
    for (size_t i = 1; i < heads.size(); ++i) {
        SCOPED_TRACE(i);
        if (heads[i].IsKey()) {
            EXPECT_EQ(heads[i].KeyFSeq, static_cast<uint8_t>(heads[i - 1].KeyFSeq + 1));
        } else {
            EXPECT_EQ(heads[i].KeyFSeq, heads[i - 1].KeyFSeq);
            EXPECT_EQ(heads[i].FSeq, static_cast<uint8_t>(heads[i - 1].FSeq + 1));
        }
    }
}

class CaptureExportsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.AddWindow(kPreview, {0, 0, kWidth, kHeight}, {false, false, 32});
        m_host.AddWindow(kRender, {0, 0, kWidth, kHeight}, {false, false, 32});
        VIDEO_SetWindowHost(&m_host);
    }
    void TearDown() override { VIDEO_SetWindowHost(nullptr); }

    MemoryWindowHost m_host;
};

} // namespace

// A null handle gives 0 and does nothing, whatever the export; Destroy leaves
// a null variable alone, and the overlay switch needs no handle.
TEST_F(CaptureExportsTest, NullHandleIsIgnored)
{
    void* handle = nullptr;
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    char buffer[64] = "untouched";
    long value = 7;
    VIDEO_STANDAND_PARAM group = VIDEO_STANDAND_PAL;

    EXPECT_EQ(VIDEO_CapDS_GetDevicesVideoFormatCount(handle), 0u);
    EXPECT_EQ(VIDEO_CapDS_GetDevicesVideoFormatInfo(handle, 0, buffer, sizeof buffer), 0u);
    EXPECT_EQ(VIDEO_CapDS_SetParam(handle, TestPatternParam(15)), 0);
    VIDEO_CapDS_EnableDataCallback(handle, 1);
    VIDEO_CapDS_ShowPropertyPage(handle, kPreview);
    VIDEO_CapDS_ShowConfigPage(handle, kPreview);
    VIDEO_CapDS_ShowCrossbar(handle, kPreview);
    EXPECT_EQ(VIDEO_CapDS_GetInputCount(handle), 0u);
    EXPECT_EQ(VIDEO_CapDS_GetInputName(handle, 0, buffer, sizeof buffer), 0u);
    EXPECT_EQ(VIDEO_CapDS_SetInputIndex(handle, 0), 0);
    EXPECT_EQ(VIDEO_CapDS_SetInputType(handle, 1), 0);
    EXPECT_EQ(VIDEO_CapDS_GetVideoColor(handle, VIDEO_COLOR_BRIGHTNESS, value), 0);
    EXPECT_EQ(VIDEO_CapDS_SetVideoColor(handle, VIDEO_COLOR_BRIGHTNESS, 25), 0);
    EXPECT_EQ(VIDEO_CapDS_GetVideoStandand(handle, group), 0);
    EXPECT_EQ(VIDEO_CapDS_SetVideoStandand(handle, VIDEO_STANDAND_NTSC), 0);
    EXPECT_EQ(VIDEO_CapDS_AddRender(handle, kPreview), 0u);
    VIDEO_CapDS_RemoveRender(handle, 1);
    EXPECT_EQ(VIDEO_CapDS_EnableRender(handle, 1, 0), 0);
    EXPECT_EQ(VIDEO_CapDS_SetRenderPos(handle, 1, RECT{0, 0, 10, 10}), 0);
    EXPECT_EQ(VIDEO_CapDS_SetRenderText(handle, 1, "text"), 0);
    EXPECT_EQ(VIDEO_CapDS_SetRenderText(handle, 1, "text", POINT{1, 1}), 0);
    EXPECT_EQ(VIDEO_CapDS_SetImage(handle, 1, nullptr, IMG_NONE), 0);
    EXPECT_EQ(VIDEO_CapDS_SetImage(handle, 1, nullptr, POINT{1, 1}), 0);
    EXPECT_EQ(VIDEO_CapDS_SavePicture(handle, 1, (dir / "p.bmp").c_str()), 0);
    VIDEO_CapDS_Destroy(handle);
    EXPECT_EQ(handle, nullptr);

    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(value, 7);
    EXPECT_EQ(group, VIDEO_STANDAND_PAL);
    EXPECT_FALSE(std::filesystem::exists(dir / "p.bmp"));
    EXPECT_TRUE(m_host.Frames(kPreview).empty());

    // The switch is the library's: with it on, a render into a window that
    // takes YUY2 presents packed YUV.
    constexpr VideoWindowId kYuvWindow = 0x6002;
    m_host.AddWindow(kYuvWindow, {0, 0, kWidth, kHeight}, {true, false, 32});
    for (const auto& [on, bits] : {std::pair{1, 16}, std::pair{0, 32}}) {
        SCOPED_TRACE(on);
        VIDEO_CapDS_EnableOverlayRender(nullptr, on);
        Mpeg4FrameSource source(kWidth, kHeight);
        ASSERT_TRUE(source.Ok());
        const uint32_t id = VIDEO_Render_Create(kYuvWindow);
        ASSERT_NE(id, 0u);
        std::vector<uint8_t> key = source.Next();
        const size_t before = m_host.Frames(kYuvWindow).size();
        VIDEO_Render_Write(id, key.data(), static_cast<uint32_t>(key.size()));
        ASSERT_TRUE(WaitUntil([&] { return m_host.Frames(kYuvWindow).size() > before; }));
        EXPECT_EQ(m_host.Frames(kYuvWindow).back().format.header.biBitCount, bits);
        VIDEO_Render_Destroy(id);
    }
}

TEST_F(CaptureExportsTest, CodecTableAndDeviceList)
{
    EXPECT_EQ(VIDEO_CapDS_GetEncoderCount(), 2);
    struct Case
    {
        int row;
        unsigned size;
        unsigned result;
        const char* buffer;
    };
    const Case cases[] = {
        {1, 12, 11, "Mpeg4 Codec"}, {1, 11, 0, "untouched"},  {0, 64, 10, "WMV9 Codec"},
        {2, 64, 0, "untouched"},    {-1, 64, 0, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SCOPED_TRACE(c.size);
        char buffer[64] = "untouched";
        EXPECT_EQ(VIDEO_CapDS_GetEncoderName(c.row, buffer, c.size), c.result);
        EXPECT_STREQ(buffer, c.buffer);
    }

    const unsigned count = VIDEO_CapDS_GetDevicesCount();
    ASSERT_GE(count, 1u);
    char name[64] = {};
    EXPECT_EQ(VIDEO_CapDS_GetDeviceName(count - 1, name, sizeof name), std::strlen(TestPatternCamera::kName));
    EXPECT_STREQ(name, TestPatternCamera::kName);
    char untouched[64] = "untouched";
    EXPECT_EQ(VIDEO_CapDS_GetDeviceName(count, untouched, sizeof untouched), 0u);
    EXPECT_STREQ(untouched, "untouched");

    // A camera that does not exist: no object, and nothing delivered.
    VIDEO_CAPENC_PARAM param = TestPatternParam(15);
    param.unDevice = static_cast<int32_t>(count);
    Receiver receiver;
    EXPECT_EQ(VIDEO_CapDS_Create(param, &receiver, &Receiver::Callback), nullptr);
    EXPECT_TRUE(receiver.Heads().empty());
}

// The test-pattern camera running on its own thread, entirely through the
// exports: its device calls, a preview, delivery off until the caller switches
// it on, then frames written to a render of the library and drawn.
TEST_F(CaptureExportsTest, CameraThroughTheExports)
{
    Receiver receiver;
    receiver.render = VIDEO_Render_Create(kRender);
    ASSERT_NE(receiver.render, 0u);
    void* handle = VIDEO_CapDS_Create(TestPatternParam(30), &receiver, &Receiver::Callback);
    ASSERT_NE(handle, nullptr);

    char text[128] = {};
    EXPECT_GT(VIDEO_CapDS_GetDevicesVideoFormatCount(handle), static_cast<unsigned>(kI420Qcif));
    EXPECT_EQ(VIDEO_CapDS_GetDevicesVideoFormatInfo(handle, kI420Qcif, text, sizeof text), 1u);
    EXPECT_NE(std::string(text).find("176"), std::string::npos) << text;
    EXPECT_EQ(VIDEO_CapDS_GetInputCount(handle), 3u);
    EXPECT_GT(VIDEO_CapDS_GetInputName(handle, 1, text, sizeof text), 0u);
    EXPECT_EQ(VIDEO_CapDS_GetInputName(handle, 3, text, sizeof text), 0u);
    EXPECT_EQ(VIDEO_CapDS_SetInputIndex(handle, 2), 1);
    EXPECT_EQ(VIDEO_CapDS_SetInputIndex(handle, 3), 0);
    EXPECT_EQ(VIDEO_CapDS_SetVideoColor(handle, VIDEO_COLOR_CONTRAST, 40), 1);
    long value = -1;
    EXPECT_EQ(VIDEO_CapDS_GetVideoColor(handle, VIDEO_COLOR_CONTRAST, value), 1);
    EXPECT_EQ(value, 40);
    EXPECT_EQ(VIDEO_CapDS_SetVideoStandand(handle, VIDEO_STANDAND_NTSC), 1);
    VIDEO_STANDAND_PARAM group = VIDEO_STANDAND_NONE;
    EXPECT_EQ(VIDEO_CapDS_GetVideoStandand(handle, group), 1);
    EXPECT_EQ(group, VIDEO_STANDAND_NTSC);

    const uint32_t preview = VIDEO_CapDS_AddRender(handle, kPreview);
    ASSERT_NE(preview, 0u);
    ASSERT_TRUE(WaitUntil([&] { return m_host.Frames(kPreview).size() >= 5; }));
    EXPECT_TRUE(receiver.Heads().empty()) << "delivery is off until switched on";

    VIDEO_CapDS_EnableDataCallback(handle, 1);
    ASSERT_TRUE(WaitUntil([&] { return m_host.Frames(kRender).size() >= 5; }));
    VIDEO_CapDS_Destroy(handle);
    EXPECT_EQ(handle, nullptr);
    ExpectRising(receiver.Heads());
    const auto drawn = m_host.Frames(kRender);
    EXPECT_EQ(drawn.back().format.header.biWidth, kWidth);
    EXPECT_EQ(std::abs(drawn.back().format.header.biHeight), kHeight);
    VIDEO_Render_Destroy(receiver.render);
}

// The loop of a conference in one process: the test-pattern camera, the
// capture-and-encode object, the frames written to a render of the library,
// its pictures in the host. The camera's step mode is process-wide state of the
// capture code, which the library keeps to itself; so the capture side here is
// the object itself, stepped one picture at a time, and its preview keeps the
// camera's pictures to compare with.
TEST_F(CaptureExportsTest, LoopFromCameraToRenderMatchesTheCamera)
{
    constexpr int kPictures = 12;
    // The test's own copies of the camera's step mode and the window host.
    struct StepModeHost
    {
        explicit StepModeHost(VideoWindowHost* host)
        {
            TestPatternCamera::SetStepMode(true);
            SetVideoWindowHost(host);
        }
        ~StepModeHost()
        {
            SetVideoWindowHost(nullptr);
            TestPatternCamera::SetStepMode(false);
        }
    } stepMode(&m_host);
    Receiver receiver;
    receiver.render = VIDEO_Render_Create(kRender);
    ASSERT_NE(receiver.render, 0u);
    {
        CVideoCapEncDS capture(&receiver, &Receiver::Callback);
        ASSERT_EQ(capture.StartCaptureEncode(TestPatternParam(25)), 1);
        ASSERT_NE(capture.AddRender(kPreview), 0u);
        capture.EnableDataCallback(1);
        // In step with the render: a render thread starved by a loaded machine
        // would otherwise find its ten buffers full and rightly drop frames.
        for (int i = 0; i < kPictures; ++i) {
            ASSERT_EQ(capture.StepCapture(), 1);
            ASSERT_TRUE(WaitUntil([&] { return capture.GetFreeCount() == 1; }));
            ASSERT_TRUE(WaitUntil([&] { return m_host.Frames(kRender).size() >= static_cast<size_t>(i + 1); }));
        }
    }
    VIDEO_Render_Destroy(receiver.render);

    const auto heads = receiver.Heads();
    ASSERT_EQ(heads.size(), static_cast<size_t>(kPictures));
    ExpectRising(heads);
    const auto camera = m_host.Frames(kPreview);
    const auto drawn = m_host.Frames(kRender);
    ASSERT_EQ(camera.size(), static_cast<size_t>(kPictures));
    ASSERT_EQ(drawn.size(), static_cast<size_t>(kPictures));
    for (int i = 0; i < kPictures; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(PsnrRgb32(drawn[i].bytes, camera[i].bytes), 30.0);
        // The pictures move: each one is the camera's picture of its turn, not the one before.
        if (i > 0)
            EXPECT_LT(PsnrRgb32(drawn[i].bytes, camera[i - 1].bytes), 30.0);
    }
}
