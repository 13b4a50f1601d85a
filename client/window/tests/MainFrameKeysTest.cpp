// The main frame's keyboard shortcuts through the application's keyboard
// filter, its notification-area icon and its title texts.
#include "MainFrame.h"
#include "MessageBoxCloser.h"

#include "ClientSettings.h"
#include "CmdManager.h"
#include "Commands.h"
#include "DlgDevice.h"
#include "DlgLeft.h"
#include "Fakes.h"
#include "KeyboardFilterHook.h"
#include "LoginParams.h"
#include "MenuBar.h"
#include "QtVideoWindowHost.h"
#include "RecordingSwitch.h"
#include "SkinLanguage.h"
#include "SkinMessages.h"
#include "UserListCtrl.h"
#include "UserManager.h"
#include "VideoControl_Dlg.h"
#include "WindowTestApp.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr uint32_t kOwnId = 1;
constexpr uint32_t kDriven = 7;

class FakeTimers : public IFrameTimers
{
public:
    void Start(int, int) override {}
    void Kill(int) override {}
};

class FakeTray : public IFrameTray
{
public:
    bool available = true;
    bool visible = false;
    QString toolTip;
    bool IsAvailable() const override { return available; }
    void Show(const QString& tip) override
    {
        toolTip = tip;
        visible = true;
    }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
};

// Acts on the next pop-up menu once its nested loop runs.
void OnNextPopup(std::function<void(QMenu*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll->stop();
        poll->deleteLater();
        act(menu);
    });
    poll->start();
}

class MainFrameKeys : public ::testing::Test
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
        users.AddUser(kDriven, "bob", 1);
        av.capDevices = {"Microphone"};
        av.playDevices = {"Speakers"};
        commands.SetSocket(socket);
    }
    void TearDown() override
    {
        frame.reset();
        commands.SetSocket(nullptr);
        socket->Release();
        SetTranslateSwitch(true);
        DestroyNoticeWindow();
    }
    CMainFrame& Make()
    {
        frame = std::make_unique<CMainFrame>(CMainFrame::Context{users, commands, av, recorder, login,
                                                                 settings, packs->Language(), host, nullptr,
                                                                 MixerContext{}, &timers, {}, &tray});
        EXPECT_TRUE(frame->Create());
        frame->resize(1000, 700);
        frame->show();
        QApplication::processEvents();
        return *frame;
    }

    // The old selection goes first: it unregisters the packs from the skin.
    void UsePack(uint32_t codePage)
    {
        packs.reset();
        packs = std::make_unique<PackSelection>(codePage);
    }

    // A keystroke as the window system delivers it: to the top-level window
    // first. The filter's posted keystroke is handled before this returns.
    static void Key(QWidget* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {},
                    bool autoRepeat = false)
    {
        QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(window->windowHandle(), &event);
        QCoreApplication::sendPostedEvents();
    }
    void Click(int key, Qt::KeyboardModifiers modifiers = {})
    {
        Key(frame.get(), QEvent::KeyPress, key, modifiers);
        Key(frame.get(), QEvent::KeyRelease, key, modifiers);
    }

    // The (addressee, code) of each camera command sent since the last call.
    std::vector<std::pair<uint32_t, int>> SentCameraCodes()
    {
        std::vector<std::pair<uint32_t, int>> out;
        for (const auto& packet : socket->sent)
            if (const auto command = ParseCommand<CameraControl>(packet);
                command && command->data.size() == 1)
                out.emplace_back(command->targetUserID, command->data[0]);
        socket->sent.clear();
        return out;
    }

    QApplication& app = WindowTestApp();
    std::unique_ptr<PackSelection> packs = std::make_unique<PackSelection>(1252);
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
    FakeTray tray;
    MessageBoxCloser boxes;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameKeys, FunctionKeysSwitchTheViews)
{
    CMainFrame& f = Make();
    const struct
    {
        const char* what;
        int key; // a key released, or a menu command
        int viewMode, split;
        bool fullScreen;
    } steps[] = {
        {"F5 first: normal view", Qt::Key_F5, 0, 4, false},
        {"F5 again: chat view", Qt::Key_F5, 1, 0, false},
        {"F6 in the chat view does nothing", Qt::Key_F6, 1, 0, false},
        {"F5: back to the normal view", Qt::Key_F5, 0, 4, false},
        {"F6 did not count in the chat view: 4 cells", Qt::Key_F6, 0, 4, false},
        {"F6: 6 cells", Qt::Key_F6, 0, 6, false},
        {"F6: 9 cells", Qt::Key_F6, 0, 9, false},
        {"the menu's chat view", CMainFrame::kCmdChatView, 1, 0, false},
        {"F5 keeps its own count: chat view again", Qt::Key_F5, 1, 0, false},
        {"F5: normal view with 4 cells", Qt::Key_F5, 0, 4, false},
        {"F7: full screen", Qt::Key_F7, 0, 4, true},
        {"F7: out of full screen", Qt::Key_F7, 0, 4, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.key >= Qt::Key_F1 && s.key <= Qt::Key_F12)
            Click(s.key);
        else
            f.OnCommand(unsigned(s.key));
        EXPECT_EQ(f.ViewMode(), s.viewMode);
        EXPECT_EQ(f.SplitCount(), s.split);
        EXPECT_EQ(f.IsFullScreen(), s.fullScreen);
    }

    // A key only acts on its release.
    Key(&f, QEvent::KeyPress, Qt::Key_F7);
    EXPECT_FALSE(f.IsFullScreen());
    Key(&f, QEvent::KeyRelease, Qt::Key_F7);
    EXPECT_TRUE(f.IsFullScreen());
}

TEST_F(MainFrameKeys, HeldKeyActsOnceOnItsRealRelease)
{
    CMainFrame& f = Make();
    Key(&f, QEvent::KeyPress, Qt::Key_F7);
    for (int i = 0; i < 3; ++i) {
        Key(&f, QEvent::KeyRelease, Qt::Key_F7, {}, true);
        Key(&f, QEvent::KeyPress, Qt::Key_F7, {}, true);
    }
    EXPECT_FALSE(f.IsFullScreen()) << "Qt's repeat releases are no releases";
    Key(&f, QEvent::KeyRelease, Qt::Key_F7);
    EXPECT_TRUE(f.IsFullScreen()) << "one toggle for one real release";
}

TEST_F(MainFrameKeys, KeysReachTheFrameFromAnyWindowUntilTheFilterIsRemoved)
{
    CMainFrame& f = Make();
    Click(Qt::Key_F1);
    ASSERT_TRUE(f.SettingsDialog()->isVisible());
    QCoreApplication::processEvents();
    // The settings dialog is a window of its own: F1 there hides it again.
    Key(f.SettingsDialog(), QEvent::KeyPress, Qt::Key_F1);
    Key(f.SettingsDialog(), QEvent::KeyRelease, Qt::Key_F1);
    EXPECT_FALSE(f.SettingsDialog()->isVisible());

    EXPECT_TRUE(SetOBKeyboardFilterHook(&f, 0));
    Click(Qt::Key_F1);
    EXPECT_FALSE(f.SettingsDialog()->isVisible()) << "no keystrokes once removed";
    EXPECT_FALSE(SetOBKeyboardFilterHook(nullptr, 1));
}

// Counts the Escape presses that reach the widget it watches.
class EscapeSpy final : public QObject
{
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++presses;
        return false;
    }
};

TEST_F(MainFrameKeys, EscapeInTheFrameLeavesFullScreenAndIsConsumed)
{
    CMainFrame& f = Make();
    EscapeSpy spy;

    // The participant list would take Escape itself; the frame has it first.
    QWidget* list = f.LeftPanel()->UserList();
    f.activateWindow();
    list->setFocus();
    list->installEventFilter(&spy);
    Key(&f, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(spy.presses, 0) << "consumed outside full screen too";
    EXPECT_TRUE(f.LeftPanel()->isVisibleTo(&f));
    list->removeEventFilter(&spy);

    f.EnterFullScreen();
    QApplication::processEvents();
    f.setFocus();
    f.installEventFilter(&spy);
    Key(&f, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_FALSE(f.IsFullScreen());
    EXPECT_TRUE(f.MenuBar()->isVisibleTo(&f));
    EXPECT_TRUE(f.LeftPanel()->isVisibleTo(&f));

    // Out of the registry the key still goes no further, and full screen stays.
    f.EnterFullScreen();
    users.RemoveUser(kOwnId);
    Key(&f, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_TRUE(f.IsFullScreen());
    EXPECT_EQ(spy.presses, 0);
}

TEST_F(MainFrameKeys, F12SwitchesToTheNextCamera)
{
    av.videoDevices = {"Camera A", "Camera B"};
    Make().OnTimer(CMainFrame::kStartDevicesTimer);
    ASSERT_EQ(settings.Video_CaptureDev, 0u);
    Click(Qt::Key_F12);
    EXPECT_EQ(settings.Video_CaptureDev, 1u);
    Click(Qt::Key_F12);
    EXPECT_EQ(settings.Video_CaptureDev, 0u) << "after the last comes the first";
}

TEST_F(MainFrameKeys, CameraKeysDriveTheParticipantWithAlt)
{
    CMainFrame& f = Make();
    VideoControl_Dlg* panel = f.VideoArea()->CameraPanel();
    ASSERT_NE(panel, nullptr);
    panel->SetControlledUser(kDriven);
    socket->sent.clear();
    using Codes = std::vector<std::pair<uint32_t, int>>;
    constexpr Qt::KeyboardModifiers alt = Qt::AltModifier;
    const struct
    {
        const char* what;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        Codes sent;
    } steps[] = {
        {"Alt+Left", QEvent::KeyPress, Qt::Key_Left, alt, false, {{kDriven, 1}}},
        {"its release stops the camera", QEvent::KeyRelease, Qt::Key_Left, alt, false, {{kDriven, 0}}},
        {"Left without Alt", QEvent::KeyPress, Qt::Key_Left, {}, false, {}},
        {"its release sends nothing", QEvent::KeyRelease, Qt::Key_Left, {}, false, {}},
        {"Alt+Right", QEvent::KeyPress, Qt::Key_Right, alt, false, {{kDriven, 2}}},
        {"held: Qt's repeat release", QEvent::KeyRelease, Qt::Key_Right, alt, true, {}},
        {"held: the repeated press", QEvent::KeyPress, Qt::Key_Right, alt, true, {{kDriven, 2}}},
        {"Alt let go first, then Right", QEvent::KeyRelease, Qt::Key_Right, {}, false, {{kDriven, 0}}},
        {"Alt+Up", QEvent::KeyPress, Qt::Key_Up, alt, false, {{kDriven, 3}}},
        {"Alt+Down", QEvent::KeyPress, Qt::Key_Down, alt, false, {{kDriven, 4}}},
        {"Down released", QEvent::KeyRelease, Qt::Key_Down, alt, false, {{kDriven, 0}}},
        {"Up released", QEvent::KeyRelease, Qt::Key_Up, alt, false, {{kDriven, 0}}},
        {"Alt+T", QEvent::KeyPress, Qt::Key_T, alt, false, {{kDriven, 5}}},
        {"T released", QEvent::KeyRelease, Qt::Key_T, alt, false, {{kDriven, 0}}},
        {"Alt+W", QEvent::KeyPress, Qt::Key_W, alt, false, {{kDriven, 6}}},
        {"W released", QEvent::KeyRelease, Qt::Key_W, alt, false, {{kDriven, 0}}},
        {"another key with Alt", QEvent::KeyPress, Qt::Key_X, alt, false, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Key(&f, s.type, s.key, s.modifiers, s.autoRepeat);
        EXPECT_EQ(SentCameraCodes(), s.sent);
    }
}

TEST_F(MainFrameKeys, MinimisingHidesIntoTheTrayOnlyWhenThereIsOne)
{
    CMainFrame& f = Make();
    f.setWindowTitle(QString(130, QChar(u'x')));
    f.showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(tray.visible);
    EXPECT_EQ(tray.toolTip, QString(127, QChar(u'x'))) << "the title, at most 127 characters";

    f.OnTrayNotify(CMainFrame::TrayNotify::DoubleClick);
    QApplication::processEvents();
    EXPECT_FALSE(tray.visible);
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isMinimized());

    // Hidden with no notification area it could never come back.
    tray.available = false;
    f.showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.isMinimized());
    EXPECT_FALSE(tray.visible);
}

TEST_F(MainFrameKeys, TrayMenuRunsOnlyRecordingPlayerAndBanner)
{
    UsePack(936);
    CMainFrame& f = Make();
    const std::unique_ptr<QMenu> menu = f.CreateTrayMenu();
    ASSERT_TRUE(menu);
    std::vector<int> items;
    for (const QAction* a : menu->actions())
        items.push_back(a->isSeparator() ? 0 : a->data().toInt());
    EXPECT_EQ(items, (std::vector<int>{33076, 33045, 33075, 0, 33078, 33081, 0, 33034}));
    std::string startText;
    packs->Language().GetItemString("MainFrameMenu", 33076, startText);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), startText) << "translated from the pack";

    // The menu follows the recording state as the frame's own menus do; a
    // greyed item cannot be chosen (the menu stays open on Return and is
    // closed with Escape).
    const struct
    {
        bool recording;
        int choose; // 0: the menu is closed
        bool enabled;
        unsigned ran;
    } cases[] = {{false, 33045, false, 0}, {false, 33076, true, 33076}, {true, 33076, false, 0},
                 {true, 33045, true, 33045},  {false, 33078, true, 0},     {false, 33081, true, 0},
                 {false, 0, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choose);
        g_bRecording = c.recording;
        bool shownEnabled = !c.enabled;
        OnNextPopup([choose = c.choose, &shownEnabled](QMenu* shown) {
            QAction* item = nullptr;
            for (QAction* a : shown->actions())
                if (choose && a->data().toInt() == choose)
                    item = a;
            shownEnabled = item ? item->isEnabled() : true;
            if (item)
                shown->setActiveAction(item);
            QKeyEvent enter(QEvent::KeyPress, item ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(shown, &enter);
            if (shown->isVisible()) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(shown, &escape);
            }
        });
        EXPECT_EQ(f.OnTrayNotify(CMainFrame::TrayNotify::ContextMenu), c.ran);
        EXPECT_EQ(shownEnabled, c.enabled);
    }
    g_bRecording = 0;
}

TEST_F(MainFrameKeys, TitleTextsBothWaysAndOnLanguageChange)
{
    CMainFrame& f = Make();
    std::string english;
    packs->Language().GetKeyString("CMainFrame", "Title", english);
    ASSERT_FALSE(english.empty());
    EXPECT_EQ(f.windowTitle().toStdString(), english) << "translated at creation";

    f.setWindowTitle("Board meeting");
    f.TranslateTexts(false);
    std::string stored;
    packs->Language().GetKeyString("CMainFrame", "Title", stored);
    EXPECT_EQ(stored, "Board meeting");
    EXPECT_EQ(f.windowTitle(), QString("Board meeting"));

    f.setWindowTitle("something else");
    f.TranslateTexts(true);
    EXPECT_EQ(f.windowTitle(), QString("Board meeting"));

    // The caption writes the title.
    const QRect caption = f.CaptionStrip();
    const QImage before = f.grab(caption).toImage();
    f.setWindowTitle("W");
    QApplication::processEvents();
    EXPECT_NE(f.grab(caption).toImage(), before);

    CLanguageManager& language = packs->Language();
    ASSERT_EQ(language.SetCurSel(language.FindChinesePack()), 1);
    std::string chinese;
    language.GetKeyString("CMainFrame", "Title", chinese);
    QCoreApplication::postEvent(&f, new QEvent(kLanguageChangedEvent));
    QCoreApplication::sendPostedEvents(&f);
    EXPECT_EQ(f.windowTitle().toStdString(), chinese);
}

} // namespace
