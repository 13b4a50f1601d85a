#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>

#include "BmpButton.h"
#include "CameraTestSupport.h"
#include "CaptureSink.h"
#include "ClientSettings.h"
#include "CmdManager.h"
#include "Commands.h"
#include "INetSocket.h"
#include "Logger.h"
#include "LoginParams.h"
#include "PtyPair.h"
#include "SkinFiles.h"
#include "VideoControl_Dlg.h"

namespace {

class RecordingSocket final : public INetSocket
{
public:
    std::vector<std::vector<uint8_t>> sent;
    int Connect(const char*, uint16_t, int) override { return 0; }
    int Disconnect() override { return 0; }
    int Attach(int) override { return 0; }
    int AddListener(INetSocketListener*) override { return 1; }
    void RemoveListener(INetSocketListener*) override {}
    int SendCommand(const void* data, int size) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        sent.emplace_back(p, p + size);
        return 1;
    }
};

// The video area as far as the panel sees it: it counts the requests to hide.
class VideoAreaStandIn : public QWidget
{
public:
    int hideRequests = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == VideoControl_Dlg::kHideRequestEvent) {
            ++hideRequests;
            return true;
        }
        return QWidget::event(e);
    }
};

constexpr uint32_t kOwnId = 3;
constexpr uint32_t kOther = 7;
constexpr int kPelcoRow = 5;

class VideoControlDlgTest : public ::testing::Test
{
protected:
    VideoControlDlgTest()
    {
        SetSkinProgramFolder(QString::fromUtf8(QUILLON_DIST_FOLDER));
        login.userId = kOwnId;
        commands.SetSocket(socket);
        ports.env.log = &log;
        ports.Link(1, pty.path);
        settings.Video_CameraType = kPelcoRow;
        settings.Video_ControlPort = 1;
        settings.Video_CameraBaudRate = 9600;
        Logger::SetDebuggerSink(&sink);
    }
    ~VideoControlDlgTest() override
    {
        panel.reset();
        commands.SetSocket(nullptr);
        socket->Release();
        Logger::SetDebuggerSink(nullptr);
        SetSkinProgramFolder(QString());
    }

    VideoControl_Dlg& Panel()
    {
        if (!panel) {
            panel = std::make_unique<VideoControl_Dlg>(settings, login, &commands, ports.env, &area);
            panel->Create();
        }
        return *panel;
    }
    void Mouse(QWidget* target, QEvent::Type type, QPoint at = {5, 5})
    {
        QMouseEvent e(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    void Press(unsigned id) { Mouse(Panel().Button(id), QEvent::MouseButtonPress); }
    void Release(unsigned id) { Mouse(Panel().Button(id), QEvent::MouseButtonRelease); }

    // The (addressee, code) of each camera command sent since the last call.
    std::vector<std::pair<uint32_t, int>> Sent()
    {
        std::vector<std::pair<uint32_t, int>> out;
        for (const auto& packet : socket->sent) {
            const auto command = ParseCommand<CameraControl>(packet);
            EXPECT_TRUE(command && command->data.size() == 1);
            if (command && command->data.size() == 1)
                out.emplace_back(command->targetUserID, command->data[0]);
        }
        socket->sent.clear();
        return out;
    }
    using Codes = std::vector<std::pair<uint32_t, int>>;

    QApplication& app = CameraTestApp();
    VideoAreaStandIn area;
    LoginParams login;
    RecordingSocket* socket = new RecordingSocket;
    CCmdManager commands{login};
    ClientSettings settings;
    CameraPorts ports;
    PtyPair pty;
    CaptureSink sink;
    Logger log{Logger::kDebugger, 1};
    std::unique_ptr<VideoControl_Dlg> panel;
};

const auto kLeft = Hex("FF 01 00 04 20 00 25");
const auto kUp = Hex("FF 01 00 08 10 10 29");
const auto kStop = Hex("FF 01 00 00 00 00 01");

} // namespace

TEST_F(VideoControlDlgTest, HoldingAButtonDrivesAnotherParticipant)
{
    static_assert(CameraControl::kId == 2090);
    Panel().SetControlledUser(kOther);
    Press(1018);
    EXPECT_EQ(Sent(), (Codes{{kOther, 1}}));
    EXPECT_TRUE(Panel().IsHoldTimerRunning());
    Panel().OnTimer(VideoControl_Dlg::kHoldTimerId);
    Panel().OnTimer(VideoControl_Dlg::kHoldTimerId);
    EXPECT_EQ(Sent(), (Codes{{kOther, 1}, {kOther, 1}}));
    Release(1018);
    EXPECT_EQ(Sent(), (Codes{{kOther, 0}}));
    EXPECT_FALSE(Panel().IsHoldTimerRunning());
    EXPECT_EQ(Panel().HeldCode(), -1);
    EXPECT_TRUE(pty.Drain(10).empty()) << "the own camera stays still";

    // Each button its code; the close button none.
    const std::pair<unsigned, int> buttons[] = {{1019, 2}, {1017, 3}, {1020, 4}, {1021, 5}, {1022, 6}};
    for (const auto& [id, code] : buttons) {
        Press(id);
        Release(id);
        EXPECT_EQ(Sent(), (Codes{{kOther, code}, {kOther, 0}})) << id;
    }
    Press(VideoControl_Dlg::kCloseButtonId);
    EXPECT_FALSE(Panel().IsHoldTimerRunning());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(VideoControlDlgTest, AReleaseOverTheBackgroundSendsStop)
{
    Panel().SetControlledUser(kOther);
    Mouse(&Panel(), QEvent::MouseButtonRelease, {2, 2});
    EXPECT_EQ(Sent(), (Codes{{kOther, 0}}));
}

TEST_F(VideoControlDlgTest, TheOwnCameraMovesThroughTheController)
{
    for (uint32_t own : {VideoControl_Dlg::kOwnCamera, kOwnId}) {
        SCOPED_TRACE(own);
        Panel().SetControlledUser(own);
        Press(1018);
        Panel().OnTimer(VideoControl_Dlg::kHoldTimerId);
        Panel().OnTimer(VideoControl_Dlg::kHoldTimerId);
        Release(1018);
        auto leftThenStop = kLeft;
        leftThenStop.insert(leftThenStop.end(), kStop.begin(), kStop.end());
        EXPECT_EQ(pty.Expecting(leftThenStop), leftThenStop);
        EXPECT_TRUE(Sent().empty());
    }
}

TEST_F(VideoControlDlgTest, RemoteCameraCommandsRunHereWhoeverSentThem)
{
    // Also while the panel was never shown, as in the terminal client.
    const uint8_t up[] = {3, 9};
    Panel().OnRemoteCameraCommand(up, sizeof up);
    EXPECT_EQ(pty.Expecting(kUp), kUp);
    const uint8_t seven = 7;
    Panel().OnRemoteCameraCommand(&seven, 1);
    EXPECT_EQ(pty.Expecting(kStop), kStop);
    Panel().OnRemoteCameraCommand(nullptr, 0);
    EXPECT_TRUE(pty.Drain(10).empty());
    EXPECT_FALSE(Panel().isVisible());
}

TEST_F(VideoControlDlgTest, AHoldEndsWhenItsReleaseCanNoLongerCome)
{
    area.show();
    Panel().show();
    Panel().SetControlledUser(kOther);

    // Hidden mid-hold.
    Press(1017);
    Panel().hide();
    EXPECT_EQ(Sent(), (Codes{{kOther, 3}, {kOther, 0}}));
    EXPECT_FALSE(Panel().IsHoldTimerRunning());
    Panel().OnTimer(VideoControl_Dlg::kHoldTimerId);
    EXPECT_TRUE(Sent().empty());

    // Another participant chosen mid-hold: the one driven so far gets the stop.
    Panel().show();
    Press(1019);
    Panel().SetControlledUser(9);
    EXPECT_EQ(Sent(), (Codes{{kOther, 2}, {kOther, 0}}));
    EXPECT_FALSE(Panel().IsHoldTimerRunning());
    // The same participant again changes nothing.
    Press(1019);
    Panel().SetControlledUser(9);
    EXPECT_TRUE(Panel().IsHoldTimerRunning());

    // Destroyed mid-hold.
    panel.reset();
    EXPECT_EQ(Sent(), (Codes{{9, 2}, {9, 0}}));
}

TEST_F(VideoControlDlgTest, WithoutAControllerOnlyTheStopGoesOut)
{
    settings.Video_CameraType = 9;
    Panel().SetControlledUser(kOther);
    EXPECT_EQ(Panel().Controller(), nullptr);
    Press(1018);
    EXPECT_FALSE(Panel().IsHoldTimerRunning());
    Release(1018);
    EXPECT_EQ(Sent(), (Codes{{kOther, 0}}));
    const uint8_t left = 1;
    Panel().OnRemoteCameraCommand(&left, 1);
    EXPECT_TRUE(pty.Drain(10).empty());

    // A type chosen on the camera page brings one; no port was opened yet,
    // so it moves once the page opens one.
    Panel().SetCameraType(kPelcoRow, 9600);
    ASSERT_NE(Panel().Controller(), nullptr);
    Panel().OnRemoteCameraCommand(&left, 1);
    EXPECT_TRUE(pty.Drain(10).empty());
    Panel().ExecuteCameraCode(0);
    Panel().OpenController(1, 9600);
    Panel().OnRemoteCameraCommand(&left, 1);
    EXPECT_EQ(pty.Expecting(kLeft), kLeft);
}

TEST_F(VideoControlDlgTest, ButtonsLaidOutAcrossThePanel)
{
    Panel().resize(230, 30);
    // Shipped buttons are 24 x 24: (230 - 7 x 24) / 8 = 7 between, (30 - 24) / 2 = 3 from the top.
    const unsigned order[] = {1018, 1019, 1017, 1020, 1022, 1021, 1023};
    int x = 7;
    for (unsigned id : order) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Panel().Button(id)->geometry(), QRect(x, 3, 24, 24));
        x += 24 + 7;
    }
    EXPECT_EQ(Panel().grab().toImage().pixel(1, 1), qRgb(226, 226, 226));

    // Esc and Enter reach the strip's dialog base but do not end it.
    area.show();
    Panel().show();
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&Panel(), &press);
    }
    EXPECT_TRUE(Panel().isVisible());

    Panel().Button(VideoControl_Dlg::kCloseButtonId)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(area.hideRequests, 1);
}

TEST_F(VideoControlDlgTest, Su320KeepsTheDeviceItWasMadeWith)
{
    std::filesystem::copy_file(STANDIN_CDLL, ports.Folder() + "libCDll.so");
    const std::string calls = ports.Folder() + "calls.log";
    ::setenv("QUILLON_CAMERA_STANDIN_LOG", calls.c_str(), 1);
    settings.Video_CameraType = 2;
    settings.Video_CaptureDev = 5;
    Panel();
    settings.Video_CaptureDev = 2;
    Panel().ExecuteCameraCode(1);
    Panel().SetCameraType(2, 9600);
    Panel().ExecuteCameraCode(1);
    ::unsetenv("QUILLON_CAMERA_STANDIN_LOG");
    EXPECT_EQ(ReadAll(calls), "ZX_Control 2 5\nZX_Control 2 2\n");
}
