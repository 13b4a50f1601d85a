#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "ProbeProcess.h"
#include "ProcessWatcher.h"

namespace {
void WriteConfig(const std::string& folder, const std::string& text)
{
    std::ofstream(folder + "config.INI", std::ios::binary) << text;
}

bool Alive(pid_t pid)
{
    return !ProcessBaseName(pid).empty();
}

// Ends whatever the watcher started, so that no test leaves a child behind.
struct WatcherGuard
{
    CProcessWatcher& watcher;
    ~WatcherGuard()
    {
        for (pid_t pid : watcher.Children())
            kill(pid, SIGKILL);
        for (pid_t pid : watcher.Children())
            waitpid(pid, nullptr, 0);
    }
};
} // namespace

TEST(ProcessWatcherTest, ListKeepsTenEntriesAndSkipsOverlongItems)
{
    ProbeFolder probes;
    std::string config = "[ProcessServer]\ncount=12\n";
    for (int i = 0; i < 12; ++i)
        config += "item" + std::to_string(i) + "=prog" + std::to_string(i) + "\n";
    config += "item3=" + std::string(256, 'a') + "\nitem4=" + std::string(255, 'b') + "\n";
    WriteConfig(probes.Folder(), config);
    CProcessWatcher watcher(probes.Folder());
    testing::internal::CaptureStderr();
    watcher.LoadProcessList();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("count 12"), std::string::npos) << errors;
    EXPECT_NE(errors.find("item3 is longer than 255 bytes"), std::string::npos) << errors;
    ASSERT_EQ(watcher.Entries().size(), 9u); // item0..item9 without item3
    EXPECT_EQ(watcher.Entries()[2].commandLine, "prog2");
    EXPECT_EQ(watcher.Entries()[3].commandLine, std::string(255, 'b'));
    EXPECT_EQ(watcher.Entries()[8].commandLine, "prog9");
}

TEST(ProcessWatcherTest, EmptyItemsStartNothing)
{
    ProbeFolder probes;
    WriteConfig(probes.Folder(), "[Server]\nTCPPort=1\n");
    CProcessWatcher watcher(probes.Folder());
    WatcherGuard guard{watcher};
    watcher.LoadProcessList();
    ASSERT_EQ(watcher.Entries().size(), 4u);
    EXPECT_TRUE(watcher.HideStarted());
    watcher.WatchPass();
    EXPECT_TRUE(watcher.Children().empty());
    for (const WatchedProgram& entry : watcher.Entries())
        EXPECT_FALSE(entry.running);
}

TEST(ProcessWatcherTest, MatchesTheNameInAnyCaseAndTheArgumentsForEveryEntry)
{
    ProbeFolder probes;
    const pid_t pid = probes.Start("qlnwcase", {"--port", "1"});
    ASSERT_TRUE(WaitExec(pid, "qlnwcase"));
    WriteConfig(probes.Folder(),
                "[ProcessServer]\ncount=2\nitem0=QLNWCASE --port 1\nitem1=QlnwCase  --port 1\n");
    CProcessWatcher watcher(probes.Folder());
    WatcherGuard guard{watcher};
    watcher.LoadProcessList();
    watcher.WatchPass();
    EXPECT_TRUE(watcher.Children().empty());
    for (const WatchedProgram& entry : watcher.Entries()) {
        EXPECT_TRUE(entry.running) << entry.commandLine;
        EXPECT_EQ(entry.pid, static_cast<uint32_t>(pid)) << entry.commandLine;
    }
}

TEST(ProcessWatcherTest, StartsMissingProgramAndRestartsItAfterItWasKilled)
{
    ProbeFolder probes;
    probes.Install("qlnwstart");
    const std::string argsFile = probes.Folder() + "args.txt";
    WriteConfig(probes.Folder(), "[ProcessServer]\ncount=1\nshow=1\nitem0=qlnwstart " + argsFile + "\n");
    CProcessWatcher watcher(probes.Folder());
    WatcherGuard guard{watcher};
    watcher.LoadProcessList();
    watcher.WatchPass();
    ASSERT_EQ(watcher.Children().size(), 1u);
    const pid_t first = watcher.Children()[0];
    ASSERT_TRUE(WaitExec(first, "qlnwstart"));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(argsFile); }));

    watcher.WatchPass();
    EXPECT_TRUE(watcher.Entries()[0].running);
    EXPECT_EQ(watcher.Entries()[0].pid, static_cast<uint32_t>(first));
    EXPECT_EQ(watcher.Children().size(), 1u);

    // Killed: the pass reaps it, so no zombie counts as the program, and starts it again.
    kill(first, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return IsZombie(first); }));
    watcher.WatchPass();
    ASSERT_EQ(watcher.Children().size(), 1u);
    EXPECT_NE(watcher.Children()[0], first);
    EXPECT_FALSE(watcher.Entries()[0].running);
    const pid_t second = watcher.Children()[0];
    ASSERT_TRUE(WaitExec(second, "qlnwstart"));

    // Closing before the next scan: it is still ended, known as a child.
    watcher.KillWatchedProcesses();
    EXPECT_TRUE(watcher.Children().empty());
    EXPECT_FALSE(Alive(second));
}

TEST(ProcessWatcherTest, SameNameFromAnotherFolderIsNeitherCountedNorStopped)
{
    // Another installation's server runs under the same name: the panel
    // starts its own beside it, and its stop and reboot leave the other alone.
    ProbeFolder other;
    const pid_t foreign = other.Start("qlnwsame");
    ASSERT_TRUE(WaitExec(foreign, "qlnwsame"));
    ProbeFolder own;
    own.Install("qlnwsame");
    WriteConfig(own.Folder(), "[ProcessServer]\ncount=1\nitem0=qlnwsame\n");
    ManualClock clock;
    CProcessWatcher watcher(own.Folder(), clock, "qlnwsame");
    WatcherGuard guard{watcher};
    watcher.LoadProcessList();
    watcher.WatchPass();
    ASSERT_EQ(watcher.Children().size(), 1u) << "its own program is started";
    const pid_t started = watcher.Children()[0];
    ASSERT_TRUE(WaitExec(started, "qlnwsame"));
    watcher.WatchPass();
    EXPECT_EQ(watcher.Entries()[0].pid, static_cast<uint32_t>(started));
    EXPECT_EQ(watcher.Children().size(), 1u);

    watcher.OnRebootServer();
    ASSERT_TRUE(WaitUntil([&] { return IsZombie(started); }));
    watcher.KillWatchedProcesses(1000);
    EXPECT_TRUE(watcher.Children().empty());
    EXPECT_TRUE(Alive(foreign));
}

TEST(ProcessWatcherTest, SameProgramWithOtherArgumentsIsNeitherCountedNorEnded)
{
    // A copy of the program outside the panel's folder that someone started
    // by hand with other arguments: only the command line the entry names
    // counts, so the panel starts its own beside it and ends only that one.
    ProbeFolder other;
    const pid_t byHand = other.Start("qlnwargs", {"--wait", "300"});
    const pid_t longer = other.Start("qlnwargs", {"--wait", "1000", "--more"});
    ASSERT_TRUE(WaitExec(byHand, "qlnwargs"));
    ASSERT_TRUE(WaitExec(longer, "qlnwargs"));
    ProbeFolder own;
    WriteConfig(own.Folder(), "[ProcessServer]\ncount=2\nitem0=" + other.Folder() +
                                  "qlnwargs --wait 1000\nitem1=" + other.Folder() + "qlnwargs\n");
    ManualClock clock;
    CProcessWatcher watcher(own.Folder(), clock, other.Folder() + "qlnwargs");
    WatcherGuard guard{watcher};
    watcher.LoadProcessList();
    watcher.WatchPass();
    ASSERT_EQ(watcher.Children().size(), 2u) << "neither running copy is an entry's";
    for (pid_t child : watcher.Children())
        ASSERT_TRUE(WaitExec(child, "qlnwargs"));
    watcher.WatchPass();
    EXPECT_EQ(watcher.Children().size(), 2u) << "each entry counts the copy started for it";
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(watcher.Entries()[i].running);
        EXPECT_EQ(watcher.Entries()[i].pid, static_cast<uint32_t>(watcher.Children()[i]));
    }

    // Reboot asks the entry without arguments to stop; closing ends the rest.
    const std::vector<pid_t> started = watcher.Children();
    watcher.OnRebootServer();
    ASSERT_TRUE(WaitUntil([&] { return IsZombie(started[1]); }));
    watcher.KillWatchedProcesses(1000);
    EXPECT_TRUE(watcher.Children().empty());
    EXPECT_FALSE(Alive(started[0]));
    EXPECT_TRUE(Alive(byHand));
    EXPECT_TRUE(Alive(longer));
}

TEST(ProcessWatcherTest, RebootEndsOnlyEntriesThatAreExactlyTheServerName)
{
    ProbeFolder probes;
    const pid_t pid = probes.Start("qlnwsrv");
    const pid_t withPort = probes.Start("qlnwsrv", {"--port", "1"});
    ASSERT_TRUE(WaitExec(pid, "qlnwsrv"));
    ASSERT_TRUE(WaitExec(withPort, "qlnwsrv"));
    ManualClock clock;
    {
        WriteConfig(probes.Folder(), "[ProcessServer]\ncount=1\nitem0=qlnwsrv --port 1\n");
        CProcessWatcher watcher(probes.Folder(), clock, "qlnwsrv");
        watcher.LoadProcessList();
        watcher.WatchPass();
        ASSERT_TRUE(watcher.Entries()[0].running);
        ASSERT_EQ(watcher.Entries()[0].pid, static_cast<uint32_t>(withPort));
        watcher.OnRebootServer();
        usleep(100'000);
        EXPECT_TRUE(Alive(withPort));
    }
    WriteConfig(probes.Folder(), "[ProcessServer]\ncount=1\nitem0=QLNWSRV\n");
    CProcessWatcher watcher(probes.Folder(), clock, "qlnwsrv");
    watcher.LoadProcessList();
    watcher.WatchPass();
    ASSERT_TRUE(watcher.Entries()[0].running);
    ASSERT_EQ(watcher.Entries()[0].pid, static_cast<uint32_t>(pid));
    watcher.OnRebootServer();
    EXPECT_TRUE(WaitUntil([&] { return !Alive(pid); }));
    EXPECT_TRUE(Alive(withPort));
    probes.Stop(pid);
}

// Reboot ends the server at once, as its crash would, so that its clients see
// a lost connection and come back; closing the panel asks it to stop first.
// The end is read from the wait status of the probe, the test's own child.
TEST(ProcessWatcherTest, RebootKillsTheServerAtOnceAndCloseAsksItToStop)
{
    const struct
    {
        const char* what;
        bool reboot;
        int endedBy;
    } cases[] = {{"reboot", true, SIGKILL}, {"close", false, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeFolder probes;
        const pid_t pid = probes.Start("qlnwend");
        ASSERT_TRUE(WaitExec(pid, "qlnwend"));
        WriteConfig(probes.Folder(), "[ProcessServer]\ncount=1\nitem0=qlnwend\n");
        // Never advanced: no pass after a grace period kills anything.
        ManualClock clock;
        CProcessWatcher watcher(probes.Folder(), clock, "qlnwend");
        WatcherGuard guard{watcher};
        watcher.LoadProcessList();
        watcher.WatchPass();
        ASSERT_TRUE(watcher.Entries()[0].running);
        if (c.reboot)
            watcher.OnRebootServer();
        else
            watcher.KillWatchedProcesses();
        int status = 0;
        ASSERT_TRUE(WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endedBy) << "wait status " << status;
    }
}

// A restart asked for before the pass after the server's start, when the
// server is known only as the watcher's child: it is ended all the same, one
// that ignores the stop request too, and the next pass starts a new one.
TEST(ProcessWatcherTest, RebootRightAfterTheStartEndsTheNewServerToo)
{
    ProbeFolder probes;
    probes.Install("qlnwstub");
    WriteConfig(probes.Folder(), "[ProcessServer]\ncount=1\nitem0=qlnwstub --ignore-term\n");
    ManualClock clock;
    CProcessWatcher watcher(probes.Folder(), clock, "qlnwstub --ignore-term");
    WatcherGuard guard{watcher};
    watcher.LoadProcessList();
    watcher.WatchPass();
    ASSERT_EQ(watcher.Children().size(), 1u);
    const pid_t first = watcher.Children()[0];
    ASSERT_TRUE(WaitIgnoresTerm(first));

    watcher.OnRebootServer();
    EXPECT_TRUE(IsZombie(first)) << "ended before the reboot returns";
    watcher.WatchPass();
    ASSERT_EQ(watcher.Children().size(), 1u);
    EXPECT_NE(watcher.Children()[0], first);
}

// The watcher's start returns as soon as the child runs in the program's
// memory, before the kernel has put the program's arguments there: until then
// the process table shows the program without arguments, which is not the
// entry's command. A process table of our own holds the child in that state:
// a pass counts it as the entry's and starts no second one, and a close or a
// reboot, right after the start or after that pass, ends it all the same.
TEST(ProcessWatcherTest, ChildStillInItsExecCountsAndIsEndedByCloseAndReboot)
{
    const struct
    {
        const char* what;
        bool passFirst;
        bool reboot;
    } cases[] = {{"close right after the start", false, false},
                 {"reboot right after the start", false, true},
                 {"a pass, then close", true, false},
                 {"a pass, then reboot", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeFolder probes;
        const std::string program = probes.Install("qlnwexec");
        const std::string proc = probes.Folder() + "proc";
        WriteConfig(probes.Folder(), "[ProcessServer]\ncount=1\nitem0=qlnwexec --port 1\n");
        ManualClock clock;
        CProcessWatcher watcher(probes.Folder(), clock, "qlnwexec --port 1", proc);
        WatcherGuard guard{watcher};
        watcher.LoadProcessList();
        std::filesystem::create_directories(proc);
        watcher.WatchPass();
        ASSERT_EQ(watcher.Children().size(), 1u);
        const pid_t child = watcher.Children()[0];
        const std::string entry = proc + "/" + std::to_string(child);
        std::filesystem::create_directories(entry);
        std::ofstream(entry + "/stat") << child << " (qlnwexec) R 1 1\n";
        std::filesystem::create_symlink(program, entry + "/exe");
        std::ofstream(entry + "/cmdline").close();

        if (c.passFirst) {
            watcher.WatchPass();
            EXPECT_EQ(watcher.Children(), std::vector<pid_t>{child}) << "no second one";
            EXPECT_TRUE(watcher.Entries()[0].running);
            EXPECT_EQ(watcher.Entries()[0].pid, static_cast<uint32_t>(child));
        }
        if (c.reboot) {
            watcher.OnRebootServer();
            EXPECT_TRUE(IsZombie(child)) << "ended before the reboot returns";
        } else {
            watcher.KillWatchedProcesses(1000);
            EXPECT_TRUE(watcher.Children().empty()) << "ended and reaped";
        }
    }
}

TEST(ProcessWatcherTest, CloseKillsWhatDoesNotStopWithinTheGrace)
{
    ProbeFolder probes;
    const pid_t stubborn = probes.Start("qlnwclose", {"--ignore-term"});
    ASSERT_TRUE(WaitExec(stubborn, "qlnwclose"));
    ASSERT_TRUE(WaitIgnoresTerm(stubborn));
    WriteConfig(probes.Folder(), "[ProcessServer]\ncount=1\nitem0=qlnwclose --ignore-term\n");
    CProcessWatcher watcher(probes.Folder());
    watcher.LoadProcessList();
    watcher.WatchPass();
    watcher.KillWatchedProcesses(200);
    EXPECT_TRUE(WaitUntil([&] { return !Alive(stubborn); }));
    probes.Stop(stubborn);
}

TEST(ProcessWatcherTest, PidTakenOverAfterTheScanIsLeftAlone)
{
    // The scan saw the watched program under an id that, by the time of the
    // kill, belongs to an unrelated program: a process table of our own
    // stands for the machine so that the id's owner can change between the two.
    ProbeFolder probes;
    const pid_t unrelated = probes.Start("qlnwunrelated");
    ASSERT_TRUE(WaitExec(unrelated, "qlnwunrelated"));
    const std::string proc = probes.Folder() + "proc";
    const std::string entry = proc + "/" + std::to_string(unrelated);
    std::filesystem::create_directories(entry);
    std::ofstream(entry + "/stat") << unrelated << " (qlnwgone) S 1 1\n";
    std::filesystem::create_symlink(probes.Folder() + "qlnwgone", entry + "/exe");

    WriteConfig(probes.Folder(), "[ProcessServer]\ncount=1\nitem0=qlnwgone\n");
    CProcessWatcher watcher(probes.Folder(), Clock::System(), "qlnwgone", proc);
    WatcherGuard guard{watcher};
    watcher.LoadProcessList();
    watcher.ScanProcesses();
    watcher.StartMissingProcesses();
    ASSERT_TRUE(watcher.Entries()[0].running);
    ASSERT_EQ(watcher.Entries()[0].pid, static_cast<uint32_t>(unrelated));

    std::filesystem::remove(entry + "/exe");
    std::filesystem::create_symlink("/usr/bin/qlnwunrelated", entry + "/exe");
    watcher.OnRebootServer();
    watcher.KillWatchedProcesses(100);
    usleep(100'000);
    EXPECT_TRUE(Alive(unrelated));

    // Ended before the kill: nothing is signalled and nothing fails.
    probes.Stop(unrelated);
    watcher.KillWatchedProcesses(100);
}
