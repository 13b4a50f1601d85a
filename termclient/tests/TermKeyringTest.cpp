#include <gtest/gtest.h>

#include "BmpButton.h"
#include "DBEdit.h"
#include "PasswordKeyring.h"
#include "ProfileFile.h"
#include "TermDlgLogin.h"
#include "TermTestSupport.h"
#include "VelkronProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <cstdio>
#include <sys/wait.h>

// The saved login through the real keyring and the real server: the tests
// run again inside a private D-Bus session with its own gnome-keyring, so the
// user's real keyring is never touched.
namespace {
namespace fs = std::filesystem;

constexpr const char* kSessionMarker = "QUILLON_TERM_KEYRING_SESSION";
constexpr const char* kPassword = "Kx9-hush";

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

TEST(TermKeyring, SavedLoginRunsInAPrivateKeyringSession)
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
        ::setenv("HOME", (home / "").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const char* script = "printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
                             "&& exec \"$0\" --gtest_filter='TermKeyringInside.*'";
        ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script, self.c_str(),
                 static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the tests inside the private session failed (see above)";
}

class TermKeyringInside : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv(kSessionMarker))
            GTEST_SKIP() << "runs only inside the private keyring session";
        keyring.Clear(CTermClientApp::kPasswordAccount);
    }
    // Saved login data as the dialog leaves it.
    void Save(const std::string& server, const std::string& user, const char* password)
    {
        fs::create_directories(folders.config);
        ProfileFile file(folders.UserIni());
        file.WriteString(CTermClientApp::kKeyPath, "IP0", server);
        file.WriteString(CTermClientApp::kKeyPath, "UserName", user);
        file.WriteString(CTermClientApp::kKeyPath, "Reserve", "1");
        if (password) {
            ASSERT_EQ(keyring.Store(CTermClientApp::kPasswordAccount, password),
                      CPasswordKeyring::Result::Ok);
        }
    }
    bool Saved() { return keyring.Lookup(CTermClientApp::kPasswordAccount).has_value(); }

    QApplication& qt = App();
    Velkron server{kPassword};
    TermFolders folders{server.tcpPort};
    CPasswordKeyring keyring{CTermClientApp::kKeyringEntry};
    std::vector<std::string> steps;
};

// The real login with the dialog and pause recorded.
void Record(CTermClientApp& app, std::vector<std::string>& steps, std::function<void()> onSleep = {})
{
    app.SetLoginDialogRunner([&steps](CTermClientApp&) {
        steps.push_back("dialog");
        return CTermClientApp::kDialogCancelled;
    });
    app.SetSleep([&steps, onSleep](int ms) {
        steps.push_back("sleep " + std::to_string(ms));
        if (onSleep)
            onSleep();
    });
    app.SetLoginTimeoutSeconds(5);
}

TEST_F(TermKeyringInside, SavedDataLogsInAndALongChineseNameIsComplete)
{
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    // Ten Chinese characters: 30 bytes, too long for the old 30-byte buffer.
    const std::string name = "终端会议室一号二号三";
    Save("127.0.0.1", name, kPassword);
    CTermClientApp app(folders.program, folders.config);
    Record(app, steps);
    Args args({"pavistra"});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv()));
    EXPECT_TRUE(steps.empty()) << "one attempt, no dialog";
    EXPECT_TRUE(app.IsConnected());
    EXPECT_EQ(app.LoginData().confId, 1u);
    EXPECT_STREQ(app.LoginData().confName, "test");
    EXPECT_STREQ(app.LoginData().userName, name.c_str()) << "the name the server holds";
    EXPECT_TRUE(Saved());
    app.ExitInstance();
}

TEST_F(TermKeyringInside, SavedDataIsCompleteOnlyWhenEveryValueFitsItsField)
{
    const struct
    {
        std::string server;
        std::string user;
        int complete;
    } cases[] = {
        {"192.168.100.200", std::string(64, 'u'), 1},
        // Cut to its 15 characters the name would lead to another host, which would get the password.
        {"meet.example.co.uk", "ann", 0},
        {"10.0.0.1", std::string(65, 'u'), 0},
        {"", "ann", 0},
        {"10.0.0.1", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server + " / " + c.user);
        Save(c.server, c.user, kPassword);
        CTermClientApp app(folders.program, folders.config);
        EXPECT_EQ(app.LoadSavedLogin(), c.complete);
        if (c.complete) {
            EXPECT_STREQ(app.LoginData().serverAddress, c.server.c_str());
            EXPECT_STREQ(app.LoginData().userName, c.user.c_str());
            EXPECT_EQ(app.LoginData().Password(), kPassword);
        }
    }
    keyring.Clear(CTermClientApp::kPasswordAccount);
    CTermClientApp app(folders.program, folders.config);
    EXPECT_EQ(app.LoadSavedLogin(), 0) << "without the password";
}

// What the process writes to its standard error while it lives.
class StderrCapture
{
public:
    StderrCapture() : m_file(::tmpfile())
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        Restore();
        std::fclose(m_file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Text()
    {
        Restore();
        std::string text;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    std::FILE* m_file;
    int m_saved = -1;
};

// A remembered password up to the longest a login carries, 31 bytes, is taken
// whole; a longer one leaves the saved data incomplete, which the terminal
// says, and the keyring keeps it as it was.
TEST_F(TermKeyringInside, ASavedPasswordOverTheMaximumIsNotUsedAndTheTerminalSaysSo)
{
    const struct
    {
        std::string password;
        int complete;
    } cases[] = {
        {std::string(31, 'p'), 1},
        {"会议室密码一二三四五x", 1},
        {std::string(32, 'p'), 0},
        {"会议室密码一二三四五六", 0}, // 33 bytes, which cut at 32 would leave 30
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        Save("127.0.0.1", "ann", c.password.c_str());
        CTermClientApp app(folders.program, folders.config);
        StderrCapture err;
        EXPECT_EQ(app.LoadSavedLogin(), c.complete);
        const std::string said = err.Text();
        if (c.complete) {
            EXPECT_EQ(app.LoginData().Password(), c.password);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(app.LoginData().Password(), "");
            EXPECT_NE(said.find("longer than 31 bytes"), std::string::npos) << said;
            EXPECT_EQ(said.find(c.password), std::string::npos) << "the password is never shown";
        }
        EXPECT_EQ(keyring.Lookup(CTermClientApp::kPasswordAccount).value_or("<none>"), c.password);
    }
}

TEST_F(TermKeyringInside, ARefusalDeletesThePasswordAndTheDialogFollows)
{
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    Save("127.0.0.1", "ann", "wrong");
    CTermClientApp app(folders.program, folders.config);
    Record(app, steps);
    Args args({"pavistra"});
    EXPECT_FALSE(app.InitInstance(args.argc(), args.argv()));
    EXPECT_EQ(steps, (std::vector<std::string>{"sleep 1000", "dialog"}));
    EXPECT_FALSE(Saved()) << "the server refused it";
    EXPECT_EQ(ProfileFile(folders.UserIni()).GetString(CTermClientApp::kKeyPath, "UserName", ""), "ann");
}

TEST_F(TermKeyringInside, AnUnreachableServerKeepsThePasswordAndTheTerminalLogsInOnceItIsBack)
{
    Save("127.0.0.1", "ann", kPassword);
    CTermClientApp app(folders.program, folders.config);
    int pauses = 0;
    Record(app, steps, [&] {
        EXPECT_TRUE(Saved()) << "no answer is no refusal";
        // The server comes back after the second failed pass.
        if (++pauses == 2) {
            ASSERT_TRUE(server.Start() && server.WaitStarted());
        }
    });
    Args args({"pavistra"});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv()));
    EXPECT_EQ(steps, (std::vector<std::string>{"sleep 1000", "sleep 1000"})) << "never the dialog";
    EXPECT_TRUE(app.IsConnected());
    EXPECT_TRUE(Saved());
    app.ExitInstance();
}

TEST_F(TermKeyringInside, TheDialogSavesTheDottedAddressTheNameAndThePassword)
{
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    fs::create_directories(folders.config);
    WriteAll(folders.UserIni(), "[SOFTWARE\\Brenfold\\Quillon\\TermClient]\nIP0=10.9.9.9\n");
    CTermClientApp app(folders.program, folders.config);
    app.SetLoginTimeoutSeconds(5);
    app.SetSleep([](int) {});
    int shown = 0;
    app.SetLoginDialogRunner([&](CTermClientApp& a) {
        pavistra::CDlgLogin dialog(a);
        QTimer::singleShot(0, &dialog, [&] {
            ++shown;
            dialog.ServerBox()->setEditText(QStringLiteral("localhost"));
            dialog.UserEdit()->setText(QStringLiteral("bob"));
            dialog.PasswordEdit()->setText(QStringLiteral("wrong"));
            dialog.RememberBox()->setChecked(true);
            dialog.LoginButton()->click();
            EXPECT_TRUE(dialog.isVisible()) << "a refused login keeps the dialog open";
            EXPECT_FALSE(Saved());
            dialog.PasswordEdit()->setText(QString::fromLatin1(kPassword));
            dialog.LoginButton()->click();
            if (dialog.isVisible())
                dialog.CancelButton()->click();
        });
        const int end = dialog.DoModal();
        return dialog.LoggedIn() ? 1 : end;
    });
    Args args({"pavistra"});
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv()));
    EXPECT_EQ(shown, 1);
    const ProfileFile file(folders.UserIni());
    EXPECT_EQ(file.GetString(CTermClientApp::kKeyPath, "IP0", ""), "127.0.0.1")
        << "the host name saved dotted";
    EXPECT_EQ(file.GetString(CTermClientApp::kKeyPath, "IP1", ""), "10.9.9.9");
    EXPECT_EQ(file.GetString(CTermClientApp::kKeyPath, "UserName", ""), "bob");
    EXPECT_EQ(file.GetString(CTermClientApp::kKeyPath, "Reserve", ""), "1");
    EXPECT_EQ(keyring.Lookup(CTermClientApp::kPasswordAccount).value_or("<none>"), kPassword);
    app.ExitInstance();
    for (const auto& entry : fs::recursive_directory_iterator(folders.dir / ""))
        if (entry.is_regular_file()) {
            EXPECT_EQ(ReadAll(entry.path()).find(kPassword), std::string::npos) << entry.path();
        }

    // The next start finds the saved data complete and logs in without the dialog.
    CTermClientApp next(folders.program, folders.config);
    next.SetLoginDialogRunner([](CTermClientApp&) {
        ADD_FAILURE() << "the dialog must not open";
        return CTermClientApp::kDialogCancelled;
    });
    Args again({"pavistra"});
    ASSERT_TRUE(next.InitInstance(again.argc(), again.argv()));
    EXPECT_STREQ(next.LoginData().serverAddress, "127.0.0.1");
    next.ExitInstance();
}

} // namespace
