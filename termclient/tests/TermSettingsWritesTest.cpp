// The terminal's settings writes seen from outside the program: how often a
// start and an orderly exit replace TermClient.ini (the kernel's inotify
// counts the renames onto its name), and what terminals killed in the middle
// of their saves leave in their settings folder.
#include <gtest/gtest.h>

#include "ChildExit.h"
#include "ClientChildEnvironment.h"
#include "ProcessChecker.h"
#include "ProfileFile.h"
#include "ProgramFolder.h"
#include "SettingsLocks.h"
#include "SilentServer.h"
#include "TempDir.h"
#include "WaitUntil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
using namespace std::chrono_literals;

// Starts the terminal of `program` logging in from its command line, with
// the settings folder `configHome`. Its pid.
pid_t StartTerminal(const std::string& configHome, const ProgramFolder& program)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        UseClientChildEnvironment(configHome);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        const std::string path = program.folder + "pavistra";
        ::execl(path.c_str(), "pavistra", "127.0.0.1", "test", "1", "ann", "pw", nullptr);
        _exit(127);
    }
    return pid;
}

// What the kernel reports of one folder: names created in it and names
// something was renamed onto.
class FolderWatch
{
public:
    explicit FolderWatch(const std::string& folder)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~FolderWatch() { ::close(m_fd); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool Ok() const { return m_fd >= 0; }
    // Reads what came; true when a name was created since the last call.
    bool Created()
    {
        Drain();
        return std::exchange(m_created, 0) > 0;
    }
    // How many renames onto `name` came so far.
    int RenamesOnto(const std::string& name)
    {
        Drain();
        int n = 0;
        for (const std::string& onto : m_movedTo)
            n += onto == name;
        return n;
    }

private:
    void Drain()
    {
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_CREATE)
                    ++m_created;
                if (event->mask & IN_MOVED_TO)
                    m_movedTo.emplace_back(event->len ? event->name : "");
                at += sizeof(inotify_event) + event->len;
            }
    }

    int m_fd = -1;
    int m_created = 0;
    std::vector<std::string> m_movedTo;
};

// One start that gets as far as its login (the settings are written back
// before it) and an orderly exit; false when the terminal did not end with 0.
bool StartAndExit(const std::string& configHome, const ProgramFolder& program, SilentServer& server)
{
    const pid_t pid = StartTerminal(configHome, program);
    if (pid <= 0)
        return false;
    const bool reached = server.WaitConnections(1);
    ::kill(pid, SIGTERM);
    server.CloseConnections();
    return WaitExitOrEnd(pid, 60s) == 0 && reached;
}
} // namespace

// A start and an orderly exit write the terminal's settings back twice, each
// time all of them at once: TermClient.ini is replaced a few times, not once a value.
TEST(TermSettingsWrites, AStartAndOrderlyExitRenameTheSettingsFileAtMostFourTimes)
{
    if (CProcessChecker::CountRunning("pavistra") > 0)
        GTEST_SKIP() << "a terminal already runs on this machine and would be counted";
    SilentServer server;
    TempDir programDir;
    ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, server.port);
    TempDir config;
    FolderWatch watch(config / "");
    ASSERT_TRUE(watch.Ok());
    ASSERT_TRUE(StartAndExit(config / "", program, server));
    const int renames = watch.RenamesOnto("TermClient.ini");
    EXPECT_GE(renames, 2) << "written back at its start and at its exit";
    EXPECT_LE(renames, 4);
    std::printf("TermClient.ini replaced %d times by one start and exit\n", renames);
}

// Terminals killed (SIGKILL) at random moments of their saves, at start and
// at exit: after one more start and orderly exit, their settings folder
// holds what one clean start and exit leaves, and nothing else (no
// temporary copy of the settings, no lock).
TEST(TermSettingsWrites, TerminalsKilledInTheirSavesLeaveNothingACleanRunDoesNot)
{
    if (CProcessChecker::CountRunning("pavistra") > 0)
        GTEST_SKIP() << "a terminal already runs on this machine and would be counted";
    TempDir programDir;
    SilentServer first;
    ProgramFolder program(programDir / "prog/", PAVISTRA_PROGRAM, first.port);
    TempDir clean;
    ASSERT_TRUE(StartAndExit(clean / "", program, first));
    const std::vector<std::string> expected = NamesIn(clean / "");
    ASSERT_NE(std::find(expected.begin(), expected.end(), "TermClient.ini"), expected.end());

    TempDir config;
    std::mt19937 random(90);
    int killedInSave = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A listener of its own each round, named in the program folder's Config.ini.
        SilentServer server;
        std::ofstream(program.folder + "Config.ini", std::ios::binary)
            << "[Config]\nServerPort=" << server.port << "\n";
        FolderWatch watch(config / "");
        ASSERT_TRUE(watch.Ok());
        const pid_t pid = StartTerminal(config / "", program);
        ASSERT_GT(pid, 0);
        const bool atExit = round % 2 == 1;
        if (atExit) {
            // Its start's save done, its exit's save starts with the stop signal.
            EXPECT_TRUE(server.WaitConnections(1));
            watch.Created();
            ::kill(pid, SIGTERM);
            server.CloseConnections();
        }
        // The save has begun once a name appears in the folder (its lock, its temporary file).
        const bool began = WaitUntil([&] { return watch.Created(); }, 60s);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        killedInSave += began && WIFSIGNALED(status);
    }
    EXPECT_GE(killedInSave, 30) << "most kills came in the middle of a save";

    SilentServer last;
    std::ofstream(program.folder + "Config.ini", std::ios::binary)
        << "[Config]\nServerPort=" << last.port << "\n";
    ASSERT_TRUE(StartAndExit(config / "", program, last));
    EXPECT_EQ(NamesIn(config / ""), expected);
    EXPECT_EQ(ProfileFile(config / "TermClient.ini")
                  .GetString("SOFTWARE\\Brenfold\\Quillon\\TermClient\\Config", "FrameRate", ""),
              "25");
}
