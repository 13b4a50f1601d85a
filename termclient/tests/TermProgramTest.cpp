#include <gtest/gtest.h>

#include "ChildExit.h"
#include "ClientChildEnvironment.h"
#include "IAvManager.h"
#include "LanguageManager.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "OtherUser.h"
#include "PasswordFdSupport.h"
#include "ProbeProcess.h"
#include "ProcessChecker.h"
#include "ProcessScan.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "SilentServer.h"
#include "TempDir.h"
#include "TextCount.h"
#include "UserManager.h"
#include "VelkronProcess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The built program: its instance rule beside stand-ins named "pavistra"
// (copies of the process probe), and a login from its command line to the
// real server.
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Starts `program` with `args`, a settings folder of its own and no session
// bus, so no keyring is asked; `inChild` prepares the child before the program
// runs. Its pid.
pid_t StartTerminal(const std::string& configHome, const std::string& program = PAVISTRA_PROGRAM,
                    std::vector<std::string> args = {}, const std::function<void()>& inChild = {})
{
    args.insert(args.begin(), "pavistra");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        UseClientChildEnvironment(configHome);
        if (inChild)
            inChild();
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

TEST(TermInstance, AThirdInstanceEndsAtOnceASecondRuns)
{
    if (CProcessChecker::CountRunning("pavistra") > 0)
        GTEST_SKIP() << "a terminal already runs on this machine and would be counted";
    ProbeFolder probes;
    TempDir config;
    const pid_t first = probes.Start("pavistra");
    ASSERT_TRUE(WaitExec(first, "pavistra"));

    // Beside one running terminal a second one starts and waits at its dialog.
    const pid_t second = StartTerminal(config / "");
    ASSERT_GT(second, 0);
    probes.Adopt(second);
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(config / "TermClient.ini"); }))
        << "the second instance got as far as its settings";
    EXPECT_EQ(WaitExit(second, 1s), -1) << "it keeps running";
    ::kill(second, SIGTERM);
    EXPECT_EQ(WaitExit(second, 20s), 0) << "a stop signal ends it in order";

    // Beside two, a third start ends at once without touching its settings,
    // and says why: a supervisor must not take it for a run that ended well.
    std::filesystem::remove(config / "TermClient.ini");
    const pid_t other = probes.Start("pavistra", {"--second"});
    ASSERT_TRUE(WaitExec(other, "pavistra"));
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t third =
        StartTerminal(config / "", PAVISTRA_PROGRAM, {}, [&] { ::dup2(err[1], STDERR_FILENO); });
    ASSERT_GT(third, 0);
    probes.Adopt(third);
    ::close(err[1]);
    EXPECT_EQ(WaitExit(third, 20s), 3);
    EXPECT_EQ(DrainPipe(err[0]),
              "pavistra: two terminals of this user already run here; a third does not start\n");
    ::close(err[0]);
    EXPECT_FALSE(std::filesystem::exists(config / "TermClient.ini"));
}

// Descriptor 9 is one the program would open itself; given none of its own,
// the program ends before it opens anything, with a line naming it, and no
// login is tried.
TEST(TermProgram, APasswordDescriptorWithoutAPasswordEndsItBeforeAnythingElse)
{
    for (NoPasswordFd kind : {NoPasswordFd::NotOpen, NoPasswordFd::WriteOnly, NoPasswordFd::EmptyPipe}) {
        SCOPED_TRACE(Describe(kind));
        ListeningPort server;
        TempDir programDir;
        ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, server.port);
        TempDir config;
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        const pid_t pid = StartTerminal(config / "", program.folder + "pavistra",
                                        {"--password-fd", "9", "127.0.0.1", "test", "1", "ann"}, [&] {
                                            ::dup2(err[1], STDERR_FILENO);
                                            MakeNoPasswordFd(kind, 9);
                                        });
        ASSERT_GT(pid, 0);
        ::close(err[1]);
        const int code = WaitExitOrEnd(pid, 60s);
        EXPECT_NE(code, -1) << "still running";
        EXPECT_NE(code, 0);
        const std::string said = DrainPipe(err[0]);
        ::close(err[0]);
        EXPECT_NE(said.find("--password-fd 9"), std::string::npos) << said;
        EXPECT_FALSE(server.Reached()) << "a login was tried";
        EXPECT_FALSE(fs::exists(config / "TermClient.ini")) << "the program got as far as its settings";
    }
}

// A pipe that is never written keeps the program waiting; a stop signal ends it there.
TEST(TermProgram, AStopSignalEndsTheWaitForThePassword)
{
    ListeningPort server;
    TempDir programDir;
    ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, server.port);
    TempDir config;
    int password[2];
    ASSERT_EQ(::pipe(password), 0);
    const pid_t pid = StartTerminal(config / "", program.folder + "pavistra",
                                    {"--password-fd", "3", "127.0.0.1", "test", "1", "ann"}, [&] {
                                        ::dup2(password[0], 3);
                                        ::close(password[1]);
                                    });
    ASSERT_GT(pid, 0);
    ::close(password[0]);
    const bool waits = WaitUntil([&] { return WaitsInRead(pid, 3); });
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const int code = WaitExitOrEnd(pid, 2s);
    EXPECT_NE(code, -1) << "still running 2 s after SIGTERM";
    EXPECT_TRUE(waits) << "it never read its password";
    EXPECT_FALSE(server.Reached());
    ::close(password[1]);
}

// The program takes the longest password a login carries, 31 bytes, whole as
// its fifth argument and from its descriptor, and logs in with it. A longer
// one, or one with a NUL byte, ends it before anything else with a line naming
// the fault and exit code 2: no login reaches the server, so the host counts
// no wrong password.
TEST(TermProgram, PasswordsAtTheMaximumLogInLongerOnesEndItWithoutALogin)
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
        {"descriptor, Chinese", chinese31, chinese31, true, nullptr},
        {"fifth argument, one byte over", ascii31, ascii31 + "k", false, "longer than 31 bytes"},
        {"descriptor, 33 bytes", chinese31, "会议室密码一二三四五六", true, "longer than 31 bytes"},
        {"descriptor, a NUL byte", "Pw88", std::string("Pw88\0junk", 9), true, "a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Velkron server(c.server);
        ASSERT_TRUE(server.Start() && server.WaitStarted()) << server.Console();
        TempDir programDir;
        ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, server.tcpPort);
        TempDir config;
        int err[2], handed[2];
        ASSERT_EQ(::pipe(err), 0);
        ASSERT_EQ(::pipe(handed), 0);
        std::vector<std::string> args = {"127.0.0.1", "test", "1", "ann"};
        if (c.fromDescriptor)
            args.insert(args.begin(), {"--password-fd", std::to_string(handed[0])});
        else
            args.push_back(c.password);
        const pid_t pid = StartTerminal(config / "", program.folder + "pavistra", args, [&] {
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
            EXPECT_TRUE(WaitUntil([&] { return Count(server.Console(), "Login succesed!") == 1; }, 120s))
                << server.Console();
            ::kill(pid, SIGTERM);
            EXPECT_EQ(WaitExitOrEnd(pid, 60s), 0);
        } else {
            EXPECT_EQ(WaitExitOrEnd(pid, 60s), 2);
            const std::string said = DrainPipe(err[0]);
            EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
            EXPECT_EQ(said.find(c.password), std::string::npos) << "the password is never shown";
            EXPECT_EQ(Count(server.Console(), "Login succesed!"), 0u) << server.Console();
        }
        ::close(err[0]);
        EXPECT_EQ(Count(server.Console(), "wrong password"), 0u) << server.Console();
    }
}

// A second participant's view: the names of those present when it logs in.
class NoMedia final : public IAvManager
{
public:
    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 1; }
    int AddSource(uint32_t) override { return 1; }
    int DelSource(uint32_t) override { return 1; }
    int StartSend(int, int, const char*, uint16_t) override { return 1; }
    void StopSend() override {}
    void SetVideoWidth(int, int) override {}
};

std::vector<std::string> NamesPresent(uint16_t port)
{
    CUserManager users;
    CLanguageManager language;
    NoMedia av;
    CLoginClient client(users, language, av);
    client.SetTimeoutSeconds(5);
    LoginParams params;
    CopyTextField(params.serverAddress, "127.0.0.1");
    params.serverPort = port;
    CopyTextField(params.userName, "observer");
    params.SetPassword("pw");
    params.confId = 1;
    std::string text;
    const int socket = client.Login(params, text);
    if (socket < 0)
        return {};
    ::close(socket);
    std::vector<std::string> names;
    UserEntry entry;
    for (int i = 0; users.GetUserAt(i, entry); ++i)
        names.push_back(entry.name);
    return names;
}

// Whether another participant finds `name` in the conference within 30 s.
bool WaitPresent(uint16_t port, const std::string& name)
{
    return WaitUntil(
        [&] {
            std::this_thread::sleep_for(200ms);
            const std::vector<std::string> names = NamesPresent(port);
            return std::find(names.begin(), names.end(), name) != names.end();
        },
        30s);
}

std::string CommandLineOf(pid_t pid)
{
    return ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
}

TEST(TermProgram, ACommandLineLogsInAndAStopSignalEndsIt)
{
    if (CProcessChecker::CountRunning("pavistra") > 0)
        GTEST_SKIP() << "a terminal already runs on this machine and would be counted";
    Velkron server("pw");
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    TempDir programDir;
    ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, server.tcpPort);
    TempDir config;
    ProbeFolder guard;
    const pid_t pid =
        StartTerminal(config / "", program.folder + "pavistra", {"127.0.0.1", "test", "1", "ann", "pw"});
    ASSERT_GT(pid, 0);
    guard.Adopt(pid);

    EXPECT_TRUE(WaitPresent(server.tcpPort, "ann")) << server.Console();
    const std::string cmdline = CommandLineOf(pid);
    EXPECT_NE(cmdline.find("ann"), std::string::npos);
    EXPECT_EQ(cmdline.find("pw"), std::string::npos) << "the password is wiped from the command line";
    EXPECT_EQ(WaitExit(pid, 1s), -1) << "it stays logged in";

    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 20s), 0) << "a stop signal ends it in order";
    struct stat st
    {
    };
    ASSERT_EQ(::stat((config / "TermClient.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::vector<std::string> after = NamesPresent(server.tcpPort);
    EXPECT_EQ(std::find(after.begin(), after.end(), "ann"), after.end())
        << "the terminal has left the conference";
}

// Terminals of another user on the same machine are not this user's
// instances: beside two of them a terminal logs in and stays. The terminal
// runs as the other user and the two beside it as this one, so whatever else
// of this user's runs on the machine counts for neither.
TEST(TermProgram, AnotherUsersTwoTerminalsLeaveRoomForThisUsersOwn)
{
    if (!other_user::Available())
        GTEST_SKIP() << "no second user to switch to: the tests do not run as root";
    ProbeFolder others;
    for (const char* which : {"--first", "--second"})
        ASSERT_TRUE(WaitExec(others.Start("pavistra", {which}), "pavistra"));
    Velkron server("pw");
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    TempDir programDir;
    ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, server.tcpPort,
                          ProgramFolder::RunBy::OtherUser);
    TempDir config;
    // The other user reaches the program and writes its settings.
    fs::permissions(programDir / "", fs::perms::owner_all | fs::perms::others_exec);
    ASSERT_EQ(::chown((config / "").c_str(), other_user::kUid, other_user::kGid), 0);

    const pid_t pid = StartTerminal(config / "", program.folder + "pavistra",
                                    {"127.0.0.1", "test", "1", "ann", "pw"}, other_user::Become);
    ASSERT_GT(pid, 0);
    others.Adopt(pid);
    EXPECT_TRUE(WaitPresent(server.tcpPort, "ann")) << server.Console();
    EXPECT_EQ(WaitExit(pid, 1s), -1) << "it stays logged in";
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 20s), 0) << "a stop signal ends it in order";
}

// The other terminals of this program folder: a restarted one runs in a
// session of its own and is no child of the test.
std::vector<pid_t> TerminalsOf(const std::string& program, pid_t except)
{
    std::vector<pid_t> found;
    for (const RunningProcessInfo& p : ScanProcesses()) {
        const pid_t pid = pid_t(p.pid);
        std::error_code ec;
        if (p.name == "pavistra" && pid != except &&
            fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() == program)
            found.push_back(pid);
    }
    return found;
}

TEST(TermProgram, ALostServerRestartsTheTerminalWhichLogsInOnceTheServerIsBack)
{
    if (CProcessChecker::CountRunning("pavistra") > 0)
        GTEST_SKIP() << "a terminal already runs on this machine and would be counted";
    Velkron server("pw");
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    TempDir programDir;
    ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, server.tcpPort);
    TempDir config;
    ProbeFolder guard;
    const pid_t first =
        StartTerminal(config / "", program.folder + "pavistra", {"127.0.0.1", "test", "1", "ann", "pw"});
    ASSERT_GT(first, 0);
    guard.Adopt(first);
    ASSERT_TRUE(WaitPresent(server.tcpPort, "ann"));

    // The server is lost (not ended, which would end the conference): the
    // terminal starts its successor and ends.
    ::kill(server.Pid(), SIGKILL);
    ASSERT_EQ(server.WaitExit(10s), 128 + SIGKILL);
    EXPECT_EQ(WaitExit(first, 30s), 0);
    std::vector<pid_t> next;
    ASSERT_TRUE(
        WaitUntil([&] { return !(next = TerminalsOf(program.folder + "pavistra", first)).empty(); }, 20s))
        << "one successor";
    ASSERT_EQ(next.size(), 1u);
    const pid_t second = next[0];
    const std::string cmdline = CommandLineOf(second);
    EXPECT_NE(cmdline.find("--password-fd"), std::string::npos);
    EXPECT_EQ(cmdline.find("pw"), std::string::npos) << "the password reaches it on a descriptor";

    // It keeps trying its command line and logs in once the server is back.
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(ProcessBaseName(second).empty()) << "no server yet: it waits and retries";
    ASSERT_TRUE(server.Start() && server.WaitStarted(2));
    EXPECT_TRUE(WaitPresent(server.tcpPort, "ann")) << "logged in again with the password it was handed";

    ::kill(second, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return ProcessBaseName(second).empty(); }, 20s));
    if (!ProcessBaseName(second).empty())
        ::kill(second, SIGKILL);
}

// The names of the terminal's 24 settings that `path` lacks.
std::vector<std::string> MissingSettings(const std::string& path)
{
    static const char* const kNames[] = {
        "AudioCapture",
        "AudioPlay",
        "AudioFormat",
        "PlayLocal",
        "AutoVolume",
        "Denoise",
        "FECType",
        "AutoFEC",
        "ASC",
        "AEC",
        "AGC",
        "VideoCaptureDev",
        "VideoEncoder",
        "VideoEncodeMode",
        "BitRate",
        "VideoInput",
        "VideoControlPort",
        "EnableImgFilter",
        "UserOverlay",
        "CameraType",
        "CameraBaudRate",
        "VideoSize",
        "FrameRate",
        "ColorBannerFont",
    };
    const ProfileFile file(path);
    std::vector<std::string> missing;
    for (const char* name : kNames)
        if (!file.HasKey("SOFTWARE\\Brenfold\\Quillon\\TermClient\\Config", name))
            missing.push_back(name);
    return missing;
}

// Two terminals of one user started together, as a user may run them side by
// side, each write their settings back value by value at once into one file
// that neither has made yet: every value is in it after their start, and
// after their stop.
TEST(TermProgram, TwoTerminalsStartedTogetherKeepEveryValueOfTheirSettings)
{
    if (CProcessChecker::CountRunning("pavistra") > 0)
        GTEST_SKIP() << "a terminal already runs on this machine and would be counted";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SilentServer server;
        ASSERT_NE(server.port, 0);
        TempDir programDir;
        ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, server.port);
        TempDir config;
        ProbeFolder guard;
        std::vector<pid_t> terminals;
        for (const char* user : {"ann", "bob"}) {
            terminals.push_back(StartTerminal(config / "", program.folder + "pavistra",
                                              {"127.0.0.1", "test", "1", user, "pw"}));
            ASSERT_GT(terminals.back(), 0);
            guard.Adopt(terminals.back());
        }
        ASSERT_TRUE(server.WaitConnections(2)) << "both terminals started";
        EXPECT_EQ(MissingSettings(config / "TermClient.ini"), std::vector<std::string>{})
            << "after the start";
        for (const pid_t terminal : terminals)
            ::kill(terminal, SIGTERM);
        server.CloseConnections();
        for (const pid_t terminal : terminals)
            EXPECT_EQ(WaitExitOrEnd(terminal, 30s), 0);
        EXPECT_EQ(MissingSettings(config / "TermClient.ini"), std::vector<std::string>{}) << "after the stop";
    }
}

// The terminal writes no log: a settings file it cannot write (its folder's
// place is taken by a file) is named on its standard error with the reason,
// at its start and at its stop.
TEST(TermProgram, ASettingsFileItCannotWriteIsNamedOnStandardError)
{
    if (CProcessChecker::CountRunning("pavistra") > 0)
        GTEST_SKIP() << "a terminal already runs on this machine and would be counted";
    SilentServer server;
    ASSERT_NE(server.port, 0);
    TempDir programDir;
    ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, server.port);
    TempDir config;
    WriteAll(config / "taken", "");
    const std::string errors = config / "stderr.txt";
    ProbeFolder guard;
    const pid_t pid = StartTerminal(
        config / "taken/", program.folder + "pavistra", {"127.0.0.1", "test", "1", "ann", "pw"}, [&] {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDERR_FILENO);
        });
    ASSERT_GT(pid, 0);
    guard.Adopt(pid);
    const std::string line = "pavistra: settings not saved: cannot write " + config / "taken/TermClient.ini" +
                             ": " + std::strerror(ENOTDIR) + "\n";
    const auto times = [&] {
        const std::string text = ReadAll(errors);
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(server.WaitConnections(1));
    EXPECT_EQ(times(), 1u) << ReadAll(errors);
    ::kill(pid, SIGTERM);
    server.CloseConnections();
    EXPECT_EQ(WaitExitOrEnd(pid, 30s), 0);
    EXPECT_EQ(times(), 2u) << ReadAll(errors);
}

} // namespace
