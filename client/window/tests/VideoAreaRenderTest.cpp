// The video area over the video library's own renders and the Qt window host:
// encoded test-pattern frames (from the library's encoder and test-pattern
// camera) are decoded by a render per window and presented into the area's
// window, whose paint shows them at the window's cell. The media manager's
// network side is not part of this: frames are written into the renders as
// a receiver hands them over.
#include "PatternBars.h"
#include "CameraControl.h"
#include "ClientSettings.h"
#include "Clock.h"
#include "CmdManager.h"
#include "Commands.h"
#include "DSCapture.h"
#include "DlgRight.h"
#include "Fakes.h"
#include "LoginParams.h"
#include "QtVideoWindowHost.h"
#include "RecordingSwitch.h"
#include "TestPatternCamera.h"
#include "UserManager.h"
#include "VideoAreaFakes.h"
#include "VideoCapEncDS.h"
#include "VideoRenderManager.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "video_area_render_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

struct FrameCollector
{
    std::vector<std::vector<uint8_t>> frames;
    static int32_t OnFrame(void* user, unsigned char* frame, unsigned long length, unsigned char)
    {
        static_cast<FrameCollector*>(user)->frames.emplace_back(frame, frame + length);
        return 0;
    }
};

// CIF frames of the test-pattern camera, MPEG-4, head in front.
std::vector<std::vector<uint8_t>> CifFrames(int count)
{
    TestPatternCamera::SetStepMode(true);
    ManualClock clock(1000);
    FrameCollector collector;
    CVideoCapEncDS capture(&collector, &FrameCollector::OnFrame, nullptr, clock);
    capture.EnableDataCallback(1);
    VIDEO_CAPENC_PARAM param;
    param.unDevice = static_cast<int32_t>(CDSCapture::GetDevicesCount()) - 1;
    param.unFormat = 2 * 3 + 1; // YUY2 352 x 288 at 25 fps
    param.unEncoder = 1;
    param.nFrameRate = 25;
    param.nQualityLevel = 80;
    param.nBitRate = 1000000;
    param.nKeyFrameInterval = 100;
    if (capture.StartCaptureEncode(param) == 1) {
        for (int i = 0; i < count; ++i) {
            capture.StepCapture();
            while (capture.GetFreeCount() != 1)
                std::this_thread::yield();
        }
        capture.StopCapture();
    }
    TestPatternCamera::SetStepMode(false);
    return std::move(collector.frames);
}

// A receiver's render side, as the media manager drives it.
class RenderAv final : public RecordingAv
{
public:
    explicit RenderAv(VideoRenderManager& renders) : m_renders(renders) {}
    Receiver RmgrStartPreview(void* user, WindowId window, uint32_t message) override
    {
        const uint32_t id = m_renders.Create(window);
        if (!id)
            return nullptr;
        m_renders.SetNotify(id, window, message, reinterpret_cast<uintptr_t>(user));
        ids.push_back(id);
        return reinterpret_cast<Receiver>(uintptr_t{id});
    }
    void RmgrStopPreview(Receiver& r) override
    {
        m_renders.Destroy(Id(r));
        r = nullptr;
    }
    void RmgrSetRender(Receiver r, int on) override { m_renders.EnableRend(Id(r), on); }
    void RmgrSetPreviewPos(Receiver r, const Rect& rect) override
    {
        m_renders.SetWindowPos(Id(r), {rect.left, rect.top, rect.right, rect.bottom});
    }
    void RmgrDrawText(Receiver r, const char* text, int on) override
    {
        m_renders.DrawText(Id(r), on ? text : nullptr);
    }
    void RmgrOnEraseBk(Receiver r) override { m_renders.OnEraseBk(Id(r)); }
    void RmgrSetRecord(Receiver r, int on, void* context, VideoFrameCallback callback) override
    {
        m_renders.SetRecord(Id(r), on, context, callback);
    }
    std::vector<uint32_t> ids;

private:
    static uint32_t Id(Receiver r) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r)); }
    VideoRenderManager& m_renders;
};

TEST(VideoAreaRenderTest, TestPatternShowsInItsCellAndFeedsTheRecording)
{
    App();
    const auto frames = CifFrames(40);
    ASSERT_EQ(frames.size(), 40u);
    VideoAreaFolder folder;
    QtVideoWindowHost host;
    SetVideoWindowHost(&host);
    {
        VideoRenderManager renders;
        RenderAv av(renders);
        RecordingRecorder recorder;
        LoginParams login;
        login.userId = 1;
        FakeSocket* socket = new FakeSocket;
        CCmdManager commands(login);
        commands.SetSocket(socket);
        CUserManager users;
        users.AddUser(1, "me", 1);
        users.AddUser(2, "peer", 2);
        ClientSettings settings;
        CameraEnvironment camera;
        camera.portPaths = {"/nonexistent/a", "/nonexistent/b", "/nonexistent/c", "/nonexistent/d"};
        CDlgRight area({users, commands, av, recorder, login, settings, host, nullptr, nullptr, nullptr,
                        nullptr, nullptr, [](const QString&, int) {}, camera});
        area.resize(402, 302);
        area.show();
        QApplication::processEvents();
        area.SetSplitCount(4);
        ASSERT_TRUE(area.AddUserVideo("peer", 2));
        ASSERT_EQ(av.ids.size(), 1u);

        g_bRecording = 1;
        area.SetRecording(true);
        // Frames as the receiver hands them over, 25 per second, until the
        // render's notice activated the window and a picture was painted.
        QElapsedTimer clock;
        clock.start();
        size_t written = 0;
        while (clock.elapsed() < 10000 && (written < 30 || !area.IsVideoStarted(2))) {
            const auto& frame = frames[written % frames.size()];
            renders.Write(av.ids[0], frame.data(), static_cast<uint32_t>(frame.size()));
            ++written;
            for (int i = 0; i < 8; ++i) {
                QApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        ASSERT_TRUE(area.IsVideoStarted(2));
        const QImage shot = area.grab().toImage();
        const VideoRectangle cell = area.VideoRect(2);
        EXPECT_EQ(cell, (VideoRectangle{0, 20, 200, 150}));
        EXPECT_GE(BarColoursInRow(shot, cell.left, cell.right, (cell.top + cell.bottom) / 2 + 10), 7);
        // Outside the cell nothing of the picture.
        EXPECT_EQ(BarColoursInRow(shot, 205, 400, 100), 0);

        // The 200-pixel cell went to the source as its watched width.
        CommandHeader h;
        h.userID = login.userId;
        SetVideoWidth width;
        width.targetUserID = 2;
        width.oldWidth = 200;
        width.newWidth = 200;
        ASSERT_FALSE(socket->sent.empty());
        EXPECT_EQ(socket->sent.front(), EncodeCommand(h, width));

        // Every shown frame reached the recorder under the participant's id.
        int videoWrites = 0;
        for (const std::string& call : recorder.calls)
            videoWrites += call.rfind("BSR_WriteVideoData ", 0) == 0 && call.substr(call.size() - 2) == " 2";
        EXPECT_GT(videoWrites, 0);
        area.SetRecording(false);
        g_bRecording = 0;
        area.CloseAllVideos();
        commands.SetSocket(nullptr);
        socket->Release();
    }
    SetVideoWindowHost(nullptr);
}

} // namespace
