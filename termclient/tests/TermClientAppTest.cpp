#include <gtest/gtest.h>

#include "BmpButton.h"
#include "DBEdit.h"
#include "KelvaneAvManager.h"
#include "LoginClient.h"
#include "LoginPace.h"
#include "MessageBoxCloser.h"
#include "PasswordKeyring.h"
#include "ProfileFile.h"
#include "PythonIniReader.h"
#include "TermDlgLogin.h"
#include "TermMainFrame.h"
#include "TermTestSupport.h"
#include "UserManager.h"
#include "VelkronProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <cstring>
#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;

// These tests run without a keyring: no saved password can be complete.
void NoKeyring(TempDir& run)
{
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", (run / "").c_str(), 1);
    ASSERT_FALSE(CPasswordKeyring::SessionBusPresent());
}

mode_t ModeOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class TermLoop : public ::testing::Test
{
protected:
    void SetUp() override { NoKeyring(run); }
    QApplication& app = App();
    TempDir run;
    TermFolders folders{6998};
};

TEST_F(TermLoop, PassesByCommandLineSavedDataAndDialog)
{
    const std::string five[] = {"pavistra", "10.0.0.7", "board", "12", "ann", "s3cret"};
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        std::vector<int> logins;
        std::vector<int> dialogEnds;
        bool runs;
        std::vector<std::string> steps;
    } cases[] = {
        {"a command line is retried every pass and never shows the dialog",
         {five, five + 6},
         {0, 0, 1},
         {},
         true,
         {"login", "sleep 1000", "login", "sleep 1000", "login"}},
        {"four arguments are ignored: no saved data, so the dialog",
         {five, five + 5},
         {1},
         {0, 1},
         true,
         {"dialog", "sleep 1000", "dialog"}},
        {"a cancelled dialog ends the program", {"pavistra"}, {1}, {2}, false, {"dialog"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Args args(c.args);
        ScriptedApp app(folders.program, folders.config, c.logins, c.dialogEnds);
        EXPECT_EQ(app.InitInstance(args.argc(), args.argv()), c.runs);
        EXPECT_EQ(app.steps, c.steps);
        EXPECT_EQ(app.MainFrame() != nullptr, c.runs) << "the frame follows a login, never a cancel";
        if (app.MainFrame()) {
            EXPECT_FALSE(app.MainFrame()->isVisible()) << "the frame stays hidden";
        }
        for (const ScriptedApp::Attempt& a : app.attempts) {
            EXPECT_EQ(a.server, "10.0.0.7");
            EXPECT_EQ(a.conference, "board");
            EXPECT_EQ(a.confId, 12u);
            EXPECT_EQ(a.user, "ann");
            EXPECT_EQ(a.password, "s3cret") << "the password survives the wipe of argv for every pass";
        }
        if (c.args.size() == 6) {
            EXPECT_EQ(args.words[5], std::string(6, '\0')) << "the password is wiped from argv";
        }
        app.ExitInstance();
    }
}

// The longest password a login carries, 31 bytes, goes out whole; a longer
// fifth argument is never cut into one that is sent: the command line counts
// as incomplete (the program itself ends before, with a line naming the limit).
TEST_F(TermLoop, AFifthArgumentIsSentWholeUpToTheMaximumAndNeverCut)
{
    for (const std::string& password : {std::string(31, 'p'), std::string("会议室密码一二三四五x")}) {
        SCOPED_TRACE(password);
        Args args({"pavistra", "10.0.0.7", "board", "12", "ann", password});
        ScriptedApp app(folders.program, folders.config, {1});
        ASSERT_TRUE(app.InitInstance(args.argc(), args.argv()));
        ASSERT_EQ(app.attempts.size(), 1u);
        EXPECT_EQ(app.attempts[0].password, password);
    }
    Args args({"pavistra", "10.0.0.7", "board", "12", "ann", std::string(32, 'p')});
    ScriptedApp app(folders.program, folders.config, {1}, {2});
    EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));
    EXPECT_TRUE(app.attempts.empty());
    EXPECT_EQ(app.steps, std::vector<std::string>{"dialog"});
}

// A text the selected language pack cannot take is named on standard error
// as the terminal's other unsaved settings are.
TEST_F(TermLoop, APackTextItCannotWriteIsNamedOnStandardError)
{
    Args args({"pavistra", "10.0.0.7", "board", "12", "ann", "pw"});
    ScriptedApp app(folders.program, folders.config, {1});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv()));
    ASSERT_GE(app.Language().GetCurSel(), 0);
    ::testing::internal::CaptureStderr();
    // No INI value holds a line break.
    app.Language().SetKeyString("CMainFrame", "Title", "two\nlines");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "pavistra: settings not saved: cannot write " + app.Language().GetCurPath() + ": " +
                        std::strerror(EINVAL) + "\n");
    app.ExitInstance();
}

TEST_F(TermLoop, TheFirstStartWritesEveryValuePrivatelyAndMissingKeysKeepDefaults)
{
    WriteAll(folders.program + "Config.ini", "[Config]\nServerPort=7123\n");
    fs::create_directories(folders.config);
    // An older file: two values of its own, one that is no number, a wide format, a camera port.
    WriteAll(folders.UserIni(),
             "[SOFTWARE\\Brenfold\\Quillon\\TermClient\\Config]\nBitRate=512\nFrameRate=abc\n"
             "AudioFormat=513\nCOM2=/dev/ttyUSB0\n");
    ::chmod(folders.UserIni().c_str(), 0644);
    ScriptedApp app(folders.program, folders.config, {}, {2});
    Args args({"pavistra"});
    EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));

    const ClientSettings& s = app.Settings();
    EXPECT_EQ(s.Video_BitRate, 512u);
    EXPECT_EQ(s.Video_FrameRate, 25u) << "a value that is no number keeps the default";
    EXPECT_EQ(s.Audio_Format, 1u) << "the format is held in one byte";
    EXPECT_EQ(app.ServerPort(), 7123);
    EXPECT_EQ(app.LoginData().serverPort, 7123u);
    EXPECT_EQ(app.PortPaths()[1], "/dev/ttyUSB0");
    EXPECT_EQ(app.PortPaths()[0], "/dev/ttyS0");
    EXPECT_EQ(ModeOf(folders.UserIni()), 0600u);

    // Every value is there at once, by its name without prefix, defaults included.
    const ProfileFile file(folders.UserIni());
    const std::pair<const char*, const char*> expected[] = {
        {"AudioCapture", "0"},
        {"AudioPlay", "0"},
        {"AudioFormat", "1"},
        {"PlayLocal", "0"},
        {"AutoVolume", "0"},
        {"Denoise", "1"},
        {"FECType", "1"},
        {"AutoFEC", "1"},
        {"ASC", "1"},
        {"AEC", "1"},
        {"AGC", "1"},
        {"VideoCaptureDev", "0"},
        {"VideoEncoder", "0"},
        {"VideoEncodeMode", "0"},
        {"BitRate", "512"},
        {"VideoInput", "0"},
        {"VideoControlPort", "1"},
        {"EnableImgFilter", "0"},
        {"UserOverlay", "1"},
        {"CameraType", "0"},
        {"CameraBaudRate", "9600"},
        {"VideoSize", "0"},
        {"FrameRate", "25"},
        {"ColorBannerFont", "16777215"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(file.GetString(CTermClientApp::kConfigKeyPath, name, "<none>"), value) << name;
    EXPECT_EQ(file.GetString(CTermClientApp::kConfigKeyPath, "COM2", ""), "/dev/ttyUSB0") << "kept as it was";
    EXPECT_EQ(app.ReadRegDword(7, "BitRate"), 512u);
    EXPECT_EQ(app.ReadRegDword(7, "Missing"), 7u);
    app.ExitInstance();

    // A fresh folder: the file is made private from the start.
    TermFolders fresh(6998);
    ScriptedApp first(fresh.program, fresh.config, {}, {2});
    EXPECT_FALSE(first.InitInstance(args.argc(), args.argv()));
    EXPECT_EQ(ModeOf(fresh.UserIni()), 0600u);
    EXPECT_EQ(ProfileFile(fresh.UserIni()).GetString(CTermClientApp::kConfigKeyPath, "FrameRate", ""), "25");
}

// TermClient.ini saved with a byte-order mark, as editors on Windows save it:
// the start's save writes into the section the file has, and a value edited
// there by hand afterwards is the one the next start uses.
TEST_F(TermLoop, TheSaveWritesIntoTheSectionOfAFileWithAByteOrderMark)
{
    const std::string section = CTermClientApp::kConfigKeyPath;
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CRLF");
        TermFolders term(6998);
        fs::create_directories(term.config);
        WriteAll(term.UserIni(), "\xEF\xBB\xBF[" + section + "]" + eol + "BitRate=512" + eol);
        for (const uint32_t rate : {512u, 384u}) {
            SCOPED_TRACE(rate);
            ScriptedApp app(term.program, term.config, {}, {2});
            Args args({"pavistra"});
            EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));
            EXPECT_EQ(app.Settings().Video_BitRate, rate);
            app.ExitInstance();

            const PythonIni python = ReadWithPython(term.UserIni());
            ASSERT_EQ(python.error, "");
            EXPECT_EQ(python.sections.size(), 1u);
            EXPECT_EQ(python.Get(section, "bitrate"), std::to_string(rate));
            EXPECT_EQ(python.Get(section, "framerate"), "25") << "the save wrote its values";
            std::string text = ReadAll(term.UserIni());
            EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
            if (const size_t at = text.find("BitRate=512"); at != std::string::npos)
                WriteAll(term.UserIni(), text.replace(at, 11, "BitRate=384"));
        }
    }
}

// TermClient.ini with a block of zeros in it, as a crash leaves it, and also
// as a link to a file kept elsewhere: the start reads every value after the
// zeros and writes them back as they were, keeping the zeros and the link.
TEST_F(TermLoop, AStartKeepsTheValuesAfterAZeroBlockAndTheLink)
{
    const std::string before = "[SOFTWARE\\Brenfold\\Quillon\\TermClient\\Config]\nAudioCapture=0\n" +
                               std::string(16, '\0') + "\nBitRate=512\nFrameRate=10\nCOM2=/dev/ttyUSB0\n";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "TermClient.ini a link" : "TermClient.ini a file");
        TermFolders term(6998);
        fs::create_directories(term.config);
        const std::string file = link ? term.dir / "kept.ini" : term.UserIni();
        WriteAll(file, before);
        if (link)
            fs::create_symlink(file, term.UserIni());
        ScriptedApp app(term.program, term.config, {}, {2});
        Args args({"pavistra"});
        EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));
        EXPECT_EQ(app.Settings().Video_BitRate, 512u);
        EXPECT_EQ(app.Settings().Video_FrameRate, 10u);
        EXPECT_EQ(app.PortPaths()[1], "/dev/ttyUSB0");
        app.ExitInstance();

        EXPECT_EQ(fs::is_symlink(term.UserIni()), link);
        // The values missing from the file are added after the last one.
        EXPECT_EQ(ReadAll(file).substr(0, before.size()), before);
        EXPECT_EQ(ModeOf(file), 0600u);
    }
}

// Runs the real terminal dialog; `act` plays the user once it shows.
void UseDialog(CTermClientApp& app, std::function<void(pavistra::CDlgLogin&)> act)
{
    app.SetLoginDialogRunner([act](CTermClientApp& a) {
        pavistra::CDlgLogin dialog(a);
        QTimer::singleShot(0, &dialog, [&] {
            act(dialog);
            if (dialog.isVisible())
                dialog.CancelButton()->click();
        });
        const int end = dialog.DoModal();
        return dialog.LoggedIn() ? 1 : end;
    });
    app.SetSleep([](int) {});
}

TEST_F(TermLoop, SavedDataWithoutPasswordShowsTheDialogWithTheSavedName)
{
    // Ten Chinese characters: 30 bytes, more than the 29 the old reader took.
    const std::string name = "终端会议室一号二号三";
    fs::create_directories(folders.config);
    WriteAll(folders.UserIni(),
             "[SOFTWARE\\Brenfold\\Quillon\\TermClient]\nIP0=10.0.0.9\nUserName=" + name + "\nReserve=0\n");
    CTermClientApp app(folders.program, folders.config);
    bool shown = false;
    UseDialog(app, [&](pavistra::CDlgLogin& d) {
        shown = true;
        EXPECT_EQ(d.ServerBox()->currentText(), QStringLiteral("10.0.0.9"));
        EXPECT_EQ(d.UserEdit()->text().toStdString(), name);
        EXPECT_TRUE(d.PasswordEdit()->text().isEmpty());
        d.RememberBox()->setChecked(true);
        EXPECT_TRUE(d.KeyringNote()->isVisible()) << "without a keyring the dialog says nothing is kept";
    });
    Args args({"pavistra"});
    EXPECT_FALSE(app.InitInstance(args.argc(), args.argv())) << "cancelled";
    EXPECT_TRUE(shown);
    EXPECT_FALSE(app.IsConnected());
}

TEST_F(TermLoop, TheButtonLooksUpAHostNameAndStaysOpenOnFailureWithoutAMessage)
{
    // A port nobody listens on: the login fails and the dialog stays.
    CTermClientApp app(folders.program, folders.config);
    int checks = 0;
    UseDialog(app, [&](pavistra::CDlgLogin& d) {
        d.ServerBox()->setEditText(QStringLiteral("localhost"));
        d.UserEdit()->clear();
        d.LoginButton()->click();
        EXPECT_EQ(d.ServerBox()->currentText(), QStringLiteral("127.0.0.1"))
            << "the dotted form replaces the name";
        EXPECT_TRUE(d.isVisible()) << "an empty user name keeps the dialog";
        d.UserEdit()->setText(QStringLiteral("ann"));
        d.LoginButton()->click();
        EXPECT_TRUE(d.isVisible()) << "an empty password keeps the dialog";
        d.ServerBox()->setEditText(QStringLiteral("nohost.invalid"));
        d.PasswordEdit()->setText(QStringLiteral("pw"));
        d.LoginButton()->click();
        EXPECT_EQ(d.ServerBox()->currentText(), QStringLiteral("nohost.invalid"));
        EXPECT_TRUE(d.isVisible());
        ++checks;
    });
    Args args({"pavistra"});
    EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(ProfileFile(folders.UserIni()).HasKey(CTermClientApp::kKeyPath, "IP0"))
        << "nothing is saved before a login succeeds";
}

// A password longer than a login carries gets the dialog's notice, naming the
// limit, and is never sent; the dialog stays for the right one.
TEST_F(TermLoop, APasswordOverTheMaximumInTheDialogGetsANoticeAndNoLogin)
{
    ScriptedApp app(folders.program, folders.config, {1});
    MessageBoxCloser boxes;
    UseDialog(app, [&](pavistra::CDlgLogin& d) {
        d.ServerBox()->setEditText(QStringLiteral("127.0.0.1"));
        d.UserEdit()->setText(QStringLiteral("ann"));
        d.PasswordEdit()->setText(QString::fromStdString(std::string(32, 'p')));
        d.LoginButton()->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(app.attempts.empty()) << "a login was sent";
        d.PasswordEdit()->setText(QStringLiteral("会议室密码一二三四五x"));
        d.LoginButton()->click();
    });
    Args args({"pavistra"});
    EXPECT_TRUE(app.InitInstance(args.argc(), args.argv()));
    ASSERT_EQ(app.attempts.size(), 1u);
    EXPECT_EQ(app.attempts[0].password, "会议室密码一二三四五x");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("31"), std::string::npos) << boxes.texts[0];
}

TEST(TermLoginPace, ARefusedPasswordIsTriedEverMoreSlowlyAndNeverOftenEnoughForABan)
{
    // Another failure between two refusals keeps the first pause and does not
    // start the refusals' pauses over.
    CLoginPace pace;
    std::vector<int> pauses;
    for (bool refused : {true, true, false, true, true, true, true, true, true, true, true})
        pauses.push_back(pace.NextPauseMs(refused));
    EXPECT_EQ(pauses,
              (std::vector<int>{1000, 2000, 1000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 256000}));

    // An hour of refusals, each try taking no time: no 120 s ever holds the ten
    // wrong passwords after which the server, as shipped, refuses the address.
    CLoginPace refusals;
    std::vector<long> tries{0};
    while (tries.back() < 3'600'000)
        tries.push_back(tries.back() + refusals.NextPauseMs(true));
    for (size_t i = 0; i + 9 < tries.size(); ++i)
        EXPECT_GE(tries[i + 9] - tries[i], 120'000) << "tries " << i << " to " << i + 9;
}

TEST_F(TermLoop, AWrongPasswordOnTheCommandLineNeverGetsItsHostRefused)
{
    // The pauses are noted, not waited for: a minute of them passes within the
    // few real seconds of the tries, so the server's 120-s window of wrong
    // passwords holds every one of them.
    Velkron server("pw");
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    TermFolders terminal{server.tcpPort};
    CTermClientApp app(terminal.program, terminal.config);
    app.SetLoginTimeoutSeconds(5);
    app.SetLoginDialogRunner([](CTermClientApp&) {
        ADD_FAILURE() << "a command line never shows the dialog";
        return CTermClientApp::kDialogCancelled;
    });
    auto serverLog = [&] {
        std::string all;
        for (const std::string& file : server.LogFiles())
            all += ReadAll(file);
        return all;
    };
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    int tries = 0;
    int pausedMs = 0;
    bool minuteChecked = false;
    app.SetSleep([&](int ms) {
        ++tries;
        pausedMs += ms;
        if (pausedMs < 60'000 || minuteChecked)
            return;
        minuteChecked = true;
        // The server has seen the tries it counts towards its limit.
        const size_t counted = std::min<size_t>(tries, 10);
        ASSERT_TRUE(WaitUntil([&] { return count(serverLog(), "login refused, wrong password") >= counted; }))
            << serverLog();
        EXPECT_EQ(count(serverLog(), "refused for"), 0u) << serverLog();

        // Another program of the same host with the right password is let in.
        CKelvaneAvManager av;
        CUserManager users;
        CLanguageManager language;
        CLoginClient check{users, language, av};
        check.SetTimeoutSeconds(5);
        LoginParams params;
        CopyTextField(params.serverAddress, "127.0.0.1");
        params.serverPort = server.tcpPort;
        CopyTextField(params.userName, "bob");
        params.SetPassword("pw");
        params.confId = 1;
        std::string text;
        const int fd = check.Login(params, text);
        EXPECT_GE(fd, 0) << text;
        if (fd >= 0)
            ::close(fd);

        // The server's password becomes the terminal's: the terminal still tries and gets in.
        ASSERT_EQ(server.Terminate(), 0);
        WriteAll(run / "config.INI", "[Server]\nMcuNo=10000\nIPAddr=127.0.0.1\nPassword=wrong\n"
                                     "TCPPort=0\nAudioPort=0\n");
        server.UseSettings(run / "config.INI");
        ASSERT_TRUE(server.Start() && server.WaitStarted(2));
    });
    Args args({"pavistra", "127.0.0.1", "test", "1", "ann", "wrong"});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv()));
    EXPECT_TRUE(minuteChecked);
    EXPECT_TRUE(app.IsConnected());
    app.ExitInstance();
}

} // namespace
