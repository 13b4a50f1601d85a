// The main frame's commands, its menu rules, the exit question and the close,
// over the shipped skin and packs, the fake media manager, a recorder that
// notes its calls and a socket that keeps what is sent.
#include "MainFrame.h"
#include "MessageBoxCloser.h"

#include "AboutDlg.h"
#include "AutoDialog.h"
#include "ClientSettings.h"
#include "CmdManager.h"
#include "DlgBannerSet.h"
#include "DlgLeft.h"
#include "DlgRight.h"
#include "Fakes.h"
#include "Logger.h"
#include "LoginParams.h"
#include "MainFrameCommandUi.h"
#include "MenuBar.h"
#include "NoticeDlg.h"
#include "QtVideoWindowHost.h"
#include "RecordingSwitch.h"
#include "SkinMessages.h"
#include "UserManager.h"
#include "WaitUntil.h"
#include "WindowTestApp.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>

// Takes the file URLs the frame asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kOwnId = 1;

class NoTimers : public IFrameTimers
{
public:
    void Start(int id, int) override { running.insert(id); }
    void Kill(int id) override { running.erase(id); }
    std::set<int> running;
};

// A recorder whose start succeeds; it notes start and stop with the calls of
// the media manager.
class NotingRecorder final : public IRecorder
{
public:
    explicit NotingRecorder(CallLog& calls) : m_calls(calls) {}
    int AddAudio(int) override { return 1; }
    int DelAudio(int) override { return 1; }
    int WriteAudioData(const uint8_t*, int, int, uint32_t) override { return 1; }
    int StartRecord(const char*, const char* folder) override
    {
        m_calls.push_back("BSR_StartRecord");
        startFolder = folder;
        return 1;
    }
    void StopRecord() override { m_calls.push_back("BSR_StopRecord"); }
    int SplitVideoWnd(int n) override
    {
        m_calls.push_back("BSR_SplitVideoWnd " + std::to_string(n));
        return 1;
    }
    std::string startFolder;

private:
    CallLog& m_calls;
};

// Waits while the user-interface thread runs, deleting what asked for it.
template <class Pred> bool Await(Pred done)
{
    return WaitUntil([&] {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    });
}

// Runs `act` on the modal dialog of type T once it shows.
template <class T> void OnModal(std::function<void(T&)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = dynamic_cast<T*>(w); dialog && dialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                act(*dialog);
                return;
            }
        }
    });
    poll->start();
}

class MainFrameCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        login.userId = kOwnId;
        login.confId = 7;
        login.mcuNo = 10000;
        login.userType = 1;
        CopyTextField(login.serverAddress, "127.0.0.1");
        CopyTextField(login.userName, "alice");
        CopyTextField(login.confName, "weekly");
        login.audioPort = 5002;
        login.audioPort2 = 5003;
        users.AddUser(kOwnId, "alice", 1);
        users.SetHasAudio(kOwnId, 1);
        users.AddUser(2, "bob", 1);
        commands.SetSocket(socket);
        socket->calls = &calls;
        settings.Path_PhotoFile = folder.Folder() + "Photo";
    }
    void TearDown() override
    {
        frame.reset();
        g_bRecording = 0;
        commands.SetSocket(nullptr);
        socket->Release();
        DestroyNoticeWindow();
    }
    CMainFrame& Make()
    {
        CMainFrame::Context context{users, commands, av, recorder, login, settings, packs.Language(), host, &log,
                                    MixerContext{}, &timers};
        context.programFolder = folder.Folder();
        frame = std::make_unique<CMainFrame>(context);
        EXPECT_TRUE(frame->Create());
        frame->resize(1000, 700);
        frame->show();
        QApplication::processEvents();
        socket->sent.clear();
        calls.clear();
        return *frame;
    }
    std::string Text(unsigned id) { return packs.Language().String(id); }
    std::string NoticeText() { return NoticeWindow().TextControl()->text().toStdString(); }
    std::string LogText()
    {
        std::ifstream in(folder / "client.log");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static QAction* Item(QMenu* menu, int id)
    {
        for (QAction* action : menu->actions())
            if (action->data().toInt() == id)
                return action;
        return nullptr;
    }
    QMenu* Popup(int position) { return frame->MenuBar()->Menu()->actions().at(position)->menu(); }
    // The frame's QMenu shows and closes, as the menu bar opens it.
    static void OpenAndClose(QMenu* menu)
    {
        menu->popup(QPoint(10, 10));
        QApplication::processEvents();
        menu->hide();
    }

    QApplication& app = WindowTestApp();
    PackSelection packs{1252};
    TempDir folder;
    CallLog calls;
    FakeAv av{calls};
    NotingRecorder recorder{calls};
    LoginParams login;
    CUserManager users;
    ClientSettings settings;
    QtVideoWindowHost host;
    Logger log{Logger::kFile, 1, (folder / "client.log").c_str()};
    FakeSocket* socket = new FakeSocket;
    CCmdManager commands{login};
    NoTimers timers;
    MessageBoxCloser boxes;
    std::unique_ptr<CMainFrame> frame;
};

TEST(CommandUiRules, Table)
{
    FrameCommandState base;
    base.inMeeting = true;
    base.ownType = 1;
    base.ownHasAudio = true;
    base.ownFloor = 0;
    auto with = [&](auto change) {
        FrameCommandState s = base;
        change(s);
        return s;
    };
    const FrameCommandState outside = with([](auto& s) { s.inMeeting = false; });
    const FrameCommandState type3 = with([](auto& s) { s.ownType = 3; });
    const FrameCommandState noAudio = with([](auto& s) { s.ownHasAudio = false; });
    const FrameCommandState waiting = with([](auto& s) { s.ownFloor = 1; });
    const FrameCommandState speaking = with([](auto& s) { s.ownFloor = 2; });
    const FrameCommandState recording = with([](auto& s) { s.recording = true; });
    const FrameCommandState chat = with([](auto& s) {
        s.viewMode = 1;
        s.splitCount = 0;
    });
    const FrameCommandState split9 = with([](auto& s) { s.splitCount = 9; });
    const FrameCommandState full = with([](auto& s) { s.fullScreen = true; });
    const FrameCommandState settingsShown = with([](auto& s) { s.settingsVisible = true; });
    const FrameCommandState outsideRecording = with([](auto& s) {
        s.inMeeting = false;
        s.recording = true;
    });

    const struct
    {
        const char* what;
        unsigned command;
        FrameCommandState state;
        bool enabled, checkable, checked;
    } cases[] = {
        {"speak with no floor", 32791, base, true, false, false},
        {"stop speaking with no floor", 32793, base, false, false, false},
        {"speak while waiting", 32791, waiting, true, false, false},
        {"stop speaking while waiting", 32793, waiting, false, false, false},
        {"speak while speaking", 32791, speaking, false, false, false},
        {"stop speaking while speaking", 32793, speaking, true, false, false},
        {"speak without audio", 32791, noAudio, false, false, false},
        {"stop speaking without audio", 32793, with([](auto& s) { s.ownHasAudio = false, s.ownFloor = 2; }),
         false, false, false},
        {"speak as type 3", 32791, type3, false, false, false},
        {"stop speaking as type 3", 32793, with([](auto& s) { s.ownType = 3, s.ownFloor = 2; }), false, false,
         false},
        {"data control", 32792, base, true, false, false},
        {"stop data control", 32794, noAudio, true, false, false},
        {"data control as type 3", 32792, type3, false, false, false},
        {"stop data control as type 3", 32794, type3, false, false, false},
        {"speak outside the conference", 32791, outside, false, false, false},
        {"data control outside", 32794, outside, false, false, false},
        {"start recording", 33076, base, true, false, false},
        {"stop recording while not recording", 33045, base, false, false, false},
        {"start recording while recording", 33076, recording, false, false, false},
        {"stop recording while recording", 33045, recording, true, false, false},
        {"recording needs no conference", 33045, outsideRecording, true, false, false},
        {"4 cells checked at start", 32773, base, true, true, true},
        {"6 cells unchecked at start", 32774, base, true, true, false},
        {"9 cells", 32775, split9, true, true, true},
        {"4 cells with 9", 32773, split9, true, true, false},
        {"16 cells outside", 32777, outside, false, true, false},
        {"normal view", 32787, base, true, true, true},
        {"chat view in normal view", 32788, base, true, true, false},
        {"chat view", 32788, chat, true, true, true},
        {"normal view in chat view", 32787, chat, true, true, false},
        {"no cells checked in the chat view", 32773, chat, true, true, false},
        {"full screen", 32790, full, true, true, true},
        {"full screen off", 32790, base, true, true, false},
        {"full screen outside", 32790, outside, false, true, false},
        {"banner", 33034, type3, true, false, false},
        {"banner outside", 33034, outside, false, false, false},
        {"stop all outside", 33036, outside, false, false, false},
        {"player", 33075, base, true, false, false},
        {"player outside", 33075, outside, false, false, false},
        {"settings hidden", 32807, outside, true, true, false},
        {"settings shown", 32807, settingsShown, true, true, true},
        {"exit has no rule", 32806, outside, true, false, false},
        {"folders have no rule", 33078, outside, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandUi ui = CommandUiState(c.command, c.state);
        EXPECT_EQ(ui.enabled, c.enabled);
        EXPECT_EQ(ui.checkable, c.checkable);
        EXPECT_EQ(ui.checked, c.checked);
    }
}

TEST_F(MainFrameCommands, MenusFollowTheRulesWhenTheyOpen)
{
    CMainFrame& f = Make();
    QMenu* record = Popup(1);
    QMenu* view = Popup(2);

    OpenAndClose(view);
    EXPECT_TRUE(Item(view, 32773)->isChecked());
    EXPECT_FALSE(Item(view, 32788)->isChecked());
    f.OnCommand(CMainFrame::kCmdChatView);
    OpenAndClose(view);
    EXPECT_FALSE(Item(view, 32773)->isChecked());
    EXPECT_TRUE(Item(view, 32788)->isChecked());
    EXPECT_FALSE(Item(view, 32787)->isChecked());

    OpenAndClose(record);
    EXPECT_TRUE(Item(record, 33076)->isEnabled());
    EXPECT_FALSE(Item(record, 33045)->isEnabled());
    f.OnCommand(CMainFrame::kCmdStartRecord);
    OpenAndClose(record);
    EXPECT_FALSE(Item(record, 33076)->isEnabled());
    EXPECT_TRUE(Item(record, 33045)->isEnabled());

    // Out of the registry the conference's commands are grey; recording stays.
    users.RemoveUser(kOwnId);
    OpenAndClose(record);
    OpenAndClose(view);
    EXPECT_FALSE(Item(record, 33034)->isEnabled());
    EXPECT_FALSE(Item(record, 33075)->isEnabled());
    EXPECT_TRUE(Item(record, 33045)->isEnabled());
    EXPECT_TRUE(Item(record, 33078)->isEnabled()) << "the folders have no rule";
    EXPECT_FALSE(Item(view, 32790)->isEnabled());

    // The about popup has no button on the bar; the exit button takes its place.
    CMenuBar* bar = f.MenuBar();
    ASSERT_EQ(bar->ButtonCount(), 5);
    EXPECT_TRUE(bar->IsButtonHidden(3));
    EXPECT_TRUE(bar->ButtonText(3).isEmpty());
    EXPECT_EQ(bar->ButtonRect(4),
              QRect(bar->ButtonRect(2).topRight() + QPoint(1, 0), bar->ButtonRect(2).size()));
    EXPECT_EQ(bar->ButtonAt(bar->ButtonRect(4).center()), 4);
}

// Hand-derived packets: the 16-byte header {u16 id, u16 0, u32 sequence 0,
// u32 own id 1, u32 McuNo 10000 = 0x2710}, then the payload.
Bytes Header(uint16_t id)
{
    return {uint8_t(id), uint8_t(id >> 8), 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x10, 0x27, 0, 0};
}

TEST_F(MainFrameCommands, FloorCommandsSendTheirPackets)
{
    CMainFrame& f = Make();
    const struct
    {
        const char* what;
        int command;
        uint8_t type, hasAudio, floor;
        bool inMeeting;
        std::vector<Bytes> sent;
        unsigned message; // 0: none
    } cases[] = {
        {"request the floor", 32791, 1, 1, 0, true, {Header(2063)}, 0},
        {"the stop command asks too with no floor", 32793, 1, 1, 0, true, {Header(2063)}, 0},
        {"stop waiting", 32791, 1, 1, 1, true, {Header(2064)}, 0},
        {"stop speaking", 32793, 1, 1, 2, true, {Header(2064)}, 0},
        {"no audio", 32791, 1, 0, 0, true, {}, 0},
        {"not in the conference", 32791, 1, 1, 0, false, {}, 0},
        {"type 3 is told", 32791, 3, 1, 0, true, {}, 61651},
        {"type 3 is told even outside", 32793, 3, 1, 2, false, {}, 61651},
        {"data control sends nothing", 32792, 1, 1, 0, true, {}, 0},
        {"data control: type 3 is told", 32794, 3, 1, 0, true, {}, 61650},
        {"stop all", 33036, 1, 1, 2, true, {Header(2193)}, 0},
        {"stop all outside", 33036, 1, 1, 2, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        login.userType = c.type;
        users.RemoveUser(kOwnId);
        if (c.inMeeting) {
            users.AddUser(kOwnId, "alice", c.type);
            users.SetHasAudio(kOwnId, c.hasAudio);
            users.SetSpeakStatus(kOwnId, c.floor);
        }
        socket->sent.clear();
        boxes.texts.clear();
        f.OnCommand(unsigned(c.command));
        EXPECT_EQ(socket->sent, c.sent);
        EXPECT_EQ(boxes.texts,
                  c.message ? std::vector<std::string>{Text(c.message)} : std::vector<std::string>{});
    }
    // The left panel's buttons run the same code.
    login.userType = 1;
    users.AddUser(kOwnId, "alice", 1);
    users.SetHasAudio(kOwnId, 1);
    socket->sent.clear();
    f.OnSpeakMenu();
    EXPECT_EQ(socket->sent, std::vector<Bytes>{Header(2063)});
}

TEST_F(MainFrameCommands, BannerSettingsSendTheRecordAndRememberThePasses)
{
    CMainFrame& f = Make();
    // The count is the process's: it opens with whatever was confirmed last.
    const int remembered = CMainFrame::RememberedBannerPasses();
    settings.ColorBannerFont = 0x0000FF;

    bool openedWithRemembered = false;
    OnModal<CDlgBannerSet>([&](CDlgBannerSet& d) {
        openedWithRemembered = d.Radio(CDlgBannerSet::RadioForPasses(remembered))->isChecked();
        d.TextEdit()->setText(QStringLiteral("Hi"));
        d.Radio(1)->click();
        d.OkButton()->click();
    });
    f.OnCommand(CMainFrame::kCmdBannerSet);
    EXPECT_TRUE(openedWithRemembered);
    // m = 12 + count; passes 8; colour 0x0000FF; count 3 with the NUL; "Hi" and a 0.
    Bytes banner = Header(2194);
    const Bytes record = {15, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0, 0, 0, 3, 0, 0, 0, 'H', 'i', 0};
    banner.insert(banner.end(), record.begin(), record.end());
    EXPECT_EQ(socket->sent, std::vector<Bytes>{banner});
    EXPECT_EQ(CMainFrame::RememberedBannerPasses(), 8);

    // The next run opens with 8; Cancel sends nothing and keeps it.
    socket->sent.clear();
    bool secondChecked = false;
    OnModal<CDlgBannerSet>([&](CDlgBannerSet& d) {
        secondChecked = d.Radio(1)->isChecked();
        d.Radio(2)->click();
        d.reject();
    });
    f.OnCommand(CMainFrame::kCmdBannerSet);
    EXPECT_TRUE(secondChecked);
    EXPECT_TRUE(socket->sent.empty());
    EXPECT_EQ(CMainFrame::RememberedBannerPasses(), 8);

    // An empty text is sent all the same: count 1, m 13.
    OnModal<CDlgBannerSet>([](CDlgBannerSet& d) {
        d.Radio(2)->click();
        d.OkButton()->click();
    });
    f.OnBannerSet();
    Bytes empty = Header(2194);
    const Bytes emptyRecord = {13, 0, 0, 0, 0x00, 0x35, 0x0C, 0, 0xFF, 0, 0, 0, 1, 0, 0, 0, 0};
    empty.insert(empty.end(), emptyRecord.begin(), emptyRecord.end());
    EXPECT_EQ(socket->sent, std::vector<Bytes>{empty}) << "800000 passes = 0x000C3500";
    EXPECT_EQ(CMainFrame::RememberedBannerPasses(), 800000);

    // Outside the conference no dialog opens.
    users.RemoveUser(kOwnId);
    socket->sent.clear();
    f.OnCommand(CMainFrame::kCmdBannerSet);
    EXPECT_TRUE(socket->sent.empty());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(dynamic_cast<CDlgBannerSet*>(w) && w->isVisible());
}

TEST_F(MainFrameCommands, RecordToggleFromMenuAndLeftPanel)
{
    CMainFrame& f = Make();
    f.OnCommand(CMainFrame::kCmdStartRecord);
    EXPECT_TRUE(f.IsRecording());
    EXPECT_EQ(NoticeText(), Text(65514));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "BSR_StartRecord"), 1);
    EXPECT_EQ(recorder.startFolder.rfind(folder.Folder() + "Record/", 0), 0u)
        << "below the program folder: " << recorder.startFolder;

    // Both ids toggle; the recorder's size warning through the left panel
    // only ends a recording that runs, and starts none.
    f.OnCommand(CMainFrame::kCmdStartRecord);
    EXPECT_FALSE(f.IsRecording());
    EXPECT_EQ(NoticeText(), Text(65515));
    f.LeftPanel()->OnCommand(CDlgLeft::kRecordCommand);
    EXPECT_FALSE(f.IsRecording());
    f.OnCommand(CMainFrame::kCmdStartRecord);
    EXPECT_TRUE(f.IsRecording());
    f.LeftPanel()->OnCommand(CDlgLeft::kRecordCommand);
    EXPECT_FALSE(f.IsRecording());
    EXPECT_EQ(NoticeText(), Text(65515));
    f.OnCommand(CMainFrame::kCmdStartRecord);
    EXPECT_TRUE(f.IsRecording());
    // While it records, a view change reaches the recording's layout.
    calls.clear();
    f.OnCommand(32776);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "BSR_SplitVideoWnd 12"), 1);
    f.OnCommand(CMainFrame::kCmdStopRecord);
    EXPECT_FALSE(f.IsRecording());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "BSR_StopRecord"), 1);
    f.OnCommand(32775);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "BSR_SplitVideoWnd 9"), 0) << "not after the stop";
}

TEST_F(MainFrameCommands, ExitQuestion)
{
    CMainFrame& f = Make();
    f.OnCommand(CMainFrame::kCmdExit);
    QPointer<CAutoDialog> popup = f.ExitPopup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->parentWidget(), nullptr) << "no parent";
    EXPECT_TRUE(popup->CancelButton()->isVisible()) << "the question kind";
    const auto labels = popup->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](QLabel* l) { return l->text().toStdString() == Text(61560); }));
    EXPECT_TRUE(popup->TimeOutTimer().isActive());
    EXPECT_EQ(popup->TimeOutTimer().interval(), 15000);

    // Asked again, the shown question goes and no second one comes.
    f.OnCommand(CMainFrame::kCmdExit);
    EXPECT_EQ(f.ExitPopup(), nullptr);
    EXPECT_TRUE(Await([&] { return popup.isNull(); }));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(dynamic_cast<CAutoDialog*>(w) && w->isVisible());
    QApplication::processEvents();
    EXPECT_TRUE(f.isVisible());

    // Unanswered until its time runs out, the client stays.
    f.OnCloseButton();
    popup = f.ExitPopup();
    ASSERT_TRUE(popup);
    popup->TimeOutTimer().start(0);
    EXPECT_TRUE(Await([&] { return popup.isNull(); }));
    QApplication::processEvents();
    EXPECT_EQ(f.ExitPopup(), nullptr);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(timers.running.count(CMainFrame::kKeepAliveTimer), 1u);
    EXPECT_EQ(LogText().find("Close 1"), std::string::npos);

    // Cancel stays too; OK closes.
    f.ToggleExitConfirm();
    f.ExitPopup()->CancelButton()->click();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(f.isVisible());
    f.ToggleExitConfirm();
    f.ExitPopup()->OkButton()->click();
    EXPECT_TRUE(Await([&] { return !f.isVisible(); }));
    EXPECT_NE(LogText().find("Close 1"), std::string::npos);
}

TEST_F(MainFrameCommands, CloseStopsEverythingInOrder)
{
    CMainFrame& f = Make();
    f.StartRecord();
    ASSERT_TRUE(f.IsRecording());
    calls.clear();

    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(timers.running.count(CMainFrame::kKeepAliveTimer), 0u);
    const CallLog expected = {"StopSend",         "DisconnectAudio", "StopAudioCapture", "StopPlay",
                              "StopVideoCapture", "BSR_StopRecord",  "Disconnect"};
    CallLog seen;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(seen), [&](const std::string& call) {
        return std::find(expected.begin(), expected.end(), call) != expected.end();
    });
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(f.IsRecording());
    EXPECT_FALSE(f.property("Quillon_Client").isValid());
    const std::string text = LogText();
    const size_t one = text.find("Close 1\n"), two = text.find("Close 2\n"), three = text.find("Close 3");
    ASSERT_NE(three, std::string::npos) << text;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
}

TEST_F(MainFrameCommands, LeavingEndsTheProgramsLoop)
{
    CMainFrame& f = Make();
    QTimer::singleShot(0, [&f] {
        f.OnCommand(CMainFrame::kCmdExit);
        f.ExitPopup()->OkButton()->click();
    });
    // Should the close not end the loop, this does, with another code.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(f.isVisible());
}

TEST_F(MainFrameCommands, FoldersOpenAsFileUrls)
{
    CMainFrame& f = Make();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    settings.Path_PhotoFile = folder.Folder() + "My Photos; rm -rf";
    f.OnCommand(CMainFrame::kCmdSnapshotFolder);
    f.OnCommand(CMainFrame::kCmdRecordFolder);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), settings.Path_PhotoFile);
    EXPECT_EQ(catcher.urls[1].toLocalFile().toStdString(), folder.Folder() + "Record");
}

TEST_F(MainFrameCommands, PlayerStartsAndARunningOneIsCalled)
{
    // The player's socket lives in the runtime folder; this test has its own.
    TempDir runtime;
    ::chmod(runtime.Folder().c_str(), 0700);
    std::string runtimeFolder = runtime.Folder();
    runtimeFolder.pop_back();
    struct RuntimeFolder
    {
        QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        explicit RuntimeFolder(const std::string& folder)
        {
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder));
        }
        ~RuntimeFolder()
        {
            if (saved.isNull())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", saved);
        }
    } runtimeEnv(runtimeFolder);
    const std::string started = folder / "started";
    {
        std::ofstream script(folder / "ostrel");
        script << "#!/bin/sh\necho started > '" << started << "'\n";
    }
    ::chmod((folder / "ostrel").c_str(), 0755);

    CMainFrame& f = Make();
    // None answers: the program starts and nothing more happens.
    f.OnCommand(CMainFrame::kCmdStartPlayer);
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(started); }))
        << "ostrel of the program folder";
    EXPECT_TRUE(Await([&] { return f.findChildren<QLocalSocket*>().isEmpty(); }));

    QLocalServer player;
    ASSERT_TRUE(player.listen(QString::fromStdString(runtime / "Ostrel")));
    f.StartPlayer();
    EXPECT_TRUE(Await([&] { return player.hasPendingConnections(); })) << "a running player is called";
    EXPECT_TRUE(Await([&] { return f.findChildren<QLocalSocket*>().isEmpty(); }));
}

TEST_F(MainFrameCommands, AboutBoxRunsModally)
{
    CMainFrame& f = Make();
    bool shown = false;
    OnModal<CAboutDlg>([&](CAboutDlg& about) {
        shown = true;
        about.reject();
    });
    f.OnCommand(CMainFrame::kCmdAbout);
    EXPECT_TRUE(shown);
}

} // namespace

#include "MainFrameCommandsTest.moc"
