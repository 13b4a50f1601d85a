#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "OtherUser.h"
#include "PidNamespace.h"
#include "ProbeProcess.h"
#include "ProcessChecker.h"
#include "ProcessScan.h"

namespace {
std::vector<uint32_t> PidsNamed(const std::string& name)
{
    std::vector<uint32_t> pids;
    for (const RunningProcessInfo& p : ScanProcesses())
        if (p.name == name)
            pids.push_back(p.pid);
    return pids;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string FdTarget(pid_t pid, int fd)
{
    char target[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), target,
                               sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}
} // namespace

TEST(ProcessScanTest, FindsRunningProgramsByBaseNameAndSkipsZombies)
{
    ProbeFolder probes;
    const pid_t pid = probes.Start("QlnScanProbe");
    ASSERT_TRUE(WaitExec(pid, "QlnScanProbe"));
    EXPECT_EQ(PidsNamed("QlnScanProbe"), std::vector<uint32_t>{static_cast<uint32_t>(pid)});
    EXPECT_EQ(ProcessBaseName(pid), "QlnScanProbe");
    EXPECT_TRUE(ProcessBaseName(getpid()).size() > 0);

    // Killed but not reaped: a zombie runs nothing and is not listed.
    kill(pid, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return ProcessBaseName(pid).empty(); }));
    EXPECT_TRUE(PidsNamed("QlnScanProbe").empty());
    probes.Stop(pid);
}

TEST(ProcessScanTest, ProgramNamesCompareWithoutLetterCase)
{
    EXPECT_TRUE(SameProgramName("Velkron", "velkron"));
    EXPECT_TRUE(SameProgramName("VELKRON", "velKron"));
    EXPECT_FALSE(SameProgramName("velkron", "velkron2"));
    EXPECT_FALSE(SameProgramName("velkron", ""));
}

TEST(ProcessCheckerTest, CountsTwoInstancesOfOneNameInAnyCase)
{
    ProbeFolder probes;
    const pid_t first = probes.Start("qlnchecker");
    ASSERT_TRUE(WaitExec(first, "qlnchecker"));
    EXPECT_FALSE(CProcessChecker::IsAlreadyRunning("QLNCHECKER"));
    // A program of another name is never counted.
    const pid_t other = probes.Start("qlnchecker2");
    ASSERT_TRUE(WaitExec(other, "qlnchecker2"));
    EXPECT_FALSE(CProcessChecker::IsAlreadyRunning("qlnchecker"));
    const pid_t second = probes.Start("qlnchecker", {"x"});
    ASSERT_TRUE(WaitExec(second, "qlnchecker"));
    EXPECT_TRUE(CProcessChecker::IsAlreadyRunning("QlnChecker"));
    EXPECT_EQ(CProcessChecker::CountRunning("QLNchecker"), 2);
    // A zombie no longer runs the program and is not counted.
    kill(second, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return IsZombie(second); }));
    EXPECT_EQ(CProcessChecker::CountRunning("qlnchecker"), 1);
}

// Another user's copy, or the caller's own user's copy in a PID namespace of
// its own (a container, a sandbox), is no instance of the caller's: the
// instance rules of the panel and the terminal never count it.
TEST(ProcessCheckerTest, CountsOnlyTheCallersUserInItsOwnPidNamespace)
{
    ProbeFolder probes;
    const std::string program = probes.Install("qlnowner");
    std::filesystem::permissions(probes.Folder(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_exec);
    const pid_t own = probes.Start("qlnowner");
    ASSERT_TRUE(WaitExec(own, "qlnowner"));
    ASSERT_EQ(CProcessChecker::CountRunning("qlnowner"), 1);

    int tried = 0;
    if (other_user::Available()) {
        SCOPED_TRACE("another user's copy");
        ++tried;
        const pid_t other = probes.Start("qlnowner", {}, other_user::Become);
        ASSERT_TRUE(WaitExec(other, "qlnowner"));
        EXPECT_EQ(CProcessChecker::CountRunning("qlnowner"), 1);
        EXPECT_FALSE(CProcessChecker::IsAlreadyRunning("qlnowner"));
        probes.Stop(other);
    }
    {
        SCOPED_TRACE("the same user's copy in a PID namespace of its own");
        PidNamespace contained({program}, [] {});
        if (contained.Ok()) {
            ++tried;
            ASSERT_TRUE(WaitExec(contained.ProgramPid(), "qlnowner"));
            EXPECT_EQ(CProcessChecker::CountRunning("qlnowner"), 1);
            EXPECT_FALSE(CProcessChecker::IsAlreadyRunning("qlnowner"));
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "neither another user nor a PID namespace is available here";

    // The caller's own second copy still counts.
    const pid_t second = probes.Start("qlnowner", {"--second"});
    ASSERT_TRUE(WaitExec(second, "qlnowner"));
    EXPECT_TRUE(CProcessChecker::IsAlreadyRunning("qlnowner"));
}

TEST(ProcessScanTest, SpawnSplitsAtBlanksAndLooksInTheProgramFolderFirst)
{
    ProbeFolder probes;
    probes.Install("qlnspawn");
    const std::string out = probes.Folder() + "args.txt";
    const std::string commandLine = "qlnspawn  " + out + " -a b";
    const pid_t pid = SpawnCommandLine(commandLine, probes.Folder(), true);
    ASSERT_GT(pid, 0);
    probes.Adopt(pid);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(out).ends_with("b\n"); }));
    EXPECT_EQ(ReadFile(out), "qlnspawn\n" + out + "\n-a\nb\n");
    const std::vector<std::string> args{out, "-a", "b"};
    EXPECT_EQ(CommandArguments(commandLine), args);
    const std::vector<RunningProcessInfo> scan = ScanProcesses();
    const auto spawned = std::find_if(scan.begin(), scan.end(),
                                      [&](const RunningProcessInfo& p) { return p.pid == uint32_t(pid); });
    ASSERT_NE(spawned, scan.end());
    EXPECT_EQ(spawned->args, args) << "the scan reads back the arguments as spawned";
    // Hidden: its console goes nowhere.
    EXPECT_EQ(FdTarget(pid, 1), "/dev/null");
    EXPECT_EQ(FdTarget(pid, 2), "/dev/null");

    EXPECT_EQ(SpawnCommandLine("", probes.Folder(), true), -1);
    EXPECT_EQ(SpawnCommandLine("   ", probes.Folder(), true), -1);
    EXPECT_EQ(SpawnCommandLine("qln-no-such-program", probes.Folder(), true), -1);
}

TEST(ProcessScanTest, SpawnedChildStartsWithDefaultSignals)
{
    // A caller that ignores SIGTERM must not hand that on: the child still ends on it.
    ProbeFolder probes;
    probes.Install("qlnsigdef");
    struct sigaction ignore
    {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &old);
    const pid_t pid = SpawnCommandLine("qlnsigdef", probes.Folder(), true);
    sigaction(SIGTERM, &old, nullptr);
    ASSERT_GT(pid, 0);
    probes.Adopt(pid);
    ASSERT_TRUE(WaitExec(pid, "qlnsigdef"));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(ProcessScanTest, CommandProgramIsTheFileSpawnWouldStart)
{
    ProbeFolder probes;
    probes.Install("qlnpath");
    char* shell = realpath("/bin/sh", nullptr);
    ASSERT_NE(shell, nullptr);
    const std::string resolvedShell = shell;
    free(shell);
    struct Case
    {
        std::string commandLine;
        std::string expected;
    } const cases[] = {
        {"qlnpath --port 1", probes.Folder() + "qlnpath"},
        {"  qlnpath", probes.Folder() + "qlnpath"},
        {"sh -c true", resolvedShell},                      // along PATH, its links resolved
        {"/bin/sh", resolvedShell},                         // as it stands
        {"qln-nowhere x", probes.Folder() + "qln-nowhere"}, // where it was looked for first
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandProgramPath(c.commandLine, probes.Folder()), c.expected) << c.commandLine;
    EXPECT_EQ(CommandProgramPath("qln-nowhere", ""), "");
}

TEST(ProcessScanTest, ProgramPathsMatchInOneFolderWithTheNameInAnyCase)
{
    EXPECT_TRUE(SameProgramPath("/opt/a/velkron", "/opt/a/VELKRON"));
    EXPECT_FALSE(SameProgramPath("/opt/a/velkron", "/opt/b/velkron"));
    EXPECT_FALSE(SameProgramPath("/opt/a/velkron", "/opt/A/velkron"));
    EXPECT_FALSE(SameProgramPath("/opt/a/velkron", "/opt/a/velkron2"));
    EXPECT_FALSE(SameProgramPath("velkron", "velkron"));
    EXPECT_FALSE(SameProgramPath("", "/opt/a/velkron"));
}

TEST(ProcessHandleTest, OpensOnlyTheRunningProcessOfTheExpectedProgramAndArguments)
{
    ProbeFolder probes;
    const std::vector<std::string> args{"--port", "", "1"};
    const pid_t pid = probes.Start("qlnhandle", args);
    ASSERT_TRUE(WaitExec(pid, "qlnhandle"));
    ProbeFolder other;
    EXPECT_FALSE(ProcessHandle::Open(pid, probes.Folder() + "someoneelse", args).Valid());
    EXPECT_FALSE(ProcessHandle::Open(pid, other.Folder() + "qlnhandle", args).Valid())
        << "same name, other folder";
    for (const std::vector<std::string>& otherArgs :
         {std::vector<std::string>{}, {"--port", "1"}, {"--port", "", "1", ""}, {"--port", "", "2"}})
        EXPECT_FALSE(ProcessHandle::Open(pid, probes.Folder() + "qlnhandle", otherArgs).Valid())
            << otherArgs.size() << " other arguments";
    EXPECT_EQ(ProcessExecutablePath(pid), probes.Folder() + "qlnhandle");
    ProcessHandle handle = ProcessHandle::Open(pid, probes.Folder() + "QLNHANDLE", args);
    ASSERT_TRUE(handle.Valid());
    EXPECT_FALSE(handle.Ended());
    ASSERT_TRUE(handle.Signal(SIGTERM));
    EXPECT_TRUE(handle.WaitEnded(5000));

    // Ended (a zombie now, then reaped): nothing to open any more.
    EXPECT_FALSE(ProcessHandle::Open(pid, probes.Folder() + "qlnhandle", args).Valid());
    probes.Stop(pid);
    EXPECT_FALSE(ProcessHandle::Open(pid, probes.Folder() + "qlnhandle", args).Valid());
}
