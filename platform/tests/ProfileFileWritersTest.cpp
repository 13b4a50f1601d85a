// Several programs writing one settings file at once, and a writer killed in
// the middle of a write: what each process wrote stays, and readers always
// find a whole file.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ProfileFile.h"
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

// Whether `pid` waits for a lock, as the kernel lists it.
bool WaitsForALock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    const std::string waiter = "-> FLOCK";
    const std::string who = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find(waiter) != std::string::npos && line.find(who) != std::string::npos)
            return true;
    return false;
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
    }
}

// The writers of a folder's settings files take turns by a lock on the
// folder: a write waits while another process holds it, and then starts from
// what that one wrote.
TEST(ProfileFileWriters, AWriteWaitsForTheFolderLockAndKeepsWhatTheHolderWrote)
{
    TempDir dir;
    const std::string path = dir / "config.INI";
    WriteAll(path, "[A]\nfirst=1\n");
    const int folder = open((dir / "").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    const pid_t writer = fork();
    if (writer == 0)
        _exit(ProfileFile(path).WriteString("A", "second", "2") ? 0 : 1);
    int status = 0;
    const bool waits =
        WaitUntil([&] { return WaitsForALock(writer) || waitpid(writer, &status, WNOHANG) == writer; }) &&
        WaitsForALock(writer);
    // What the holder writes meanwhile, as a write of its own would.
    WriteAll(path + ".mine", "[A]\nfirst=1\nthird=3\n");
    rename((path + ".mine").c_str(), path.c_str());
    flock(folder, LOCK_UN);
    close(folder);
    ASSERT_TRUE(waits) << "the write did not wait for the lock";
    EXPECT_EQ(ExitCode(writer), 0);
    EXPECT_EQ(ReadAll(path), "[A]\nfirst=1\nthird=3\nsecond=2\n");
}
