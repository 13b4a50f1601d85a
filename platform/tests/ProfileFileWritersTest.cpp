// Several programs writing one settings file at once, and a writer killed in
// the middle of a write: what each process wrote stays, and readers always
// find a whole file.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "OtherUser.h"
#include "ProfileFile.h"
#include "SettingsLocks.h"
#include "TempDir.h"
#include "WaitUntil.h"

namespace {
namespace fs = std::filesystem;
constexpr const char* kSection = "SOFTWARE\\Brenfold\\Quillon\\TermClient\\Config";
constexpr int kValues = 24;

std::string Name(int i)
{
    return "Value" + std::to_string(i);
}

int ExitCode(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The names of the file's values that are missing.
std::vector<std::string> Missing(const std::string& path)
{
    const ProfileFile file(path);
    std::vector<std::string> missing;
    for (int i = 0; i < kValues; ++i)
        if (!file.HasKey(kSection, Name(i)))
            missing.push_back(Name(i));
    return missing;
}

} // namespace

// Two terminals of one user started together each write their settings back
// at once, value by value, into one file that neither has made yet: every
// value is in the file afterwards.
TEST(ProfileFileWriters, TwoProgramsWritingOneFileAtOnceLoseNoValue)
{
    TempDir dir;
    const std::string path = dir / "TermClient.ini";
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(path);
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        pid_t writers[2];
        for (pid_t& writer : writers) {
            writer = fork();
            if (writer == 0) {
                close(start[1]);
                char go;
                if (read(start[0], &go, 1) != 0)
                    _exit(125);
                ProfileFile file(path);
                file.SetNewFileMode(0600);
                bool written = true;
                for (int i = 0; i < kValues; ++i)
                    written = file.WriteString(kSection, Name(i), std::to_string(i)) && written;
                _exit(written ? 0 : 1);
            }
        }
        close(start[0]);
        close(start[1]); // both go
        for (const pid_t writer : writers)
            EXPECT_EQ(ExitCode(writer), 0);
        ASSERT_EQ(Missing(path), std::vector<std::string>{});
    }
}

// A writer killed at any moment of its writes: the file is always there and
// whole, with one value or the other of the key being written.
TEST(ProfileFileWriters, AWriterKilledAtAnyMomentLeavesAWholeFile)
{
    TempDir dir;
    const std::string path = dir / "config.INI";
    std::string whole = std::string("[") + kSection + "]\n";
    for (int i = 0; i < kValues; ++i)
        whole += Name(i) + "=0\n";
    whole += "[Tail]\nEnd=1\n";
    WriteAll(path, whole);
    std::mt19937 random(86);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int written[2];
        ASSERT_EQ(pipe(written), 0);
        const pid_t writer = fork();
        if (writer == 0) {
            close(written[0]);
            ProfileFile file(path);
            for (int n = 1;; ++n) {
                if (!file.WriteString(kSection, Name(n % kValues), std::to_string(n)))
                    _exit(1);
                if (n == 1 && write(written[1], "w", 1) != 1)
                    _exit(125);
            }
        }
        close(written[1]);
        char one;
        ASSERT_EQ(read(written[0], &one, 1), 1) << "the writer wrote nothing";
        close(written[0]);
        // Any moment will do: spread over several writes.
        usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        kill(writer, SIGKILL);
        ASSERT_EQ(ExitCode(writer), 128 + SIGKILL);

        const ProfileFile file(path);
        ASSERT_EQ(file.LoadError(), 0) << "the file is missing";
        ASSERT_EQ(Missing(path), std::vector<std::string>{});
        ASSERT_EQ(file.GetString("Tail", "End", ""), "1") << ReadAll(path);
        // What the killed writer left beside the file (its temporary copy,
        // its lock) is gone after the next write, at once.
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(ProfileFile(path).WriteString("Tail", "Round", std::to_string(round)));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        ASSERT_EQ(NamesIn(dir / ""), std::vector<std::string>{"config.INI"});
    }
}

// The writers of a settings file take turns by its lock: a write waits while
// another writer holds it, and then starts from what that one wrote.
TEST(ProfileFileWriters, AWriteWaitsForTheFileLockAndKeepsWhatTheHolderWrote)
{
    TempDir dir;
    const std::string path = dir / "config.INI";
    WriteAll(path, "[A]\nfirst=1\n");
    HeldLock held(dir / "config.INI.lock");
    ASSERT_TRUE(held.Held());
    const pid_t writer = fork();
    if (writer == 0)
        _exit(ProfileFile(path).WriteString("A", "second", "2") ? 0 : 1);
    int status = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool waits = waitpid(writer, &status, WNOHANG) == 0;
    // What the holder writes meanwhile, as a write of its own would.
    WriteAll(path + ".mine", "[A]\nfirst=1\nthird=3\n");
    rename((path + ".mine").c_str(), path.c_str());
    held.Release();
    ASSERT_TRUE(waits) << "the write did not wait for the lock";
    EXPECT_EQ(ExitCode(writer), 0);
    EXPECT_EQ(ReadAll(path), "[A]\nfirst=1\nthird=3\nsecond=2\n");
    EXPECT_EQ(NamesIn(dir / ""), std::vector<std::string>{"config.INI"});
}

// A writer that keeps its lock: the next write gives up after 5 s, says
// why, and the file is as it was.
TEST(ProfileFileWriters, AWriteWaitsForAnotherWriterFiveSecondsAtMost)
{
    TempDir dir;
    const std::string path = dir / "config.INI";
    WriteAll(path, "[A]\nfirst=1\n");
    HeldLock held(dir / "config.INI.lock");
    ASSERT_TRUE(held.Held());
    ProfileFile file(path);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(file.WriteString("A", "second", "2"));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(file.WriteError(), ENOLCK);
    EXPECT_FALSE(file.WrittenButNotSynced());
    EXPECT_GE(waited, std::chrono::milliseconds(ProfileFile::kLockWaitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(ProfileFile::kLockWaitMs + 1500));
    EXPECT_EQ(ReadAll(path), "[A]\nfirst=1\n");
    EXPECT_EQ(NamesIn(dir / ""), (std::vector<std::string>{"config.INI", "config.INI.lock"}));
    held.Release();
    EXPECT_TRUE(file.WriteString("A", "second", "2"));
}

// A user who may read the folder and the file but not write them holds every
// lock it can take there, on the folder and on each file it can open: no
// write waits for it.
TEST(ProfileFileWriters, AUserWhoMayNotWriteTheFileHoldsNoWriteUp)
{
    if (!other_user::Available())
        GTEST_SKIP() << "no second user to hold the locks: the tests do not run as root";
    TempDir dir;
    const std::string path = dir / "config.INI";
    ASSERT_EQ(chmod((dir / "").c_str(), 0755), 0);
    WriteAll(path, "[A]\nfirst=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // A lock file a writer left, readable to all: not the other user's to hold either.
    WriteAll(dir / "other.INI.lock", "1\n");
    ASSERT_EQ(chmod((dir / "other.INI.lock").c_str(), 0644), 0);
    const pid_t holder = HoldEveryLockAsOtherUser(dir / "");
    ASSERT_GT(holder, 0);
    for (int i = 0; i < 3; ++i) {
        ProfileFile file(path);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(file.WriteString("A", "n", std::to_string(i))) << std::strerror(file.WriteError());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(ProfileFile(path).GetString("A", "n", ""), "2");
}
