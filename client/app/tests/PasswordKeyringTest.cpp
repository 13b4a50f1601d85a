#include <gtest/gtest.h>

#include "BmpButton.h"
#include "ClientApp.h"
#include "ClientTestSupport.h"
#include "DBEdit.h"
#include "DlgLogin.h"
#include "PasswordKeyring.h"
#include "ProfileFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace {
namespace fs = std::filesystem;

constexpr const char* kSessionMarker = "QUILLON_KEYRING_SESSION";
constexpr const char* kPassword = "Kx9-hush";

QApplication& App()
{
    static int argc = 1;
    static char name[] = "client_keyring_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool OnPath(const char* program)
{
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find(':', start);
        const std::string dir =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// One start of the client through its dialog; `act` plays the user.
bool StartWithDialog(CClientApp& app, std::function<void(CDlgLogin&)> act)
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
    char name[] = "teskor";
    char* argv[] = {name, nullptr};
    return app.InitInstance(1, argv);
}

void LogIn(CDlgLogin& d, bool remember)
{
    d.ServerBox()->setEditText(QStringLiteral("127.0.0.1"));
    d.UserEdit()->setText(QStringLiteral("fred"));
    if (d.PasswordEdit()->text().isEmpty())
        d.PasswordEdit()->setText(QString::fromLatin1(kPassword));
    d.RememberBox()->setChecked(remember);
    d.LoginButton()->click();
}

// Every file the client wrote: the password is in none of them.
void ExpectNoPasswordInFiles(const ClientFolders& f)
{
    for (const std::string& root : {f.program, f.config}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.path().extension() == ".so")
                continue;
            EXPECT_EQ(ReadAll(entry.path()).find(kPassword), std::string::npos) << entry.path();
        }
    }
}

// The keyring part runs again inside a private D-Bus session with its own
// gnome-keyring, so the user's real keyring is never touched.
TEST(PasswordKeyring, RoundTripsThroughAPrivateKeyringSession)
{
    if (std::getenv(kSessionMarker))
        GTEST_SKIP() << "already inside the private session";
    if (!OnPath("dbus-run-session") || !OnPath("gnome-keyring-daemon"))
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is missing (packages dbus, gnome-keyring)";
    TempDir home;
    fs::create_directories(home / "data");
    fs::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(kSessionMarker, "1", 1);
        ::setenv("HOME", home.Folder().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const char* script = "printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
                             "&& exec \"$0\" --gtest_filter='PasswordKeyringInside.*'";
        ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script, self.c_str(),
                 static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the tests inside the private session failed (see above)";
}

TEST(PasswordKeyringInside, RememberedAfterLoginShownNextTimeAndForgottenWhenUnticked)
{
    if (!std::getenv(kSessionMarker))
        GTEST_SKIP() << "runs only inside the private keyring session";
    App();
    Velkron server(kPassword);
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    ClientFolders folders(server.tcpPort);
    MessageBoxCloser boxes;
    CPasswordKeyring keyring;
    keyring.Clear("fred");

    {
        CClientApp app(folders.program, folders.config);
        ASSERT_TRUE(StartWithDialog(app, [](CDlgLogin& d) {
            EXPECT_FALSE(d.KeyringNote()->isVisible());
            d.PasswordEdit()->setText(QStringLiteral("wrong"));
            LogIn(d, true);
            EXPECT_FALSE(CPasswordKeyring().Lookup("fred")) << "a failed login remembers nothing";
            d.PasswordEdit()->setText(QString::fromLatin1(kPassword));
            LogIn(d, true);
        })) << ::testing::PrintToString(boxes.texts);
        app.ExitInstance();
    }
    EXPECT_EQ(keyring.Lookup("fred").value_or("<none>"), kPassword);
    ExpectNoPasswordInFiles(folders);

    {
        CClientApp app(folders.program, folders.config);
        ASSERT_TRUE(StartWithDialog(app, [](CDlgLogin& d) {
            EXPECT_EQ(d.UserEdit()->text(), QStringLiteral("fred"));
            EXPECT_TRUE(d.RememberBox()->isChecked());
            EXPECT_EQ(d.PasswordEdit()->text(), QString::fromLatin1(kPassword));
            LogIn(d, false);
        }));
        app.ExitInstance();
    }
    EXPECT_FALSE(keyring.Lookup("fred")) << "unticking forgets the password";

    CClientApp app(folders.program, folders.config);
    EXPECT_FALSE(StartWithDialog(app, [](CDlgLogin& d) {
        EXPECT_TRUE(d.PasswordEdit()->text().isEmpty());
        EXPECT_FALSE(d.RememberBox()->isChecked());
    }));
    ExpectNoPasswordInFiles(folders);
}

// A remembered password up to the longest a login carries, 31 bytes, is
// shown whole and logs in; a longer one is not used, the dialog says so in the
// pack's language, and the keyring keeps it as it was.
TEST(PasswordKeyringInside, ARememberedPasswordIsShownWholeOrNotAtAll)
{
    if (!std::getenv(kSessionMarker))
        GTEST_SKIP() << "runs only inside the private keyring session";
    App();
    const struct
    {
        std::string remembered;
        bool fits;
    } cases[] = {
        {std::string(31, 'k'), true},
        {"会议室密码一二三四五x", true},
        {std::string(32, 'k'), false},
    };
    CPasswordKeyring keyring;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remembered);
        Velkron server(c.fits ? c.remembered : std::string(31, 'k'));
        ASSERT_TRUE(server.Start() && server.WaitStarted());
        ClientFolders folders(server.tcpPort);
        {
            ProfileFile ini(folders.UserIni());
            ini.WriteString(CDlgLogin::kKeyPath, "UserName", "fred");
            ini.WriteString(CDlgLogin::kKeyPath, "Reserve", "1");
        }
        ASSERT_EQ(keyring.Store("fred", c.remembered), CPasswordKeyring::Result::Ok);
        MessageBoxCloser boxes;
        CClientApp app(folders.program, folders.config);
        std::string shown, note;
        const bool loggedIn = StartWithDialog(app, [&](CDlgLogin& d) {
            shown = d.PasswordEdit()->text().toStdString();
            note = d.KeyringNote()->isVisible() ? d.KeyringNote()->text().toStdString() : "";
            if (c.fits)
                LogIn(d, true);
        });
        EXPECT_EQ(loggedIn, c.fits) << ::testing::PrintToString(boxes.texts);
        EXPECT_EQ(shown, c.fits ? c.remembered : "");
        if (c.fits) {
            EXPECT_EQ(note, "");
        } else {
            // In the selected pack's language, with the limit in place of %d.
            std::string text = ProfileFile(app.Language().GetCurPath()).GetString("String", "61661", "");
            ASSERT_NE(text.find("%d"), std::string::npos) << text;
            EXPECT_EQ(note, text.replace(text.find("%d"), 2, "31"));
        }
        app.ExitInstance();
        EXPECT_EQ(keyring.Lookup("fred").value_or("<none>"), c.remembered) << "never cut, never dropped";
        keyring.Clear("fred");
    }
}

TEST(PasswordKeyring, WithoutAKeyringTheDialogSaysSoAndNothingIsKept)
{
    if (std::getenv(kSessionMarker))
        GTEST_SKIP() << "needs a process without a session bus";
    App();
    TempDir run;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", run.Folder().c_str(), 1);
    ASSERT_FALSE(CPasswordKeyring::SessionBusPresent());

    Velkron server(kPassword);
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    ClientFolders folders(server.tcpPort);
    MessageBoxCloser boxes;
    CClientApp app(folders.program, folders.config);
    ASSERT_TRUE(StartWithDialog(app, [](CDlgLogin& d) {
        d.RememberBox()->setChecked(true);
        EXPECT_TRUE(d.KeyringNote()->isVisible());
        EXPECT_TRUE(d.KeyringNote()->text().contains(QStringLiteral("not be remembered")));
        LogIn(d, true);
    }));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("not remembered"), std::string::npos) << boxes.texts[0];
    app.ExitInstance();
    ExpectNoPasswordInFiles(folders);
}

} // namespace
