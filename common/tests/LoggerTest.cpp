#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Logger.h"

namespace fs = std::filesystem;

namespace
{
struct CapturingSink : LogSink
{
    std::string text;
    void Write(const char* t, size_t n) override { text.append(t, n); }
};

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("quillon-logger-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "log");
        Logger::SetDebuggerSink(&debugger);
    }
    void TearDown() override
    {
        Logger::SetDebuggerSink(nullptr);
        fs::remove_all(dir);
    }
    std::string LogPath() const { return (dir / "log" / "Test.log").string(); }

    fs::path dir;
    CapturingSink debugger;
    ManualClock clock;
};
} // namespace

TEST_F(LoggerTest, StampLineOncePerSecond)
{
    Logger log(Logger::kFile, 1, LogPath().c_str(), false);
    log.SetClock(&clock);
    clock.SetWallSeconds(1'700'000'000);
    log.Print(1, "first\n");
    clock.Advance(400);
    log.Print(1, "same second\n");
    clock.Advance(700);
    log.Print(1, "next second\n");
    log.CloseFile();

    const std::string text = ReadFile(LogPath());
    const time_t t0 = 1'700'000'000, t1 = 1'700'000'001;
    char s0[32], s1[32];
    ctime_r(&t0, s0);
    ctime_r(&t1, s1);
    const std::string expected = std::string(s0, 24) + "\r\nfirst\nsame second\n" + std::string(s1, 24) +
                                 "\r\nnext second\n";
    EXPECT_EQ(text, expected);
}

TEST_F(LoggerTest, LevelThreshold)
{
    Logger log(Logger::kDebugger, 1);
    log.SetClock(&clock);
    struct Case
    {
        int level;
        bool written;
    } cases[] = {{2, false}, {1, true}, {0, true}};
    for (const Case& c : cases) {
        debugger.text.clear();
        log.Print(c.level, "level %d\n", c.level);
        EXPECT_EQ(debugger.text.find("level ") != std::string::npos, c.written) << "level " << c.level;
    }
}

TEST_F(LoggerTest, MissingFolderFallsBackToDebuggerAndCreatesNoFile)
{
    const fs::path missing = dir / "nolog" / "Test.log";
    Logger log(Logger::kFile, 1, missing.c_str(), false);
    log.SetClock(&clock);
    log.Print(1, "hello\n");
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(dir / "nolog"));
    EXPECT_NE(debugger.text.find("Error opening log file " + missing.string() + "\n"), std::string::npos);
    EXPECT_NE(debugger.text.find("hello\n"), std::string::npos);
}

TEST_F(LoggerTest, OpenRotatesOrAppends)
{
    struct Case
    {
        bool append;
        const char* expectLog;
        const char* expectBak;
    } cases[] = {
        {false, "", "old log"},
        {true, "old logadded\n", "older backup"},
    };
    for (const Case& c : cases) {
        std::ofstream(LogPath()) << "old log";
        std::ofstream(LogPath() + ".bak") << "older backup";
        Logger log(Logger::kFile, 1);
        log.SetClock(&clock);
        log.Open(LogPath().c_str(), c.append);
        if (c.append) {
            log.Output("added\n");
        }
        log.CloseFile();
        EXPECT_EQ(ReadFile(LogPath()), c.expectLog) << "append " << c.append;
        EXPECT_EQ(ReadFile(LogPath() + ".bak"), c.expectBak) << "append " << c.append;
    }
}

// Programs started from one folder share the libraries' logs. A start must not
// move away a log that a running program still writes: its lines would go into
// a renamed or deleted file.
TEST_F(LoggerTest, LogHeldByAnotherProgramIsSharedAndRotatedOnceNobodyHoldsIt)
{
    std::ofstream(LogPath()) << "earlier run\n";
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Logger first(Logger::kFile, 1, LogPath().c_str(), false);
        first.Output("first 0\n");
        char go = 0;
        if (::write(toParent[1], "r", 1) != 1 || ::read(toChild[0], &go, 1) != 1)
            ::_exit(2);
        for (int i = 1; i < 5; ++i)
            first.Print(1, "first %d\n", i);
        ::_exit(0);
    }
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
    {
        Logger second(Logger::kFile, 1, LogPath().c_str(), false);
        second.Output("second\n");
        ASSERT_EQ(::write(toChild[1], "g", 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);

    const std::string shared = ReadFile(LogPath());
    for (const char* line : {"first 0\n", "first 1\n", "first 4\n", "second\n"})
        EXPECT_NE(shared.find(line), std::string::npos) << line << " in " << shared;
    EXPECT_EQ(ReadFile(LogPath() + ".bak"), "earlier run\n") << "rotated by the first start only";

    // Both have ended: the next start rotates the shared log.
    Logger third(Logger::kFile, 1, LogPath().c_str(), false);
    third.Output("third\n");
    third.CloseFile();
    EXPECT_EQ(ReadFile(LogPath()), "third\n");
    EXPECT_EQ(ReadFile(LogPath() + ".bak"), shared);
    EXPECT_FALSE(fs::exists(LogPath() + ".new"));
}

TEST_F(LoggerTest, LongMessageIsCut)
{
    Logger log(Logger::kDebugger, 1);
    log.SetClock(&clock);
    log.Print(1, "stamp\n");
    debugger.text.clear();
    const std::string msg(2000, 'x');
    log.Print(1, "%s", msg.c_str());
    EXPECT_EQ(debugger.text, std::string(1022, 'x'));

    // A multi-byte character straddling the cut is dropped whole.
    debugger.text.clear();
    const std::string utf8 = std::string(1021, 'a') + "\xE4\xB8\xAD" + "tail";
    log.Print(1, "%s", utf8.c_str());
    EXPECT_EQ(debugger.text, std::string(1021, 'a'));
}

TEST_F(LoggerTest, FileOffThenOnDiffersBetweenBuilds)
{
    {
        Logger log(Logger::kFile, 1, LogPath().c_str(), false);
        log.SetClock(&clock);
        log.Output("one\n");
        log.SetFlags(0);
        log.SetFlags(Logger::kFile);
        log.Output("two\n");
    }
    EXPECT_EQ(ReadFile(LogPath()), "one\n");

    {
        SonwickLogger log(Logger::kFile, 1, LogPath().c_str(), false);
        log.SetClock(&clock);
        log.Output("three\n");
        log.SetFlags(0);
        log.SetFlags(Logger::kFile); // reopens, rotating again
        log.Output("four\n");
    }
    EXPECT_EQ(ReadFile(LogPath()), "four\n");
    EXPECT_EQ(ReadFile(LogPath() + ".bak"), "three\n");
}

TEST_F(LoggerTest, SonwickWithoutPathReportsAndKeepsDebugger)
{
    SonwickLogger log(Logger::kFile, 1);
    log.SetClock(&clock);
    EXPECT_NE(debugger.text.find("Error opening log file\n"), std::string::npos);
    log.SetPath(LogPath().c_str(), false);
    debugger.text.clear();
    log.Print(1, "both\n");
    EXPECT_NE(debugger.text.find("both\n"), std::string::npos);
    EXPECT_NE(ReadFile(LogPath()).find("both\n"), std::string::npos);
}

TEST_F(LoggerTest, PathsOfAnyLength)
{
    fs::path deep = dir;
    for (int i = 0; i < 12; ++i)
        deep /= std::string(40, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const std::string path = (deep / "Long.log").string();
    ASSERT_GT(path.size(), 260u);
    std::ofstream(path) << "previous";
    Logger log(Logger::kFile, 1, path.c_str(), false);
    log.Output("x\n");
    log.CloseFile();
    EXPECT_EQ(ReadFile(path), "x\n");
    EXPECT_EQ(ReadFile(path + ".bak"), "previous");
}

// Libraries log from their unload functions, which run after the program's
// static objects are gone (the library stays loaded until the very end), so
// the system clock a logger reads must still be there then.
TEST(SystemClockAtExit, StillReadableAfterStaticObjectsAreDestroyed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the clock is first made: runs after its
            // destruction, as a library's unload function does.
            std::atexit([] {
                const Clock& clock = Clock::System();
                (void)clock.TickMs();
                std::_Exit(clock.WallSeconds() > 0 ? 3 : 4);
            });
            (void)Clock::System().TickMs();
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}
