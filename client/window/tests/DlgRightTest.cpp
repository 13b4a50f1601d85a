#include "DlgRight.h"
#include "ClientSettings.h"
#include "CmdManager.h"
#include "Commands.h"
#include "Fakes.h"
#include "FramedSocket.h"
#include "INetSocket.h"
#include "LoginParams.h"
#include "LoopbackSockets.h"
#include "MainStatusBar.h"
#include "QtVideoWindowHost.h"
#include "RecordingControl.h"
#include "RecordingSwitch.h"
#include "UserManager.h"
#include "VideoAreaFakes.h"
#include "VideoControl_Dlg.h"
#include "VideoWnd.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

constexpr uint32_t kOwnId = 1;
constexpr uint32_t kPeerId = 2;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "video_area_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::time_t At(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class LeaveFrame : public IFullScreenFrame
{
public:
    void LeaveFullScreen() override { ++leaves; }
    int leaves = 0;
};

class VideoArea : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        login.userId = kOwnId;
        login.confId = 7;
        CopyTextField(login.serverAddress, "127.0.0.1");
        CopyTextField(login.confName, "Board");
        commands.SetSocket(socket);
        users.AddUser(kOwnId, "me", 1);
        users.AddUser(kPeerId, "peer", 2);
        for (uint32_t id = 3; id <= 6; ++id)
            users.AddUser(id, "p" + std::to_string(id), 2);
        settings.Path_PhotoFile = (files.path() + "/photos///").toStdString();
        camera.portPaths = {"/nonexistent/a", "/nonexistent/b", "/nonexistent/c", "/nonexistent/d"};
        g_bRecording = 0;
    }
    void TearDown() override
    {
        area.reset();
        g_bRecording = 0;
        commands.SetSocket(nullptr);
        socket->Release();
    }

    CDlgRight& Make(int width, int height, int split)
    {
        CDlgRight::Context ctx{users,   commands, av,      recorder, login,   settings, host,
                               nullptr, &frame,   nullptr, nullptr,  nullptr, nullptr,  camera};
        ctx.now = [this] { return now; };
        ctx.notice = [this](const QString& text, int kind) {
            notices.push_back(text.toStdString() + " " + std::to_string(kind));
        };
        area = std::make_unique<CDlgRight>(ctx);
        area->resize(width, height);
        area->show();
        QApplication::processEvents();
        area->SetSplitCount(split);
        return *area;
    }
    // The renderer's notice for the window of the n-th receiver (1 on), or the own preview (0).
    void Notify(int receiver, intptr_t lParam)
    {
        area->OnVideoNotify(receiver ? av.users[static_cast<size_t>(receiver - 1)] : av.ownUser, lParam);
    }
    std::vector<std::vector<uint8_t>> WidthReports(std::initializer_list<std::pair<int, int>> widths) const
    {
        std::vector<std::vector<uint8_t>> out;
        CommandHeader h;
        h.userID = login.userId;
        h.mcuNo = login.mcuNo;
        for (const auto& [from, to] : widths) {
            SetVideoWidth command;
            command.targetUserID = kPeerId;
            command.oldWidth = static_cast<uint16_t>(from);
            command.newWidth = static_cast<uint16_t>(to);
            out.push_back(EncodeCommand(h, command));
        }
        return out;
    }

    VideoAreaFolder folder;
    QTemporaryDir files;
    LoginParams login;
    CUserManager users;
    FakeSocket* socket = new FakeSocket;
    CCmdManager commands{login};
    RecordingAv av;
    RecordingRecorder recorder;
    ClientSettings settings;
    QtVideoWindowHost host;
    CameraEnvironment camera;
    LeaveFrame frame;
    std::time_t now = At(2007, 3, 1, 14, 5);
    CallLog notices;
    std::unique_ptr<CDlgRight> area;
};

// A 4-cell grid with two windows: the empty cells 2 and 3 show the cell
// background under the title strip and no name; the windows' cells carry a name.
TEST_F(VideoArea, FourGridPaintsEmptyCellsWithBackgroundAndTitleStrip)
{
    using namespace areacolour;
    CDlgRight& a = Make(402, 302, 4);
    ASSERT_TRUE(a.AddUserVideo("me", kOwnId));
    ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
    const QImage shot = a.grab().toImage();
    const auto stripPixels = [&](int left, int top, QRgb colour) {
        int n = 0;
        for (int y = top; y < top + kTitleHeight; ++y)
            for (int x = left; x < left + 200; ++x)
                n += shot.pixel(x, y) == colour;
        return n;
    };
    // Cells 2 (0, 152) and 3 (202, 152): strip all title colour, background below.
    EXPECT_EQ(stripPixels(0, 152, kTitleStrip), 200 * kTitleHeight);
    EXPECT_EQ(stripPixels(202, 152, kTitleStrip), 200 * kTitleHeight);
    EXPECT_EQ(shot.pixel(100, 240), kCellBackground);
    EXPECT_EQ(shot.pixel(300, 240), kCellBackground);
    // Cells 0 and 1: a name in the strip, and the window's cell colour below
    // (no frame came yet: the waiting text sits in its middle).
    EXPECT_LT(stripPixels(0, 0, kTitleStrip), 200 * kTitleHeight);
    EXPECT_EQ(shot.pixel(10, 140), kVideoCellColour);
    EXPECT_EQ(shot.pixel(390, 30), kVideoCellColour);
}

// The watched width goes to the source only when it crosses a class
// boundary: command 4353 as a loopback peer reads it from the command channel.
TEST_F(VideoArea, WidthReportsFollowTheClassOfTheCell)
{
    LoopbackPair pair;
    INetSocket* net = NetCreateObject();
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->Attach(pair.TakeClient()), 1);
    commands.SetSocket(net);
    const timeval wait{5, 0};
    setsockopt(pair.server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    FramedSocket peer;
    ASSERT_EQ(peer.Attach(pair.server), 1);
    pair.server = -1;
    const auto received = [&peer] {
        std::vector<uint8_t> body(65536);
        int error = 0;
        const int size = peer.Receive(body.data(), static_cast<int>(body.size()), error);
        body.resize(size > 0 ? static_cast<size_t>(size) : 0);
        return body;
    };
    const auto nothingReceived = [&peer] { return PendingBytes(peer.GetSocket()) == 0; };

    CDlgRight& a = Make(362, 300, 4); // cells 180 wide
    ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
    Notify(1, 0);
    ASSERT_TRUE(a.IsVideoStarted(kPeerId));
    EXPECT_TRUE(nothingReceived());
    a.resize(502, 300); // 250
    QApplication::processEvents();
    EXPECT_EQ(received(), WidthReports({{200, 250}}).front());
    a.resize(602, 300); // 300, the same class
    QApplication::processEvents();
    EXPECT_TRUE(nothingReceived());
    a.RemoveUserVideo(kPeerId);
    const std::vector<uint8_t> last = received();
    EXPECT_EQ(last, WidthReports({{250, 0}}).front());
    // By hand: id 4353 at 0, the source at 16, the widths at 20 and 22.
    ASSERT_EQ(last.size(), 24u);
    EXPECT_EQ(last[0] | last[1] << 8, 4353);
    EXPECT_EQ(last[16], kPeerId);
    EXPECT_EQ(last[20] | last[21] << 8, 250);
    EXPECT_EQ(last[22] | last[23] << 8, 0);

    // The own window never reports.
    ASSERT_TRUE(a.AddUserVideo("me", kOwnId));
    Notify(0, 0);
    a.resize(362, 300);
    QApplication::processEvents();
    a.RemoveUserVideo(kOwnId);
    EXPECT_TRUE(nothingReceived());

    area.reset();
    commands.SetSocket(nullptr);
    net->Disconnect();
    net->Release();
}

// A window ignores positions until its first notice, then gets its cell and overlays.
TEST_F(VideoArea, FirstNoticeActivatesTheWindow)
{
    CDlgRight& a = Make(402, 302, 4);
    ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
    EXPECT_EQ(av.calls, (CallLog{"RmgrStartPreview 1", "RmgrBindLocalPort 1 7 1 2",
                                 "RmgrSetPreviewPos 1 0,1,0,1", "RmgrSetRecord 1 0 2"}));
    av.calls.clear();
    a.StartRecvVideo(kPeerId, 5000);
    EXPECT_EQ(av.calls, (CallLog{"RmgrSendTo 1 127.0.0.1 5000"}));
    av.calls.clear();
    Notify(1, 0);
    EXPECT_EQ(av.calls, (CallLog{"RmgrSetPreviewPos 1 0,20,200,150", "RmgrDrawText 1 peer 1",
                                 "RmgrDrawTextAt 1 2007-03-01 14:05:00 999 999 1"}));
    EXPECT_TRUE(a.GetShowName(kPeerId));
    EXPECT_TRUE(a.GetShowTime(kPeerId));

    // A window whose receiver cannot be bound is not added.
    av.bindResult = 0;
    EXPECT_FALSE(a.AddUserVideo("p3", 3));
    EXPECT_EQ(a.VideoCount(), 1);
    EXPECT_EQ(av.calls.back(), "RmgrStopPreview 2");
}

// The notice's lParam is 32 bits without sign: 40000 kbit/s is a rate, not
// "renderer added". Each cycle over the windows publishes the total.
TEST_F(VideoArea, RateNoticesPublishTheTotalEachCycle)
{
    CDlgRight& a = Make(402, 302, 4);
    ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
    struct Probe : QWidget
    {
        int rates = 0;
        bool event(QEvent* e) override
        {
            if (e->type() == kVideoRateEvent)
                ++rates;
            return QWidget::event(e);
        }
    } probe;
    const intptr_t fast = (intptr_t{40000} << 16) + 25;
    const intptr_t signedFast = static_cast<int32_t>(static_cast<uint32_t>(fast));
    ASSERT_LT(signedFast, 0);
    Notify(1, signedFast);
    EXPECT_FALSE(a.IsVideoStarted(kPeerId));
    Notify(1, fast);
    QApplication::processEvents();
    EXPECT_EQ(CDlgRight::PublishedRate(), 10000u);
    EXPECT_EQ(probe.rates, 1);
    Notify(1, fast);
    QApplication::processEvents();
    EXPECT_EQ(CDlgRight::PublishedRate(), 5000u);
    EXPECT_EQ(probe.rates, 2);
    // A notice of a window no longer in the area is ignored.
    const uintptr_t gone = av.users[0];
    a.RemoveUserVideo(kPeerId);
    a.OnVideoNotify(gone, 0);
    EXPECT_EQ(a.VideoCount(), 0);
}

// Polling moves the first of more than four windows to the end every interval.
TEST_F(VideoArea, PollingRotatesOnlyMoreThanFourWindows)
{
    settings.videoPolling = 1;
    settings.videoPollingInterval = 2;
    CDlgRight& a = Make(402, 302, 4);
    for (uint32_t id = 2; id <= 5; ++id)
        ASSERT_TRUE(a.AddUserVideo("p", id));
    for (int i = 0; i < 4; ++i)
        a.OnTimer(CDlgRight::kTimerId);
    EXPECT_EQ(a.VideoUsers(), (std::vector<uint32_t>{2, 3, 4, 5}));

    ASSERT_TRUE(a.AddUserVideo("p", 6));
    g_bRecording = 1;
    a.OnTimer(CDlgRight::kTimerId);
    EXPECT_EQ(a.VideoUsers(), (std::vector<uint32_t>{3, 4, 5, 6, 2}));
    EXPECT_EQ(recorder.calls, (CallLog{"BSR_LastVideo 2"}));
    a.OnTimer(CDlgRight::kTimerId);
    EXPECT_EQ(a.VideoUsers(), (std::vector<uint32_t>{3, 4, 5, 6, 2}));
    a.OnTimer(CDlgRight::kTimerId);
    EXPECT_EQ(a.VideoUsers(), (std::vector<uint32_t>{4, 5, 6, 2, 3}));
    // The fifth is placed below the grid.
    EXPECT_GE(a.VideoRect(3).top, 302);
}

TEST_F(VideoArea, SnapshotsTakeTheFirstFreeNameInsideTheFolder)
{
    CDlgRight& a = Make(402, 302, 4);
    users.AddUser(9, "../../x", 2);
    ASSERT_TRUE(a.AddUserVideo("me", kOwnId));
    ASSERT_TRUE(a.AddUserVideo("x", 9));
    const std::string dir = files.path().toStdString() + "/photos/";
    const std::string stamp = "(2007-03-01 14\xEF\xBC\x9A"
                              "05).bmp";
    av.calls.clear();
    a.TakeSnapshot(9);
    a.TakeSnapshot(9);
    a.TakeSnapshot(kOwnId);
    EXPECT_EQ(av.calls, (CallLog{"RmgrSavePicture 1 " + dir + ".._.._x" + stamp,
                                 "RmgrSavePicture 1 " + dir + ".._.._x_1" + stamp,
                                 "SavePicture " + dir + "me" + stamp}));
    EXPECT_EQ(notices, (CallLog(3, "save in " + dir + " 1")));
    EXPECT_TRUE(std::filesystem::exists(dir + ".._.._x_1" + stamp));

    // All 10000 names taken: nothing written, no notice.
    for (int i = 0; i < 10000; ++i)
        QFile(QString::fromStdString(dir + "me" + (i ? "_" + std::to_string(i) : "") + stamp))
            .open(QIODevice::WriteOnly);
    av.calls.clear();
    notices.clear();
    a.TakeSnapshot(kOwnId);
    EXPECT_TRUE(av.calls.empty());
    EXPECT_TRUE(notices.empty());
}

// Full screen, its end by removal, the menu's conditions, and the keys.
TEST_F(VideoArea, FullScreenMenuAndKeys)
{
    CDlgRight& a = Make(402, 302, 4);
    ASSERT_TRUE(a.AddUserVideo("me", kOwnId));
    ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
    ASSERT_TRUE(a.AddUserVideo("p3", 3));
    // A right-click on an empty cell shows no menu.
    EXPECT_FALSE(a.PrepareVideoMenu(QPoint(300, 250)));
    ASSERT_TRUE(a.PrepareVideoMenu(QPoint(300, 100)));
    EXPECT_EQ(a.MenuUser(), kPeerId);
    a.OnMenuCommand(CDlgRight::kCmdFullScreen);
    EXPECT_EQ(a.FullScreenUser(), kPeerId);
    EXPECT_FALSE(a.IsVideoDrawing(kOwnId));
    EXPECT_TRUE(a.IsVideoDrawing(kPeerId));
    EXPECT_EQ(a.VideoRect(kPeerId), (VideoRectangle{0, 0, 402, 302}));
    // In full screen every point is that video's.
    ASSERT_TRUE(a.PrepareVideoMenu(QPoint(5, 5)));
    for (QAction* action : a.VideoMenu().actions()) {
        if (action->data().toInt() == CDlgRight::kCmdFullScreen) {
            EXPECT_TRUE(action->isChecked());
        }
    }

    a.RemoveUserVideo(kPeerId);
    EXPECT_EQ(a.FullScreenUser(), 0u);
    EXPECT_TRUE(a.IsVideoDrawing(kOwnId));
    EXPECT_TRUE(a.IsVideoDrawing(3));

    // Close video: the stop command, the registry and the row.
    a.PrepareVideoMenu(QPoint(300, 100));
    EXPECT_EQ(a.MenuUser(), 3u);
    socket->sent.clear();
    a.OnMenuCommand(CDlgRight::kCmdCloseVideo);
    EXPECT_FALSE(a.HasVideo(3));
    // The stop command, then the closed window's width 0 to its source.
    EXPECT_EQ(socket->sent.size(), 2u);

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&a, &enter);
    EXPECT_TRUE(a.isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&a, &escape);
    EXPECT_TRUE(a.isVisible());
    EXPECT_EQ(frame.leaves, 1);
}

// The camera panel takes the bottom 25 pixels of the video it stands under
// and gives them back when its close button asks to be hidden.
TEST_F(VideoArea, CameraPanelStandsUnderItsVideo)
{
    CDlgRight& a = Make(402, 302, 4);
    ASSERT_TRUE(a.AddUserVideo("me", kOwnId));
    ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
    ASSERT_TRUE(a.PrepareVideoMenu(QPoint(300, 100)));
    a.OnMenuCommand(CDlgRight::kCmdCameraPanel);
    ASSERT_NE(a.CameraPanel(), nullptr);
    EXPECT_TRUE(a.IsCameraPanelShown());
    EXPECT_EQ(a.CameraPanelUser(), kPeerId);
    EXPECT_EQ(a.VideoRect(kPeerId), (VideoRectangle{202, 20, 402, 125}));
    EXPECT_EQ(a.CameraPanel()->geometry(), QRect(202, 125, 200, 25));
    // Laid out again, the strip stays.
    a.resize(402, 302);
    a.RecalcLayout();
    EXPECT_EQ(a.VideoRect(kPeerId), (VideoRectangle{202, 20, 402, 125}));

    QEvent hide(VideoControl_Dlg::kHideRequestEvent);
    QApplication::sendEvent(&a, &hide);
    EXPECT_FALSE(a.IsCameraPanelShown());
    EXPECT_FALSE(a.CameraPanel()->isVisible());
    EXPECT_EQ(a.VideoRect(kPeerId), (VideoRectangle{202, 20, 402, 150}));
}

// The video settings page's own preview: the send manager's second window,
// given only the empty position.
TEST_F(VideoArea, LocalPreviewOpensTheSecondWindow)
{
    CDlgRight& a = Make(402, 302, 4);
    av.calls.clear();
    ILocalPreview& preview = a;
    preview.StartLocalPreview();
    preview.SetLocalPreviewRender(1);
    EXPECT_EQ(av.calls, (CallLog{"StopPreviewWindow", "AddPreviewWindow", "SetPreviewPosWindow 0,1,0,1",
                                 "SetRenderWindow 1"}));
}

// A double-click shows the video under it alone, the next one all again; never in the chat view.
TEST_F(VideoArea, DoubleClickTogglesFullScreen)
{
    CDlgRight& a = Make(402, 302, 4);
    ASSERT_TRUE(a.AddUserVideo("me", kOwnId));
    ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
    const auto doubleClick = [&a](QPoint at) {
        QMouseEvent e(QEvent::MouseButtonDblClick, at, a.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&a, &e);
    };
    doubleClick(QPoint(300, 100));
    EXPECT_EQ(a.FullScreenUser(), kPeerId);
    doubleClick(QPoint(10, 10));
    EXPECT_EQ(a.FullScreenUser(), 0u);
    a.SetSplitCount(0);
    doubleClick(QPoint(100, 100));
    EXPECT_EQ(a.FullScreenUser(), 0u);
}

// The list form's names stand whole in the strips above their pictures, none
// of their lines under a picture, at any height of the area.
TEST_F(VideoArea, ListFormNamesStandInTheStripsAboveThePictures)
{
    for (int height : {302, 470, 700}) {
        SCOPED_TRACE(height);
        CDlgRight& a = Make(402, height, 0);
        ASSERT_TRUE(a.AddUserVideo("me", kOwnId));
        ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
        const QFontMetrics metrics(a.ListTitleFont());
        const uint32_t users[] = {kOwnId, kPeerId};
        for (int i = 0; i < 2; ++i) {
            const QRect name = a.ListTitleRect(i);
            EXPECT_LE(metrics.height(), name.height()) << "the name's line fits the strip";
            EXPECT_EQ(a.UserAtPoint(QPoint(name.center().x(), name.bottom())), 0u) << "no picture under it";
            EXPECT_EQ(a.UserAtPoint(QPoint(name.center().x(), name.bottom() + 1)), users[i])
                << "its picture right below";
        }
    }
}

// The record callback's context is the user id: a frame for a window that was
// deleted still writes under its user and touches nothing freed.
TEST_F(VideoArea, RecordCallbackCarriesTheUserId)
{
    CDlgRight& a = Make(402, 302, 4);
    ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
    ASSERT_NE(av.remoteCallback, nullptr);
    unsigned char frame[12] = {};
    void* context = reinterpret_cast<void*>(uintptr_t{kPeerId});
    av.remoteCallback(context, frame, sizeof frame);
    EXPECT_TRUE(recorder.calls.empty());
    g_bRecording = 1;
    a.RemoveUserVideo(kPeerId);
    recorder.calls.clear();
    av.remoteCallback(context, frame, sizeof frame);
    av.remoteCallback(nullptr, frame, sizeof frame);
    EXPECT_EQ(recorder.calls, (CallLog{"BSR_WriteVideoData 12 2"}));
}

// A picture presented through the Qt host at a started window's cell is drawn
// in that cell when the area paints.
TEST_F(VideoArea, HostPictureIsDrawnAtTheWindowsCell)
{
    CDlgRight& a = Make(402, 302, 4);
    ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
    Notify(1, 0);
    const VideoRectangle cell = a.VideoRect(kPeerId);
    PictureFormat format;
    format.header.biWidth = 1;
    format.header.biHeight = -1;
    format.header.biBitCount = 32;
    const uint32_t red = 0x00FF0000;
    ASSERT_TRUE(host.Present(a.VideoWindowId(), reinterpret_cast<const uint8_t*>(&red), format, {0, 0, 1, 1},
                             {cell.left, cell.top, cell.right, cell.bottom}));
    QApplication::processEvents();
    const QImage shot = a.grab().toImage();
    EXPECT_EQ(shot.pixel(100, 100), 0xFFFF0000u);
    EXPECT_EQ(shot.pixel(300, 100), areacolour::kCellBackground);
}

struct RecordCase
{
    const char* what;
    int split;
    bool fullScreen;
    bool startTwice;
    int startResult;
    CallLog expected;
    int flag;
};

// The recording's start and stop against a recording recorder.
TEST_F(VideoArea, RecordingStartsAndMirrorsTheLayout)
{
    const RecordCase cases[] = {
        {"no windows",
         4,
         false,
         false,
         1,
         {"BSR_StartRecord Board", "BSR_SplitVideoWnd 4", "BSR_ShowVideoWnd 1", "BSR_ShowBoardWnd 0",
          "BSR_ShowChatWnd 0", "BSR_AddAudio 3"},
         1},
        {"chat view",
         0,
         false,
         false,
         1,
         {"BSR_StartRecord Board", "BSR_SplitVideoWnd 0", "BSR_ShowVideoWnd 1", "BSR_ShowBoardWnd 0",
          "BSR_ShowChatWnd 0", "BSR_AddAudio 3"},
         1},
        {"full screen",
         4,
         true,
         false,
         1,
         {"BSR_StartRecord Board", "BSR_AddVideo 1", "BSR_AddVideo 2", "BSR_FullVideo 2 1",
          "BSR_SplitVideoWnd 4", "BSR_ShowVideoWnd 1", "BSR_ShowBoardWnd 0", "BSR_ShowChatWnd 0",
          "BSR_AddAudio 3"},
         1},
        {"twice",
         4,
         false,
         true,
         1,
         {"BSR_StartRecord Board", "BSR_SplitVideoWnd 4", "BSR_ShowVideoWnd 1", "BSR_ShowBoardWnd 0",
          "BSR_ShowChatWnd 0", "BSR_AddAudio 3"},
         1},
        {"failed start", 4, true, false, 0, {"BSR_StartRecord Board", "BSR_StopRecord"}, 0},
    };
    users.SetSpeakStatus(3, 2);
    for (const RecordCase& c : cases) {
        area.reset();
        g_bRecording = 0;
        CDlgRight& a = Make(402, 302, c.split);
        if (c.fullScreen) {
            ASSERT_TRUE(a.AddUserVideo("me", kOwnId));
            ASSERT_TRUE(a.AddUserVideo("peer", kPeerId));
            a.SetFullVideo(kPeerId, true);
        }
        recorder.calls.clear();
        recorder.startResult = c.startResult;
        av.calls.clear();
        CallLog messages;
        CRecordingControl control({recorder, av, users, login, files.path().toStdString() + "/", &a,
                                   [&a] { return a.GetSplitCount(); },
                                   [&messages](const std::string& text) { messages.push_back(text); },
                                   [&messages](uint32_t title, uint32_t text, const std::string&) {
                                       messages.push_back(std::to_string(title) + " " + std::to_string(text));
                                   },
                                   [this] { return now; }, nullptr});
        control.StartRecord();
        if (c.startTwice)
            control.StartRecord();
        EXPECT_EQ(recorder.calls, c.expected) << c.what;
        EXPECT_EQ(g_bRecording.load(), c.flag) << c.what;
        const std::string folder = files.path().toStdString() + "/Record/2007-03-01/Board/";
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << c.what;
        if (c.startResult) {
            EXPECT_EQ(recorder.startFolder, folder);
            EXPECT_EQ(av.calls.front(), "SetAudioRecord 1 cb ctx") << c.what;
            EXPECT_TRUE(messages.empty());
        } else {
            // Nothing registered, and the user is told.
            EXPECT_TRUE(av.calls.empty()) << c.what;
            EXPECT_EQ(messages, (CallLog{"No recording in " + folder, "61998 62018"}));
        }
        recorder.calls.clear();
        control.StopRecord();
        control.StopRecord();
        EXPECT_EQ(recorder.calls, c.flag ? CallLog{"BSR_StopRecord"} : CallLog{}) << c.what;
        EXPECT_EQ(g_bRecording.load(), 0);
        // The split is written again only when it changed.
        recorder.calls.clear();
        control.SyncRecorderLayout(false);
        EXPECT_EQ(recorder.calls.size(), c.startResult ? 3u : 4u) << c.what;
    }
}

// The folders of a recording name the conferences held and when: only their
// user may list them, whatever the umask; a folder already there keeps its mode.
TEST_F(VideoArea, RecordingFoldersAreReadableByTheirUserOnly)
{
    namespace fs = std::filesystem;
    struct Case
    {
        const char* what;
        int recordFolder; // mode of an existing Record/, -1 for none
        mode_t expectedRecordFolder;
    } const cases[] = {
        {"a first recording", -1, 0700},
        {"a Record/ its owner shared", 0755, 0755},
    };
    const mode_t previous = ::umask(022);
    CDlgRight& a = Make(402, 302, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_bRecording = 0;
        const std::string program = files.path().toStdString() + "/" + c.what + "/";
        fs::create_directories(program);
        if (c.recordFolder >= 0) {
            fs::create_directory(program + "Record");
            ::chmod((program + "Record").c_str(), static_cast<mode_t>(c.recordFolder));
        }
        recorder.startResult = 1;
        CRecordingControl control({recorder, av, users, login, program, &a,
                                   [&a] { return a.GetSplitCount(); }, [](const std::string&) {},
                                   [](uint32_t, uint32_t, const std::string&) {}, [this] { return now; },
                                   nullptr});
        control.StartRecord();
        control.StopRecord();
        const auto modeOf = [](const std::string& path) {
            struct stat st
            {
            };
            return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
        };
        EXPECT_EQ(modeOf(program + "Record"), c.expectedRecordFolder);
        EXPECT_EQ(modeOf(program + "Record/2007-03-01"), 0700u);
        EXPECT_EQ(modeOf(program + "Record/2007-03-01/Board"), 0700u);
    }
    ::umask(previous);
}

} // namespace
