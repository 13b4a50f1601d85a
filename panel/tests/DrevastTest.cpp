// The panel as a user runs it, with the real server in a program folder of
// their own: the server copy has a name of its own so that the panel never
// takes another test's server for its own.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Fakes.h"
#include "FileOwner.h"
#include "FreePort.h"
#include "LanguageManager.h"
#include "LeftRunning.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "OtherUser.h"
#include "ProcessScan.h"
#include "ProcessWatcher.h"
#include "ProfileFile.h"
#include "PythonIniReader.h"
#include "SettingsLocks.h"
#include "UserManager.h"
#include "VelkronProcess.h"
#include "WaitUntil.h"
#include "XvfbDisplay.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char* kServer = "velkronwd";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the server on `port` takes a login with `password`.
bool LogIn(uint16_t port, const std::string& password)
{
    CallLog calls;
    CUserManager users;
    CLanguageManager language;
    FakeAv av{calls};
    CLoginClient login{users, language, av};
    LoginParams params;
    CopyTextField(params.serverAddress, "127.0.0.1");
    params.serverPort = port;
    CopyTextField(params.userName, "watcher");
    params.SetPassword(password);
    params.confId = 1;
    login.SetTimeoutSeconds(2);
    std::string text;
    const int socket = login.Login(params, text);
    if (socket >= 0)
        ::close(socket);
    return socket >= 0;
}

// The panel of `folder` on an X display of its own, used as an operator
// uses it: its window found, clicked and typed into with xdotool.
class PanelOnScreen
{
public:
    // Why these tests cannot run here; empty when they can.
    static std::string Missing(const XvfbDisplay& display)
    {
        if (display.name.empty())
            return "no Xvfb to start (package xvfb)";
        if (std::system("command -v xdotool > /dev/null") != 0)
            return "no xdotool to drive the window (package xdotool)";
        return {};
    }

    // Starts the folder's drevast, as the other user when `asOtherUser`.
    PanelOnScreen(const XvfbDisplay& display, const fs::path& folder, bool asOtherUser)
        : m_display(display.name), m_output(folder / "panel.out")
    {
        const std::string program = (folder / "drevast").string(), dir = folder.string(),
                          output = m_output.string();
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Qt's X keyboard set-up reads past a string's end in libxkbcommon-x11.
        const std::string asanOptions =
            std::string(asan ? asan : "") + ":strict_string_checks=0:detect_leaks=0";
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            if (asOtherUser)
                other_user::Become();
            setenv("DISPLAY", m_display.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            execl(program.c_str(), program.c_str(), nullptr);
            _exit(127);
        }
    }
    ~PanelOnScreen()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    PanelOnScreen(const PanelOnScreen&) = delete;
    PanelOnScreen& operator=(const PanelOnScreen&) = delete;

    // True once the panel's window shows, within `limit`.
    bool WaitWindow(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return WaitUntil(
            [&] {
                for (const std::string& w : Windows())
                    if (Xdo("getwindowgeometry --shell " + w).find("WIDTH=400\nHEIGHT=430") !=
                        std::string::npos)
                        m_window = w;
                return !m_window.empty();
            },
            limit);
    }
    // Types `password` into the password box, in place of what it holds, and presses Set.
    void Set(const std::string& password)
    {
        Xdo("windowfocus --sync " + m_window);
        Xdo("mousemove --window " + m_window + " 273 135 click 1");
        Xdo("key ctrl+a");
        Xdo("type --delay 20 '" + password + "'");
        Xdo("mousemove --window " + m_window + " 328 175 click 1");
    }
    // The next window the panel opens (a message or a question) within
    // `limit`; empty when none opens.
    std::string WaitDialog(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::string dialog;
        WaitUntil(
            [&] {
                for (const std::string& w : Windows())
                    if (w != m_window)
                        dialog = w;
                return !dialog.empty();
            },
            limit);
        return dialog;
    }
    // Answers a message or a question with Escape: Cancel.
    void Dismiss(const std::string& dialog)
    {
        Xdo("windowfocus --sync " + dialog);
        Xdo("key Escape");
    }
    // Its exit code after SIGTERM, or -1 when it does not end.
    int Stop()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }))
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Output() const { return ReadFile(m_output); }

private:
    std::vector<std::string> Windows() const
    {
        std::istringstream ids(Xdo("search --onlyvisible --pid " + std::to_string(m_pid) + " ."));
        std::vector<std::string> windows;
        for (std::string id; ids >> id;)
            windows.push_back(id);
        return windows;
    }
    std::string Xdo(const std::string& args) const
    {
        const std::string command = "DISPLAY=" + m_display + " xdotool " + args + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }

    std::string m_display;
    fs::path m_output;
    pid_t m_pid = -1;
    std::string m_window;
};

struct ProgramFolder
{
    fs::path dir;
    uint16_t tcpPort = FreePort(SOCK_STREAM);
    uint16_t udpPort = FreePort(SOCK_DGRAM);
    std::vector<pid_t> panels;

    ProgramFolder()
    {
        char tmpl[] = "/tmp/drevast-program-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::copy_file(DREVAST_PROGRAM, dir / "drevast");
        fs::copy_file(VELKRON_PROGRAM, dir / kServer);
        fs::create_directory(dir / "log");
        // As an editor on Windows saves it: a byte-order mark and CRLF.
        std::ofstream(dir / "config.INI", std::ios::binary)
            << "\xEF\xBB\xBF[Server]\r\nMcuNo=10000\r\nPassword=pw\r\nTCPPort=" << tcpPort
            << "\r\nAudioPort=" << udpPort
            << "\r\n\r\n[ProcessServer]\r\ncount=1\r\nshow=1\r\nitem0=" << kServer << "\r\n";
    }
    ~ProgramFolder()
    {
        for (pid_t pid : panels) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // A server the panel left behind would be this folder's own copy.
        if (const pid_t server = Server(); server > 0)
            kill(server, SIGKILL);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Starts the folder's panel, as the other user when `asOtherUser` (the
    // folder is then that user's).
    pid_t StartPanel(const std::string& out, bool asOtherUser = false)
    {
        const std::string program = (dir / "drevast").string(), folder = dir.string(),
                          output = (dir / out).string();
        if (asOtherUser) {
            std::error_code ec;
            chown(folder.c_str(), other_user::kUid, other_user::kGid);
            for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
                chown(entry.path().c_str(), other_user::kUid, other_user::kGid);
        }
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            if (asOtherUser)
                other_user::Become();
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(program.c_str(), program.c_str(), nullptr);
            _exit(127);
        }
        panels.push_back(pid);
        return pid;
    }
    int WaitPanel(pid_t pid, std::chrono::milliseconds limit)
    {
        int status = 0;
        if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit))
            return -1;
        std::erase(panels, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The running server of this folder, 0 when there is none.
    pid_t Server() const
    {
        for (const RunningProcessInfo& p : ScanProcesses()) {
            std::error_code ec;
            if (p.name == kServer &&
                fs::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec) == dir / kServer)
                return static_cast<pid_t>(p.pid);
        }
        return 0;
    }
    bool LogIn() const { return ::LogIn(tcpPort, "pw"); }
    std::string ServerLog() const
    {
        std::string all;
        for (const auto& entry : fs::directory_iterator(dir / "log"))
            all += ReadFile(entry.path());
        return all;
    }
};
} // namespace

TEST(DrevastTest, KeepsTheServerRunningAndEndsItInOrder)
{
    ProgramFolder folder;
    const pid_t panel = folder.StartPanel("panel.out");

    // The first pass, five seconds after the start, starts the server.
    pid_t server = 0;
    ASSERT_TRUE(WaitUntil([&] { return (server = folder.Server()) > 0; }, 15s))
        << ReadFile(folder.dir / "panel.out");
    ASSERT_TRUE(WaitUntil([&] { return folder.LogIn(); }, 10s));
    // The address the panel wrote at its start went into the file's [Server].
    const PythonIni config = ReadWithPython((folder.dir / "config.INI").string());
    EXPECT_EQ(config.error, "");
    EXPECT_EQ(config.sections.size(), 2u);

    // A second panel says so and ends; the first keeps running.
    const pid_t second = folder.StartPanel("second.out");
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFile(folder.dir / "second.out").find("The program has been started!") != std::string::npos;
    }));
    kill(second, SIGTERM);
    EXPECT_NE(folder.WaitPanel(second, 10s), -1);
    EXPECT_EQ(folder.WaitPanel(panel, 100ms), -1);

    // Killed outright: back and taking logins within one pass plus its start.
    kill(server, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        WaitUntil([&] { return folder.Server() > 0 && folder.Server() != server && folder.LogIn(); }, 15s));
    const auto back =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    std::printf("server taking logins again %lld ms after SIGKILL\n", static_cast<long long>(back.count()));
    EXPECT_LT(back.count(), 7000);
    server = folder.Server();

    // SIGTERM ends the panel as closing its window does: the server stops in order first.
    kill(panel, SIGTERM);
    EXPECT_EQ(folder.WaitPanel(panel, 15s), 0);
    EXPECT_EQ(folder.Server(), 0);
    EXPECT_NE(folder.ServerLog().find("MCU Server Exit."), std::string::npos) << folder.ServerLog();
}

// Another user's panel on the same machine is not this user's instance: each
// user's panel starts and keeps its own server.
TEST(DrevastTest, AnotherUsersPanelLeavesThisUsersOwnToStart)
{
    if (!other_user::Available())
        GTEST_SKIP() << "no second user to switch to: the tests do not run as root";
    ProgramFolder mine;
    const pid_t first = mine.StartPanel("panel.out");
    ASSERT_TRUE(WaitUntil([&] { return mine.Server() > 0; }, 15s)) << ReadFile(mine.dir / "panel.out");

    ProgramFolder theirs;
    const pid_t other = theirs.StartPanel("panel.out", true);
    ASSERT_TRUE(WaitUntil([&] { return theirs.Server() > 0 && theirs.LogIn(); }, 15s))
        << ReadFile(theirs.dir / "panel.out");
    EXPECT_EQ(ReadFile(theirs.dir / "panel.out").find("The program has been started!"), std::string::npos);
    EXPECT_EQ(theirs.WaitPanel(other, 100ms), -1) << "it stays";
    EXPECT_EQ(mine.WaitPanel(first, 100ms), -1);

    for (auto [folder, panel] : {std::pair{&mine, first}, std::pair{&theirs, other}}) {
        kill(panel, SIGTERM);
        EXPECT_EQ(folder->WaitPanel(panel, 15s), 0);
        EXPECT_EQ(folder->Server(), 0);
    }
}

TEST(DrevastTest, EndsOnlyWhatItStartedForAnEntryAndLeavesTheSameProgramWithOtherArguments)
{
    // A copy of sleep outside the panel's folder, one of them started by hand
    // before the panel with other arguments than the entry's.
    ProgramFolder folder;
    fs::create_directory(folder.dir / "other");
    const fs::path sleep = folder.dir / "other" / "mysleep";
    fs::copy_file(fs::canonical("/bin/sleep"), sleep);
    std::ofstream(folder.dir / "config.INI", std::ios::binary)
        << "[ProcessServer]\ncount=1\nshow=1\nitem0=" << sleep.string() << " 1000\n";
    const pid_t byHand = fork();
    if (byHand == 0) {
        execl(sleep.c_str(), sleep.c_str(), "300", nullptr);
        _exit(127);
    }
    ASSERT_GT(byHand, 0);
    auto commandLineOf = [](uint32_t pid) { return ReadFile("/proc/" + std::to_string(pid) + "/cmdline"); };
    const std::string handLine = sleep.string() + '\0' + "300" + '\0';
    ASSERT_TRUE(WaitUntil([&] { return commandLineOf(byHand) == handLine; }));

    const pid_t panel = folder.StartPanel("panel.out");
    const std::string ownLine = sleep.string() + '\0' + "1000" + '\0';
    pid_t own = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const RunningProcessInfo& p : ScanProcesses())
                if (p.path == sleep.string() && commandLineOf(p.pid) == ownLine)
                    own = static_cast<pid_t>(p.pid);
            return own > 0;
        },
        15s))
        << "the first pass starts the entry beside the one started by hand";

    kill(panel, SIGTERM);
    EXPECT_EQ(folder.WaitPanel(panel, 15s), 0);
    int status = 0;
    EXPECT_EQ(waitpid(byHand, &status, WNOHANG), 0) << "the panel ended it (wait status " << status << ")";
    if (own > 0) {
        EXPECT_NE(commandLineOf(own), ownLine);
    }
    kill(byHand, SIGKILL);
    waitpid(byHand, nullptr, 0);
}

TEST(DrevastTest, RebootServerRestartsTheRealServer)
{
    ProgramFolder folder;
    CProcessWatcher watcher(folder.dir.string() + "/", Clock::System(), kServer);
    watcher.LoadProcessList();
    watcher.WatchPass();
    pid_t server = 0;
    ASSERT_TRUE(WaitUntil([&] { return (server = folder.Server()) > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return folder.LogIn(); }, 10s));
    watcher.WatchPass();
    ASSERT_TRUE(watcher.Entries()[0].running);

    watcher.OnRebootServer();
    EXPECT_EQ(folder.Server(), 0) << "ended before the reboot returns";
    watcher.WatchPass();
    ASSERT_TRUE(WaitUntil([&] { return folder.Server() > 0 && folder.LogIn(); }, 10s));
    EXPECT_NE(folder.Server(), server);
    watcher.KillWatchedProcesses();
    EXPECT_EQ(folder.Server(), 0);
}

TEST(DrevastTest, WithoutASessionBusItStartsNoneAndLeavesNothingRunning)
{
    ProgramFolder folder;
    const std::string dir = folder.dir.string(), output = (folder.dir / "panel.out").string();
    const LeftRunning left = RunWithoutSessionBus({dir + "/drevast"}, [&] {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
    });
    if (!left.skipped.empty())
        GTEST_SKIP() << left.skipped;
    EXPECT_TRUE(left.windowShown) << ReadFile(output);
    EXPECT_TRUE(left.ended) << "still running after SIGTERM";
    EXPECT_TRUE(left.processes.empty()) << "left running: " << ::testing::PrintToString(left.processes);
}

// Root's panel in the folder of a server that runs as its own user, whose
// config.INI is that user's alone (mode 0600): the panel's writes, the
// address at its start and the password with Set, leave the file theirs, and
// the server, started as that user, takes logins with the new password.
TEST(DrevastTest, RunByRootItLeavesTheServerUsersFileTheirsAndTheServerStarts)
{
    if (!other_user::Available())
        GTEST_SKIP() << "no second user to give the file to: the tests do not run as root";
    XvfbDisplay display;
    if (const std::string missing = PanelOnScreen::Missing(display); !missing.empty())
        GTEST_SKIP() << missing;
    Velkron server("pw");
    const fs::path config = server.Folder() / "config.INI";
    std::ofstream(config, std::ios::binary | std::ios::app) << "[ProcessServer]\ncount=0\n";
    fs::copy_file(DREVAST_PROGRAM, server.Folder() / "drevast");
    for (const fs::path& path : {config, server.Folder() / "log"})
        ASSERT_EQ(chown(path.c_str(), other_user::kUid, other_user::kGid), 0);
    ASSERT_EQ(chmod(config.c_str(), 0600), 0);
    server.RunAs(other_user::kUid, other_user::kGid);
    const Owner theirs{other_user::kUid, other_user::kGid, 0600};

    PanelOnScreen panel(display, server.Folder(), false);
    ASSERT_TRUE(panel.WaitWindow()) << panel.Output();
    EXPECT_EQ(OwnerOf(config), theirs) << "after the address written at start";
    panel.Set("n3w-secret");
    const std::string question = panel.WaitDialog();
    ASSERT_FALSE(question.empty()) << panel.Output();
    panel.Dismiss(question);
    EXPECT_EQ(ProfileFile(config.string()).GetString("Server", "Password", ""), "n3w-secret");
    EXPECT_EQ(OwnerOf(config), theirs) << "after Set";
    EXPECT_EQ(panel.Stop(), 0);

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    EXPECT_TRUE(LogIn(server.tcpPort, "n3w-secret"));
}

// The panel of the user that owns config.INI, in a folder that user may not
// write: Set cannot replace the file, and says so instead of nothing; the
// file stays as it was, byte for byte.
TEST(DrevastTest, SetInAFolderThePanelMayNotWriteSaysSoAndLeavesTheFile)
{
    if (!other_user::Available())
        GTEST_SKIP() << "no second user to run the panel as: the tests do not run as root";
    XvfbDisplay display;
    if (const std::string missing = PanelOnScreen::Missing(display); !missing.empty())
        GTEST_SKIP() << missing;
    char tmpl[] = "/tmp/drevast-readonly-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    fs::copy_file(DREVAST_PROGRAM, dir / "drevast");
    const fs::path config = dir / "config.INI";
    const std::string before = "[Server]\nIPAddr=127.0.0.1\nPassword=pw\n\n[ProcessServer]\ncount=0\n";
    std::ofstream(config, std::ios::binary) << before;
    ASSERT_EQ(chown(config.c_str(), other_user::kUid, other_user::kGid), 0);
    ASSERT_EQ(chmod(config.c_str(), 0600), 0);
    {
        PanelOnScreen panel(display, dir, true);
        ASSERT_TRUE(panel.WaitWindow()) << panel.Output();
        panel.Set("n3w-secret");
        const std::string message = panel.WaitDialog();
        EXPECT_FALSE(message.empty()) << "no message";
        EXPECT_NE(
            panel.Output().find(config.string() + ": cannot write [Server] Password: Permission denied"),
            std::string::npos)
            << panel.Output();
        if (!message.empty())
            panel.Dismiss(message);
        EXPECT_EQ(panel.Stop(), 0);
    }
    EXPECT_EQ(ReadFile(config), before);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Root's panel in a program folder that another, unprivileged user may read,
// velkron's config.INI root's alone (mode 0600): that user holds an flock on
// the folder and on every file there it can open. The panel's window shows
// all the same (its start writes the address), and Set ends in a few
// seconds, the password written.
TEST(DrevastTest, RunByRootItShowsItsWindowAndSetsWhileAnotherUserHoldsEveryLockItCan)
{
    if (!other_user::Available())
        GTEST_SKIP() << "no second user to hold the locks: the tests do not run as root";
    XvfbDisplay display;
    if (const std::string missing = PanelOnScreen::Missing(display); !missing.empty())
        GTEST_SKIP() << missing;
    char tmpl[] = "/tmp/drevast-locked-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    fs::copy_file(DREVAST_PROGRAM, dir / "drevast");
    fs::copy_file(VELKRON_PROGRAM, dir / kServer);
    fs::create_directory(dir / "log");
    const fs::path config = dir / "config.INI";
    std::ofstream(config, std::ios::binary)
        << "[Server]\nIPAddr=127.0.0.1\nPassword=pw\n\n[ProcessServer]\ncount=0\n";
    ASSERT_EQ(chmod(config.c_str(), 0600), 0);
    struct Holder
    {
        pid_t pid;
        ~Holder()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } holder{HoldEveryLockAsOtherUser(dir.string())};
    ASSERT_GT(holder.pid, 0);
    {
        PanelOnScreen panel(display, dir, false);
        ASSERT_TRUE(panel.WaitWindow(15s)) << panel.Output();
        const auto set = std::chrono::steady_clock::now();
        panel.Set("n3w-secret");
        const std::string dialog = panel.WaitDialog(8s);
        EXPECT_LT(std::chrono::steady_clock::now() - set, 8s);
        EXPECT_FALSE(dialog.empty()) << "Set did not end: " << panel.Output();
        if (!dialog.empty())
            panel.Dismiss(dialog);
        EXPECT_EQ(ProfileFile(config.string()).GetString("Server", "Password", ""), "n3w-secret");
        EXPECT_EQ(OwnerOf(config.string()), (Owner{0, 0, 0600}));
        EXPECT_EQ(panel.Stop(), 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
