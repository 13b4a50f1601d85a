#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include "BmpButton.h"
#include "Brisel.h"
#include "ClientApp.h"
#include "ClientChildEnvironment.h"
#include "ClientTestSupport.h"
#include "DBEdit.h"
#include "DlgLeft.h"
#include "DlgLogin.h"
#include "MainFrame.h"
#include "MainFrameCommandUi.h"
#include "NoticeDlg.h"
#include "PackText.h"
#include "PasswordFdSupport.h"
#include "ProfileFile.h"
#include "PythonIniReader.h"
#include "RecordingSwitch.h"
#include "SkinFiles.h"
#include "SkinLanguage.h"
#include "SkinMessages.h"
#include "TextCount.h"
#include "UserListCtrl.h"
#include "VcrFileReader.h"
#include "VideoWnd.h"
#include "WaitUntil.h"
#include "XvfbDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>

namespace {
namespace fs = std::filesystem;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "client_app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// argv as main hands it over; the password slot is writable because it gets wiped.
struct Args
{
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Args(std::vector<std::string> w) : words(std::move(w))
    {
        for (std::string& s : words)
            ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return int(ptrs.size()) - 1; }
    char** argv() { return ptrs.data(); }
};

// Runs the real login dialog; `act` plays the user once it shows.
void UseDialog(CClientApp& app, std::function<void(CDlgLogin&)> act)
{
    app.SetLoginDialogRunner([act](CClientApp& a) {
        CDlgLogin dialog(a);
        QTimer::singleShot(0, &dialog, [&] {
            act(dialog);
            if (dialog.isVisible())
                dialog.CancelButton()->click();
        });
        dialog.DoModal();
        return dialog.LoggedIn();
    });
}

std::string Stored(const ClientFolders& f, const char* key)
{
    return ProfileFile(f.UserIni()).GetString(CDlgLogin::kKeyPath, key, "<none>");
}

class ClientApp : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.Start() && server.WaitStarted()); }
    // First, so that the timers below have an application to run in.
    QApplication& app = App();
    Velkron server;
    ClientFolders folders{server.tcpPort};
    MessageBoxCloser boxes;
};

TEST_F(ClientApp, FiveArgumentsLogInWithoutTheDialogAndExitEmptiesTemp)
{
    const mode_t umaskBefore = ::umask(022);
    CClientApp app(folders.program, folders.config);
    app.SetLoginDialogRunner([](CClientApp&) {
        ADD_FAILURE() << "the dialog must not open";
        return 0;
    });
    Args args({"teskor", "127.0.0.1", "local", "1", "ann", "pw"});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv())) << ::testing::PrintToString(boxes.texts);
    EXPECT_TRUE(app.IsConnected());
    EXPECT_EQ(app.Login().groups[0].port, 0) << "no group offered: none is joined and the login goes on";
    ASSERT_NE(app.MainWindow(), nullptr);
    EXPECT_TRUE(app.MainWindow()->isVisible());
    ASSERT_NE(app.MainWindow()->LeftPanel(), nullptr);
    // The participant list comes from the server after the login.
    CUserListCtrl* list = app.MainWindow()->LeftPanel()->UserList();
    for (int i = 0; i < 300 && list->FindRow(app.Login().userId) < 0; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_GE(list->FindRow(app.Login().userId), 0) << "the participant list shows the own row";
    EXPECT_STREQ(args.ptrs[5], "\0\0") << "the password is wiped from argv";

    // Temp gets files, a folder and a link that points outside it.
    TempDir outside;
    WriteFile(outside / "keep.txt", "keep");
    WriteFile(app.TempFolder() + "/a.tmp", "x");
    WriteFile(app.TempFolder() + "/sub/b.tmp", "y");
    fs::create_directory_symlink(outside.Folder(), app.TempFolder() + "/link");
    struct stat record
    {
    };
    ASSERT_EQ(::stat((folders.program + "Record").c_str(), &record), 0);
    EXPECT_EQ(record.st_mode & 07777, 0700u)
        << "the recordings' folder is its user's alone, whatever the umask";
    ::umask(umaskBefore);

    app.ExitInstance();
    ASSERT_TRUE(fs::is_directory(app.TempFolder()));
    EXPECT_TRUE(fs::is_empty(app.TempFolder()));
    EXPECT_EQ(ReadAll(outside / "keep.txt"), "keep") << "the link was not followed";
    EXPECT_NE(ReadAll(folders.program + "Config.ini").find("LanguageCode"), std::string::npos);
    EXPECT_TRUE(fs::exists(folders.UserIni()));
    const std::string log = ReadAll(folders.Log());
    EXPECT_NE(log.find("start up application form command line!"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw\n"), std::string::npos);
}

TEST_F(ClientApp, FailedCommandLineLoginEndsWithoutWindowAndStillSavesSettings)
{
    WriteFile(folders.Log(), "old run\n");
    CClientApp app(folders.program, folders.config);
    Args args({"teskor", "127.0.0.1", "local", "1", "ann", "wrong"});
    EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));
    EXPECT_EQ(app.StartFailureCode(), 1);
    EXPECT_FALSE(app.IsConnected());
    EXPECT_FALSE(app.MainWindow() && app.MainWindow()->isVisible());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], app.Language().String(61474)) << "the server's refusal is shown";
    app.ExitInstance();
    EXPECT_TRUE(fs::exists(folders.UserIni()));
    EXPECT_NE(ReadAll(folders.program + "Config.ini").find("LanguageCode"), std::string::npos);
    EXPECT_EQ(ReadAll(folders.Log() + ".bak"), "old run\n") << "the previous log is kept as .bak";
}

TEST_F(ClientApp, CancelledDialogEndsWithoutWindow)
{
    CClientApp app(folders.program, folders.config);
    UseDialog(app, [](CDlgLogin&) {});
    Args args({"teskor"});
    EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));
    EXPECT_EQ(app.StartFailureCode(), 0) << "a cancel is the user's choice, not an error";
    EXPECT_FALSE(app.MainWindow() && app.MainWindow()->isVisible());
    EXPECT_NE(ReadAll(folders.Log()).find("start up application from window!"), std::string::npos);
}

TEST_F(ClientApp, WindowsShowTheSkinsIcon)
{
    SetSkinProgramFolder(QStringLiteral(QUILLON_DIST_FOLDER));
    const QImage picture =
        LoadSkinImage(QString::fromUtf8(CMainFrame::kTrayIconPicture)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    CClientApp app(folders.program, folders.config);
    QImage dialogIcon;
    UseDialog(app, [&](CDlgLogin& dialog) {
        dialogIcon = dialog.windowIcon().pixmap(picture.size()).toImage().convertToFormat(QImage::Format_RGB32);
    });
    Args args({"teskor"});
    EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));
    SetSkinProgramFolder(QString());
    EXPECT_EQ(dialogIcon, picture) << "the login dialog shows the tray's picture";
    ASSERT_TRUE(app.MainWindow());
    EXPECT_EQ(app.MainWindow()->windowIcon().pixmap(picture.size()).toImage().convertToFormat(QImage::Format_RGB32),
              picture);
}

TEST_F(ClientApp, LoginFieldLabelsFollowTheLanguagePack)
{
    const struct
    {
        const char* locale;
        std::vector<std::string> labels;
    } cases[] = {
        {"en_US.UTF-8", {"Server:", "User name:", "Password:"}},
        {"zh_CN.UTF-8", {"服务器：", "用户名：", "密码："}},
        {"zh_TW.UTF-8", {"伺服器：", "使用者名稱：", "密碼："}},
    };
    const char* before = std::getenv("LC_ALL");
    const std::string saved = before ? before : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ::setenv("LC_ALL", c.locale, 1);
        CClientApp app(folders.program, folders.config);
        std::vector<std::string> shown;
        UseDialog(app, [&](CDlgLogin& dialog) {
            for (unsigned id : {CDlgLogin::kIdServerLabel, CDlgLogin::kIdUserLabel, CDlgLogin::kIdPasswordLabel})
                for (QLabel* label : dialog.findChildren<QLabel*>())
                    if (GetControlId(label) == id)
                        shown.push_back(label->text().toStdString());
        });
        Args args({"teskor"});
        EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));
        EXPECT_EQ(shown, c.labels);
    }
    if (before)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

TEST_F(ClientApp, DialogStaysUsableAfterFailuresThenLogsInAndReordersHistory)
{
    const uint16_t closed = FreePort(SOCK_STREAM);
    {
        ProfileFile ini(folders.UserIni());
        ini.WriteString(CDlgLogin::kKeyPath, "IP0", "10.1.1.1");
        ini.WriteString(CDlgLogin::kKeyPath, "IP1", "127.0.0.1");
        ini.WriteString(CDlgLogin::kKeyPath, "IP2", "10.3.3.3");
        ini.WriteString(CDlgLogin::kKeyPath, "UserName", "carol");
    }
    CClientApp app(folders.program, folders.config);
    std::vector<std::string> seen;
    UseDialog(app, [&](CDlgLogin& d) {
        EXPECT_EQ(d.History(), QStringList({"10.1.1.1", "127.0.0.1", "10.3.3.3"}));
        EXPECT_EQ(d.ServerBox()->currentText(), QStringLiteral("10.1.1.1"));
        EXPECT_EQ(d.UserEdit()->text(), QStringLiteral("carol")) << "the remembered name is shown";

        d.ServerBox()->setCurrentIndex(1);
        d.PasswordEdit()->clear();
        d.LoginButton()->click();
        seen.push_back("empty password");

        // A refusing port, then a wrong password: each shows its text and the dialog stays.
        const uint32_t port = app.Login().serverPort;
        app.Login().serverPort = closed;
        d.PasswordEdit()->setText(QStringLiteral("pw"));
        d.LoginButton()->click();
        app.Login().serverPort = port;
        EXPECT_TRUE(d.isVisible());
        d.PasswordEdit()->setText(QStringLiteral("bad"));
        d.LoginButton()->click();
        EXPECT_TRUE(d.isVisible());
        d.PasswordEdit()->setText(QStringLiteral("pw"));
        d.LoginButton()->click();
    });
    Args args({"teskor"});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv())) << ::testing::PrintToString(boxes.texts);
    ASSERT_EQ(boxes.texts.size(), 3u);
    EXPECT_EQ(boxes.texts[0], "Please enter your password.");
    EXPECT_EQ(boxes.texts[1], app.Language().String(61448)) << "a refusing server says it cannot connect";
    EXPECT_EQ(boxes.texts[2], app.Language().String(61474));
    EXPECT_EQ(std::string(app.Login().confName), "local");
    EXPECT_EQ(app.Login().confId, 1u);
    EXPECT_EQ(Stored(folders, "IP0"), "127.0.0.1");
    EXPECT_EQ(Stored(folders, "IP1"), "10.1.1.1");
    EXPECT_EQ(Stored(folders, "IP2"), "10.3.3.3");
    EXPECT_EQ(Stored(folders, "UserName"), "carol");
    EXPECT_TRUE(app.MainWindow()->isVisible());
    app.ExitInstance();
    EXPECT_EQ(Stored(folders, "IP0"), "127.0.0.1") << "saving the settings keeps the dialog's values";
}

TEST_F(ClientApp, ResolvedNameIsStoredDottedAndOnlyTenEntriesAreRead)
{
    CClientApp app(folders.program, folders.config);
    UseDialog(app, [&](CDlgLogin& d) {
        for (int i = 0; i < 11; ++i)
            d.ServerBox()->addItem(QStringLiteral("10.0.0.%1").arg(i));
        d.ServerBox()->setEditText(QStringLiteral("localhost"));
        d.UserEdit()->setText(QStringLiteral("dave"));
        d.PasswordEdit()->setText(QStringLiteral("pw"));
        d.LoginButton()->click();
    });
    Args args({"teskor"});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv())) << ::testing::PrintToString(boxes.texts);
    EXPECT_EQ(Stored(folders, "IP0"), "127.0.0.1");
    EXPECT_EQ(Stored(folders, "IP11"), "10.0.0.10") << "twelve entries are written";
    app.ExitInstance();

    CClientApp next(folders.program, folders.config);
    UseDialog(next, [&](CDlgLogin& d) {
        EXPECT_EQ(d.History().size(), 10) << "only IP0 to IP9 are read";
        EXPECT_EQ(d.UserEdit()->text(), QStringLiteral("dave"));
    });
    EXPECT_FALSE(next.InitInstance(args.argc(), args.argv()));
}

// What the dialog remembers (server history, user name) that cannot be
// written is named in the client's log with the reason; the login goes on.
TEST_F(ClientApp, RememberedValuesItCannotWriteAreNamedInTheLog)
{
    // A folder where the per-user file belongs: no write can replace it.
    std::filesystem::create_directories(folders.UserIni() + "/taken");
    CClientApp app(folders.program, folders.config);
    UseDialog(app, [&](CDlgLogin& d) {
        d.ServerBox()->setEditText(QStringLiteral("127.0.0.1"));
        d.UserEdit()->setText(QStringLiteral("erin"));
        d.PasswordEdit()->setText(QStringLiteral("pw"));
        d.LoginButton()->click();
    });
    Args args({"teskor"});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv())) << ::testing::PrintToString(boxes.texts);
    const std::string log = ReadAll(folders.Log());
    const std::string line =
        "settings not saved: cannot write " + folders.UserIni() + ": " + std::strerror(EISDIR) + "\n";
    size_t lines = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << "once for the server history, once for the user name\n" << log;
    app.ExitInstance();
}

// A text the selected language pack cannot take is named in the client's log
// as its other unsaved settings are.
TEST_F(ClientApp, APackTextItCannotWriteIsNamedInTheLog)
{
    CClientApp app(folders.program, folders.config);
    Args args({"teskor", "127.0.0.1", "local", "1", "ann", "pw"});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv())) << ::testing::PrintToString(boxes.texts);
    ASSERT_GE(app.Language().GetCurSel(), 0);
    // No INI value holds a line break.
    app.Language().SetKeyString("CMainFrame", "Title", "two\nlines");
    const std::string pack = app.Language().GetCurPath();
    app.ExitInstance();
    const std::string log = ReadAll(folders.Log());
    EXPECT_NE(log.find("settings not saved: cannot write " + pack + ": " + std::strerror(EINVAL) + "\n"),
              std::string::npos)
        << log;
}

TEST_F(ClientApp, UnresolvableNameKeepsTheDialogOpen)
{
    CClientApp app(folders.program, folders.config);
    UseDialog(app, [&](CDlgLogin& d) {
        d.ServerBox()->setEditText(QStringLiteral("no-such-host.invalid"));
        d.UserEdit()->setText(QStringLiteral("erin"));
        d.PasswordEdit()->setText(QStringLiteral("pw"));
        d.LoginButton()->click();
        EXPECT_TRUE(d.isVisible());
    });
    Args args({"teskor"});
    EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "填入域名地址不正确，或未解析");
    EXPECT_EQ(Stored(folders, "IP0"), "<none>") << "nothing stored for a name that does not resolve";
}

namespace {

// Types `text` into `widget` a character at a time, each as the keyboard or
// an input method hands it over.
void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &event);
        }
    }
}

// The locale of the environment for one scope, as the user's session sets it.
class Locale
{
public:
    explicit Locale(const char* name)
    {
        if (const char* before = std::getenv("LC_ALL"))
            m_before = before;
        ::setenv("LC_ALL", name, 1);
    }
    ~Locale()
    {
        if (m_before)
            ::setenv("LC_ALL", m_before->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

private:
    std::optional<std::string> m_before;
};

} // namespace

// The dialog takes, as typed, every password up to the longest a login
// carries, 31 bytes: ASCII, ten Chinese characters and a letter, and the 20
// characters drevast's Set allows. A longer one, or one with a NUL byte, gets
// the dialog's notice in the pack's language and is never sent: the server
// counts no wrong password for the host. The right password then logs in from
// the same dialog.
TEST(ClientAppPassword, TypedPasswordsUpToTheMaximumLogInLongerOnesGetANoticeAndNoLogin)
{
    App();
    const std::string ascii31(31, 'k');
    const std::string chinese31 = "会议室密码一二三四五x";
    const std::string traditional31 = "會議室密碼一二三四五x";
    const struct
    {
        const char* locale;
        std::string server;
        std::string typed;
        const char* pack; // whose notice a refused password gets
    } cases[] = {
        {"en_US.UTF-8", ascii31, ascii31, nullptr},
        {"zh_CN.UTF-8", chinese31, chinese31, nullptr},
        {"en_US.UTF-8", "Set-in-drevast-20chr", "Set-in-drevast-20chr", nullptr},
        {"en_US.UTF-8", ascii31, ascii31 + "k", "English.ini"},
        {"zh_CN.UTF-8", chinese31, "会议室密码一二三四五六", "ChineseSimplified.ini"},
        {"zh_TW.UTF-8", traditional31, traditional31 + "y", "ChineseTraditional.ini"},
        // Pasted: cut at its NUL byte it would be another password.
        {"en_US.UTF-8", "Pw88", std::string("Pw88\0junk", 9), "English.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> notices;
        if (c.pack) {
            const PythonIni pack = ReadWithPython(std::string(QUILLON_LANGUAGE_DIR) + "/" + c.pack);
            ASSERT_EQ(pack.error, "");
            std::string notice = pack.Get("String", "61660");
            ASSERT_NE(notice.find("%d"), std::string::npos) << notice;
            notices.push_back(notice.replace(notice.find("%d"), 2, "31"));
        }
        const Locale locale(c.locale);
        Velkron server(c.server);
        ASSERT_TRUE(server.Start() && server.WaitStarted()) << server.Console();
        ClientFolders folders(server.tcpPort);
        MessageBoxCloser boxes;
        CClientApp app(folders.program, folders.config);
        UseDialog(app, [&](CDlgLogin& d) {
            d.ServerBox()->setEditText(QStringLiteral("127.0.0.1"));
            d.UserEdit()->setText(QStringLiteral("ann"));
            d.PasswordEdit()->clear();
            if (c.typed.find('\0') == std::string::npos)
                Type(d.PasswordEdit(), QString::fromStdString(c.typed));
            else
                d.PasswordEdit()->setText(QString::fromStdString(c.typed)); // as a paste puts it
            EXPECT_EQ(d.PasswordEdit()->text().toStdString(), c.typed) << "typed whole";
            d.LoginButton()->click();
            if (!c.pack)
                return;
            EXPECT_TRUE(d.isVisible());
            d.PasswordEdit()->clear();
            Type(d.PasswordEdit(), QString::fromStdString(c.server));
            d.LoginButton()->click();
        });
        Args args({"teskor"});
        EXPECT_TRUE(app.InitInstance(args.argc(), args.argv())) << ::testing::PrintToString(boxes.texts);
        app.ExitInstance();
        EXPECT_EQ(boxes.texts, notices);
        EXPECT_TRUE(WaitUntil([&] { return Count(server.Console(), "Login succesed!") == 1; }))
            << server.Console();
        EXPECT_EQ(Count(server.Console(), "wrong password"), 0u)
            << "a login was sent with the password it refused";
    }
}

// Video frames as the video library hands them to the client's recording.
void FeedVideoFrame(uint32_t userId)
{
    static const std::vector<uint8_t> frame(30000, 0x3C);
    VideoRecordCallback(reinterpret_cast<void*>(uintptr_t(userId)), const_cast<unsigned char*>(frame.data()),
                        frame.size());
}

std::vector<std::string> RecordingsBelow(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().extension() == ".vcr")
            out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The client records onto a small file system of its own (a tmpfs in a mount
// namespace of this test's main thread, whose threads the recording's follow):
// when the disk fills, the recording ends at once, whole, and the user is told.
TEST_F(ClientApp, FullDiskEndsTheRecordingWithANoticeAndOneF2StartsAgainOnceThereIsRoom)
{
    const std::string record = folders.program + "Record";
    ASSERT_TRUE(fs::create_directory(record));
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", record.c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0)
        GTEST_SKIP() << "no mount namespace here to mount a small tmpfs: " << std::strerror(errno);
    struct Unmount
    {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{record};
    // Room to free later.
    WriteFile(record + "/filler", std::string(4 << 20, 'f'));

    CClientApp app(folders.program, folders.config);
    Args args({"teskor", "127.0.0.1", "local", "1", "ann", "pw"});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv())) << ::testing::PrintToString(boxes.texts);
    CMainFrame& frame = *app.MainWindow();
    const uint32_t own = app.Login().userId;
    auto pressF2 = [&] {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_F2, Qt::NoModifier);
            QCoreApplication::sendEvent(frame.windowHandle(), &event);
            QCoreApplication::sendPostedEvents();
        }
    };
    auto showsNotRecording = [&] {
        const FrameCommandState state = frame.CommandState();
        return !frame.IsRecording() && CommandUiState(CMainFrame::kCmdStartRecord, state).enabled &&
               !CommandUiState(CMainFrame::kCmdStopRecord, state).enabled;
    };

    pressF2();
    ASSERT_TRUE(frame.IsRecording());
    const auto started = RecordingsBelow(record);
    ASSERT_EQ(started.size(), 1u);
    const std::string path = started[0];
    const std::string folder = fs::path(path).parent_path().string() + "/";

    // Fed until the client's recording ends; noted is the moment it is seen to.
    std::chrono::system_clock::time_point ended;
    ASSERT_TRUE(WaitUntil([&] {
        if (frame.IsRecording())
            FeedVideoFrame(own);
        QApplication::processEvents();
        if (!frame.IsRecording())
            ended = std::chrono::system_clock::now();
        return !frame.IsRecording();
    })) << "the full disk went unseen";
    // The writer's last touch of the file is its stop.
    struct stat file
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    const auto writerStop =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(file.st_mtim.tv_sec) + std::chrono::nanoseconds(file.st_mtim.tv_nsec)));
    EXPECT_LE(ended - writerStop, std::chrono::seconds(2));
    struct statvfs fsStat
    {
    };
    ASSERT_EQ(::statvfs(record.c_str(), &fsStat), 0);
    EXPECT_LE(uint64_t(fsStat.f_bavail) * fsStat.f_frsize, 5u << 20) << "ended by the full disk";

    EXPECT_TRUE(showsNotRecording());
    const std::string notice = NoticeWindow().TextControl()->text().toStdString();
    EXPECT_EQ(notice, app.Language().String(61521));
    EXPECT_FALSE(app.Language().String(61521).empty()) << "the pack names the full disk";
    const std::string eventLog = frame.LeftPanel()->EventLog()->toPlainText().toStdString();
    EXPECT_NE(eventLog.find(FormatPackText(app.Language().SysInfoText(62019), {folder})), std::string::npos)
        << eventLog;
    CVcrFileReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.ErrorText();
    EXPECT_FALSE(reader.Damaged());
    EXPECT_GT(reader.BlockIndex().Entries().size(), 10u);
    EXPECT_GT(BSP_GetFileTotalTime(path.c_str()), 0u) << "the player finds its length";

    // Room again: one F2 starts a new recording, which grows.
    fs::remove(record + "/filler");
    pressF2();
    ASSERT_TRUE(frame.IsRecording());
    std::string next;
    ASSERT_TRUE(WaitUntil([&] {
        FeedVideoFrame(own);
        QApplication::processEvents();
        const auto files = RecordingsBelow(record);
        next = files.size() == 2 ? (files[0] == path ? files[1] : files[0]) : std::string();
        return !next.empty() && fs::file_size(next) > 1'000'000;
    })) << "no second recording that grows";
    pressF2();
    EXPECT_TRUE(showsNotRecording());
    app.ExitInstance();
}

} // namespace

namespace {

// The program itself, copied with the command library into a program folder
// of its own and started there; `inChild` prepares the child before the program runs.
pid_t StartTeskor(const ClientFolders& folders, const std::vector<std::string>& args,
                  const std::function<void()>& inChild)
{
    fs::copy_file(TESKOR_PROGRAM, folders.program + "teskor", fs::copy_options::overwrite_existing);
    fs::copy_file(FALQUIN_LIBRARY, folders.program + fs::path(FALQUIN_LIBRARY).filename().string(),
                  fs::copy_options::overwrite_existing);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QUILLON_CONFIG_HOME", folders.config.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        inChild();
        std::vector<std::string> words = {folders.program + "teskor"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Its exit code; the password comes through a pipe as the restart hands it over.
int RunTeskor(const ClientFolders& folders, const std::vector<std::string>& args, const std::string& password)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    std::vector<std::string> words = {"--password-fd", std::to_string(pipeFds[0])};
    words.insert(words.end(), args.begin(), args.end());
    const pid_t pid = StartTeskor(folders, words, [&] { ::close(pipeFds[1]); });
    ::close(pipeFds[0]);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], password.data(), password.size());
    ::close(pipeFds[1]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(TeskorProgram, FailedCommandLineLoginExitsNonZeroWithSettingsWritten)
{
    Velkron server;
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    ClientFolders folders(server.tcpPort);
    EXPECT_NE(RunTeskor(folders, {"127.0.0.1", "local", "1", "ann"}, "wrong"), 0);
    EXPECT_TRUE(fs::exists(folders.UserIni()));
    EXPECT_TRUE(fs::is_directory(folders.program + "Temp"));
    EXPECT_NE(ReadAll(folders.Log()).find("start up application form command line!"), std::string::npos);

    // Both files saved with a byte-order mark, as editors on Windows save
    // them: the exit writes into the sections they have, and a hand edit of
    // a value afterwards is what the next run reads (and writes back).
    const std::string mark = "\xEF\xBB\xBF", section = ClientSettingsStore::kKeyPath;
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CRLF");
        ClientFolders marked(server.tcpPort);
        WriteFile(marked.UserIni(), mark + "[" + section + "]" + eol + "Video_BitRate=384" + eol);
        const std::string configIni = marked.program + "Config.ini";
        WriteFile(configIni, mark + "[Config]" + eol + "ServerPort=" + std::to_string(server.tcpPort) + eol);
        for (const char* rate : {"384", "256"}) {
            SCOPED_TRACE(std::string("Video_BitRate ") + rate);
            EXPECT_NE(RunTeskor(marked, {"127.0.0.1", "local", "1", "ann"}, "wrong"), 0);
            const PythonIni user = ReadWithPython(marked.UserIni());
            ASSERT_EQ(user.error, "");
            EXPECT_EQ(user.sections.size(), 1u);
            EXPECT_EQ(user.Get(section, "video_bitrate"), rate);
            EXPECT_NE(user.Get(section, "video_framerate"), "<none>") << "the exit wrote its values";
            const PythonIni config = ReadWithPython(configIni);
            ASSERT_EQ(config.error, "");
            EXPECT_EQ(config.sections.size(), 1u) << "[Config] and [config] are one section";
            EXPECT_NE(config.Get("Config", "languagecode"), "<none>");
            for (const std::string& file : {marked.UserIni(), configIni})
                EXPECT_EQ(ReadAll(file).substr(0, 3), mark) << file;
            std::string text = ReadAll(marked.UserIni());
            if (const size_t at = text.find("Video_BitRate=384"); at != std::string::npos)
                WriteFile(marked.UserIni(), text.replace(at, 17, "Video_BitRate=256"));
        }
    }
}

namespace {

// Its exit code, or -1 while it still runs after `limit` (then it is killed).
int WaitTeskor(pid_t pid, std::chrono::milliseconds limit)
{
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// Descriptor 9 is one the program would open itself; given none of its own,
// the program ends before it opens anything, with a line naming it, and no
// login is tried.
TEST(TeskorProgram, APasswordDescriptorWithoutAPasswordEndsItBeforeAnythingElse)
{
    for (NoPasswordFd kind : {NoPasswordFd::NotOpen, NoPasswordFd::WriteOnly, NoPasswordFd::EmptyPipe}) {
        SCOPED_TRACE(Describe(kind));
        ListeningPort server;
        ClientFolders folders(server.port);
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        const pid_t pid = StartTeskor(folders, {"--password-fd", "9", "127.0.0.1", "local", "1", "ann"}, [&] {
            ::dup2(err[1], STDERR_FILENO);
            MakeNoPasswordFd(kind, 9);
        });
        ASSERT_GT(pid, 0);
        ::close(err[1]);
        EXPECT_NE(WaitTeskor(pid, std::chrono::seconds(60)), 0);
        const std::string said = DrainPipe(err[0]);
        ::close(err[0]);
        EXPECT_NE(said.find("--password-fd 9"), std::string::npos) << said;
        EXPECT_FALSE(server.Reached()) << "a login was tried";
        EXPECT_FALSE(fs::exists(folders.Log())) << "the program got as far as its log";
    }
}

// A pipe that is never written keeps the program waiting; a stop signal ends it there.
TEST(TeskorProgram, AStopSignalEndsTheWaitForThePassword)
{
    ListeningPort server;
    ClientFolders folders(server.port);
    int password[2];
    ASSERT_EQ(::pipe(password), 0);
    const pid_t pid = StartTeskor(folders, {"--password-fd", "3", "127.0.0.1", "local", "1", "ann"}, [&] {
        ::dup2(password[0], 3);
        ::close(password[1]);
    });
    ASSERT_GT(pid, 0);
    ::close(password[0]);
    const bool waits = WaitUntil([&] { return WaitsInRead(pid, 3); });
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_NE(WaitTeskor(pid, std::chrono::seconds(2)), -1) << "still running 2 s after SIGTERM";
    EXPECT_TRUE(waits) << "it never read its password";
    EXPECT_FALSE(server.Reached());
    ::close(password[1]);
}

// The program takes the longest password a login carries, 31 bytes, whole as
// its fifth argument and from its descriptor, and logs in with it. A longer
// one, or one with a NUL byte, ends it before anything else with a line naming
// the fault and exit code 2, as the descriptor's other refusals do: no login
// reaches the server, so the host counts no wrong password.
TEST(TeskorProgram, PasswordsAtTheMaximumLogInLongerOnesEndItWithoutALogin)
{
    const std::string ascii31(31, 'k');
    const std::string chinese31 = "会议室密码一二三四五x";
    const struct
    {
        const char* what;
        std::string server;
        std::string password;
        bool fromDescriptor;
        const char* refusal; // what the refusal names; null: the password fits
    } cases[] = {
        {"fifth argument, ASCII", ascii31, ascii31, false, nullptr},
        {"fifth argument, Chinese", chinese31, chinese31, false, nullptr},
        {"descriptor, ASCII", ascii31, ascii31, true, nullptr},
        {"descriptor, Chinese", chinese31, chinese31, true, nullptr},
        {"fifth argument, one byte over", ascii31, ascii31 + "k", false, "longer than 31 bytes"},
        {"descriptor, 33 bytes", chinese31, "会议室密码一二三四五六", true, "longer than 31 bytes"},
        {"descriptor, a NUL byte", "Pw88", std::string("Pw88\0junk", 9), true, "a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Velkron server(c.server);
        ASSERT_TRUE(server.Start() && server.WaitStarted()) << server.Console();
        ClientFolders folders(server.tcpPort);
        int err[2], handed[2];
        ASSERT_EQ(::pipe(err), 0);
        ASSERT_EQ(::pipe(handed), 0);
        std::vector<std::string> args = {"127.0.0.1", "local", "1", "ann"};
        if (c.fromDescriptor)
            args.insert(args.begin(), {"--password-fd", std::to_string(handed[0])});
        else
            args.push_back(c.password);
        const pid_t pid = StartTeskor(folders, args, [&] {
            UseClientChildEnvironment(folders.config);
            ::dup2(err[1], STDERR_FILENO);
            ::close(handed[1]);
        });
        ASSERT_GT(pid, 0);
        ::close(err[1]);
        ::close(handed[0]);
        const std::string line = c.password + "\n";
        if (c.fromDescriptor) {
            EXPECT_EQ(::write(handed[1], line.data(), line.size()), ssize_t(line.size()));
        }
        ::close(handed[1]);
        if (!c.refusal) {
            EXPECT_TRUE(WaitUntil([&] { return Count(server.Console(), "Login succesed!") == 1; },
                                  std::chrono::seconds(120)))
                << server.Console();
            ::kill(pid, SIGTERM);
            EXPECT_EQ(WaitTeskor(pid, std::chrono::seconds(60)), 0);
        } else {
            EXPECT_EQ(WaitTeskor(pid, std::chrono::seconds(60)), 2);
            const std::string said = DrainPipe(err[0]);
            EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
            EXPECT_EQ(said.find(c.password), std::string::npos) << "the password is never shown";
            EXPECT_EQ(Count(server.Console(), "Login succesed!"), 0u) << server.Console();
        }
        ::close(err[0]);
        EXPECT_EQ(Count(server.Console(), "wrong password"), 0u) << server.Console();
    }
}

// Folders of Client.ini longer than the old 259-byte limit: the program makes
// them whole and writes them back whole at its exit, which a failed login does
// not skip.
TEST(TeskorProgram, LongFoldersOfItsSettingsAreMadeAndWrittenBackWhole)
{
    ClientFolders folders(FreePort(SOCK_STREAM));
    // Each name within the 255 bytes a folder's name may have.
    std::string photo = folders.dir / "photos-of-the-week";
    photo += "/" + std::string(150, 'w');
    photo += "/" + std::string(305 - photo.size() - 1, 'x');
    ASSERT_EQ(photo.size(), 305u);
    // A hundred Chinese characters, in two names of 150 bytes.
    std::string received = folders.dir.Folder();
    for (int i = 0; i < 100; ++i)
        received += i == 50 ? "/件" : i < 50 ? "收" : "件";
    const std::string section = ClientSettingsStore::kKeyPath;
    WriteFile(folders.UserIni(),
              "[" + section + "]\nPath_PhotoFile=" + photo + "\nPath_RecvFile=" + received + "\n");

    EXPECT_NE(RunTeskor(folders, {"127.0.0.1", "local", "1", "ann"}, "pw"), 0) << "nobody listens there";
    EXPECT_TRUE(fs::is_directory(photo));
    EXPECT_TRUE(fs::is_directory(received));
    const PythonIni user = ReadWithPython(folders.UserIni());
    ASSERT_EQ(user.error, "");
    EXPECT_EQ(user.Get(section, "path_photofile"), photo);
    EXPECT_EQ(user.Get(section, "path_recvfile"), received);
}

namespace {

// Processes whose parent is `parent`, from /proc (the parent's id is the
// fourth field of stat, after the name in parentheses).
std::vector<std::string> ChildrenOf(pid_t parent, pid_t except)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos || std::stoi(id) == except)
            continue;
        const std::string stat = ReadAll(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
            state != 'Z')
            found.push_back(stat.substr(0, close + 1));
    }
    return found;
}

} // namespace

// On an X display, with no session bus in the environment: the login dialog
// shows, a SIGTERM ends the program in order (its settings written), and
// nothing it started is left running. This process is the subreaper of the
// program's descendants, so whatever outlives the program becomes its child.
TEST(TeskorProgram, StopAtTheLoginDialogEndsInOrderAndLeavesNoProcessWithoutASessionBus)
{
    XvfbDisplay display;
    if (display.name.empty())
        GTEST_SKIP() << "no Xvfb to start (package xvfb)";
    if (::system("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "no xdotool to find the dialog (package xdotool)";
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ClientFolders folders(1);
    TempDir runtime;
    if (fs::exists(fs::path(QUILLON_DIST_FOLDER) / "Skins"))
        fs::create_directory_symlink(fs::path(QUILLON_DIST_FOLDER) / "Skins", folders.program + "Skins");
    const pid_t pid = StartTeskor(folders, {}, [&] {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DISPLAY", display.name.c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", runtime.Folder().c_str(), 1);
        // Qt's X keyboard setup reads past a string's end in libxkbcommon-x11.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":strict_string_checks=0").c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
    });
    ASSERT_GT(pid, 0);

    // The dialog is the program's first window.
    const std::string find = "DISPLAY=" + display.name + " xdotool search --onlyvisible --pid " +
                             std::to_string(pid) + " > /dev/null 2>&1";
    int status = 0;
    const bool shown =
        WaitUntil([&] { return ::system(find.c_str()) == 0 || ::waitpid(pid, &status, WNOHANG) == pid; },
                  std::chrono::seconds(120));
    ASSERT_TRUE(shown && ::system(find.c_str()) == 0) << "the login dialog did not show; status " << status;

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const bool ended =
        WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "still running after a SIGTERM at the login dialog";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(fs::exists(folders.UserIni())) << "the settings are written on the way out";

    const std::vector<std::string> left = ChildrenOf(::getpid(), display.Pid());
    EXPECT_TRUE(left.empty()) << "left running: " << ::testing::PrintToString(left);
    for (const std::string& stat : left) {
        ::kill(std::stoi(stat), SIGKILL);
        ::waitpid(std::stoi(stat), nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
