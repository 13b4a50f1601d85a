#include <gtest/gtest.h>

#include "ProbeProcess.h"
#include "ProcessChecker.h"
#include "TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

// The instance rule of the real program: stand-ins named "pavistra" (copies
// of the process probe) count as running terminals.
namespace {
using namespace std::chrono_literals;

// Starts the built program with a settings folder of its own and no session
// bus, so no keyring is asked; its pid.
pid_t StartTerminal(const std::string& configHome)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QUILLON_CONFIG_HOME", configHome.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_RUNTIME_DIR", configHome.c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::execl(PAVISTRA_PROGRAM, "pavistra", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The exit code, or -1 while it still runs after `limit`.
int WaitExit(pid_t pid, std::chrono::milliseconds limit)
{
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

    // Beside two, a third start ends at once without touching its settings.
    std::filesystem::remove(config / "TermClient.ini");
    const pid_t other = probes.Start("pavistra", {"--second"});
    ASSERT_TRUE(WaitExec(other, "pavistra"));
    const pid_t third = StartTerminal(config / "");
    ASSERT_GT(third, 0);
    probes.Adopt(third);
    EXPECT_EQ(WaitExit(third, 20s), 0);
    EXPECT_FALSE(std::filesystem::exists(config / "TermClient.ini"));
}

} // namespace
