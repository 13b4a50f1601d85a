#include "MessageBoxCloser.h"
#include "MainFrame.h"

#include "CmdManager.h"
#include "CommandHeader.h"
#include "DlgChat.h"
#include "DlgDevice.h"
#include "DlgLeft.h"
#include "Fakes.h"
#include "LoginParams.h"
#include "MainFrameLayout.h"
#include "MainStatusBar.h"
#include "MenuBar.h"
#include "MessageBox.h"
#include "QtVideoWindowHost.h"
#include "SkinMessages.h"
#include "ClientSettings.h"
#include "UserListCtrl.h"
#include "UserManager.h"
#include "WindowTestApp.h"

#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

constexpr uint32_t kOwnId = 1;

class FakeTimers : public IFrameTimers
{
public:
    void Start(int id, int periodMs) override { running[id] = periodMs; }
    void Kill(int id) override { running.erase(id); }
    std::map<int, int> running; // timer id -> period
};

class MainFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        login.userId = kOwnId;
        login.confId = 7;
        std::snprintf(login.serverAddress, sizeof login.serverAddress, "127.0.0.1");
        std::snprintf(login.userName, sizeof login.userName, "alice");
        login.audioPort = 5002;
        login.audioPort2 = 5003;
        users.AddUser(kOwnId, "alice", 1);
        users.AddUser(2, "bob", 1);
        av.capDevices = {"Microphone"};
        av.playDevices = {"Speakers"};
        commands.SetSocket(socket);
    }
    void TearDown() override
    {
        frame.reset();
        commands.SetSocket(nullptr);
        socket->Release();
        // The views' notices open the program's one notice window; it goes
        // before the platform does, as at the client's end.
        DestroyNoticeWindow();
    }
    CMainFrame& Make()
    {
        frame = std::make_unique<CMainFrame>(CMainFrame::Context{users, commands, av, recorder, login, settings,
                                                                 packs.Language(), host, nullptr, MixerContext{},
                                                                 &timers});
        EXPECT_TRUE(frame->Create());
        frame->resize(1000, 700);
        frame->show();
        QApplication::processEvents();
        return *frame;
    }
    std::string Text(unsigned id) { return packs.Language().String(id); }
    int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

    // First, so that the box closer's timer has an application to run in.
    QApplication& app = WindowTestApp();
    PackSelection packs{1252};
    CallLog calls;
    FakeAv av{calls};
    FakeRecorder recorder{calls};
    LoginParams login;
    CUserManager users;
    ClientSettings settings;
    QtVideoWindowHost host;
    FakeSocket* socket = new FakeSocket;
    CCmdManager commands{login};
    FakeTimers timers;
    MessageBoxCloser boxes;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrame, CreationConnectsAudioKeepsAliveAndStartsDevicesOnce)
{
    CMainFrame& f = Make();
    EXPECT_EQ(Count("ConnectAudio 7 1 127.0.0.1 5002"), 1);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(timers.running, (std::map<int, int>{{1000, 10}, {5000, 5000}}));
    EXPECT_EQ(f.property("Quillon_Client").toInt(), 1);

    f.OnTimer(CMainFrame::kStartDevicesTimer);
    EXPECT_EQ(timers.running.count(1000), 0u) << "the devices start once";
    EXPECT_EQ(Count("StartAudioCapture 0"), 1);
    uint8_t videoState = 0;
    users.GetVideoState(kOwnId, videoState);
    EXPECT_EQ(videoState, 2) << "the own video window state is 2 whether or not a window opened";

    socket->sent.clear();
    f.OnTimer(CMainFrame::kKeepAliveTimer);
    f.OnTimer(CMainFrame::kKeepAliveTimer);
    ASSERT_EQ(socket->sent.size(), 2u);
    for (const auto& packet : socket->sent)
        EXPECT_TRUE(IsKeepAlive(packet));
    EXPECT_EQ(timers.running.count(5000), 1u);
}

TEST_F(MainFrame, AudioProblemsAreToldAndCreationGoesOn)
{
    const struct
    {
        const char* what;
        uint16_t port, port2;
        bool connectFails;
        std::vector<unsigned> messages;
    } cases[] = {
        {"first port 0", 0, 5003, false, {61596}},
        {"second port 0", 5002, 0, false, {61596}},
        {"connect fails", 5002, 5003, true, {61593}},
        {"both", 0, 0, true, {61596, 61593}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        login.audioPort = c.port;
        login.audioPort2 = c.port2;
        av.audioConnectFails = c.connectFails;
        boxes.texts.clear();
        calls.clear();
        CMainFrame& f = Make();
        std::vector<std::string> expected;
        for (unsigned id : c.messages)
            expected.push_back(Text(id));
        EXPECT_EQ(boxes.texts, expected);
        EXPECT_EQ(Count("ConnectAudio 7 1 127.0.0.1 " + std::to_string(c.port)), 1) << "connected in any case";
        EXPECT_NE(f.LeftPanel(), nullptr);
        frame.reset();
    }
}

TEST_F(MainFrame, PanelsFollowTheLayout)
{
    CMainFrame& f = Make();
    for (QWidget* panel : std::initializer_list<QWidget*>{f.LeftPanel(), f.VideoArea(), f.ChatPanel()})
        EXPECT_EQ(panel->window(), &f) << "a panel is drawn inside the frame, not as a window of its own";
    const QWidget* content = f.LeftPanel()->parentWidget();
    const QRect free(0, f.MenuBar()->height(), content->width(),
                     content->height() - f.MenuBar()->height() - f.StatusBar()->height());
    for (int view : {0, 1}) {
        SCOPED_TRACE(view);
        f.OnCommand(view == 0 ? CMainFrame::kCmdNormalView : CMainFrame::kCmdChatView);
        const MainFramePanels p = LayoutMainFramePanels(free, view, false);
        EXPECT_EQ(f.LeftPanel()->geometry(), p.left);
        EXPECT_EQ(f.VideoArea()->geometry(), p.video);
        EXPECT_EQ(f.ChatPanel()->isVisibleTo(&f), p.showChat);
        if (p.showChat)
            EXPECT_EQ(f.ChatPanel()->geometry(), p.chat);
    }
}

TEST_F(MainFrame, ViewCommands)
{
    CMainFrame& f = Make();
    const struct
    {
        const char* what;
        int command;
        int viewMode, split;
        bool fullScreen;
    } steps[] = {
        {"6 cells", 32774, 0, 6, false},
        {"chat view empties the cells", 32788, 1, 0, false},
        {"normal view comes back with 4", 32787, 0, 4, false},
        {"16 cells", 32777, 0, 16, false},
        {"chat view", 32788, 1, 0, false},
        {"a split leaves the chat view", 32775, 0, 9, false},
        {"full screen", 32790, 0, 9, true},
        {"chat view leaves full screen first", 32788, 1, 0, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        f.OnCommand(unsigned(s.command));
        EXPECT_EQ(f.ViewMode(), s.viewMode);
        EXPECT_EQ(f.SplitCount(), s.split);
        EXPECT_EQ(f.VideoArea()->GetSplitCount(), s.split);
        EXPECT_EQ(f.IsFullScreen(), s.fullScreen);
        EXPECT_EQ(f.ChatPanel()->isVisibleTo(&f), s.viewMode == 1);
        EXPECT_EQ(f.LeftPanel()->isVisibleTo(&f), !s.fullScreen);
    }

    // Out of the registry the view commands do nothing.
    users.RemoveUser(kOwnId);
    f.OnCommand(32774);
    f.OnCommand(32790);
    EXPECT_EQ(f.ViewMode(), 1);
    EXPECT_EQ(f.SplitCount(), 0);
    EXPECT_FALSE(f.IsFullScreen());
}

TEST_F(MainFrame, FullScreenRestoresTheWindowOnLeaving)
{
    CMainFrame& f = Make();
    f.setGeometry(40, 50, 900, 600);
    QApplication::processEvents();
    const QRect before = f.geometry();
    QWidget* content = f.LeftPanel()->parentWidget();
    const QRect contentBefore = content->geometry();
    ASSERT_GT(contentBefore.top(), 0) << "below the caption";
    f.EnterFullScreen();
    QApplication::processEvents();
    EXPECT_FALSE(f.MenuBar()->isVisibleTo(&f));
    EXPECT_EQ(content->geometry(), f.rect()) << "the caption and borders give way too";
    f.LeaveFullScreen();
    QApplication::processEvents();
    EXPECT_EQ(f.geometry(), before);
    EXPECT_EQ(content->geometry(), contentBefore);
    EXPECT_TRUE(f.MenuBar()->isVisibleTo(&f));
    EXPECT_TRUE(f.LeftPanel()->isVisibleTo(&f));
}

TEST_F(MainFrame, SettingsCommandTogglesTheDialog)
{
    CMainFrame& f = Make();
    EXPECT_FALSE(f.SettingsDialog()->isVisible());
    f.OnCommand(CMainFrame::kCmdSettings);
    EXPECT_TRUE(f.SettingsDialog()->isVisible());
    f.OnCommand(CMainFrame::kCmdSettings);
    EXPECT_FALSE(f.SettingsDialog()->isVisible());
}

TEST_F(MainFrame, ReceiverCallsReachThePanelsAndAreSafeBeforeCreation)
{
    // The receiver may report before the login has finished and the panels exist.
    frame = std::make_unique<CMainFrame>(CMainFrame::Context{users, commands, av, recorder, login, settings,
                                                             packs.Language(), host, nullptr, MixerContext{},
                                                             &timers});
    frame->AddUser(2);
    frame->SetUserCount(2);
    frame->ShowBannerText("hello", 1, 0);
    EXPECT_FALSE(frame->IsRemoteSettingsOpenFor(2));
    frame.reset();

    CMainFrame& f = Make();
    users.AddUser(3, "carol", 1);
    f.AddUser(3);
    EXPECT_GE(f.LeftPanel()->UserList()->FindRow(3), 0);
    f.RemoveUser(3);
    users.RemoveUser(3);
    EXPECT_LT(f.LeftPanel()->UserList()->FindRow(3), 0);
}

} // namespace
