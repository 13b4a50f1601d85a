#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ServerLogger.h"
#include "TempDir.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {
// "YYYY-MM-DD hh:mm:ss\t" at the start of `line`.
bool HasStamp(const std::string& line)
{
    const std::string shape = "dddd-dd-dd dd:dd:dd\t";
    if (line.size() < shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
            return false;
    return true;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t pos = 0, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        lines.push_back(text.substr(pos, end - pos));
    return lines;
}
} // namespace

class ServerLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }
    std::string Path() const { return m_dir / "server.log"; }

    TempDir m_dir;
};

TEST_F(ServerLoggerTest, LineLayoutAndThreshold)
{
    ServerLogger log("MCU", Path());
    EXPECT_EQ(log.m_threshold, ServerLogger::kError); // as constructed
    EXPECT_EQ(log.m_echo, 0);
    log.m_threshold = ServerLogger::kInfo;
    log.Log(ServerLogger::kInfo, "MCU Server Start.");
    log.Log(ServerLogger::kDebug, "not written");
    log.Log(ServerLogger::kWarn, "port %d", 6998);
    log.Log(ServerLogger::kError, "%s", "bad");
    log.Log(7, "level outside the table");
    log.Log(ServerLogger::kError, nullptr);

    const std::string text = ReadAll(Path());
    const std::vector<std::string> lines = Lines(text);
    const char* const expected[] = {"INFO  MCU: MCU Server Start.", "WARN  MCU: port 6998", "ERROR MCU: bad"};
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(text.size(), lines[0].size() + lines[1].size() + lines[2].size() + 6); // nothing else
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(HasStamp(lines[i])) << lines[i];
        EXPECT_EQ(lines[i].substr(20), expected[i]);
    }
}

TEST_F(ServerLoggerTest, LongMessageIsCutToTheLineBuffer)
{
    ServerLogger log("MCU", Path());
    log.m_threshold = ServerLogger::kDebug;
    log.Log(ServerLogger::kInfo, "%s", std::string(3000, 'x').c_str());
    // A multi-byte character that would straddle the cut is left out whole:
    // 31 bytes of stamp, level and name leave 991 for the message.
    log.Log(ServerLogger::kInfo, "%s", (std::string(986, 'y') + "\xe4\xbc\x9a\xe4\xbc\x9a").c_str());

    const std::string text = ReadAll(Path());
    const size_t first = text.find("\r\n");
    ASSERT_NE(first, std::string::npos);
    // 1024 bytes hold the line, its newline and the NUL.
    EXPECT_EQ(first, ServerLogger::kLineBytes - 2);
    const std::string second = text.substr(first + 2);
    EXPECT_EQ(second.size(), 31u + 986 + 3 + 2);
    EXPECT_EQ(second.substr(second.size() - 5), "\xe4\xbc\x9a\r\n");
}

TEST_F(ServerLoggerTest, EchoDecidesWhereLinesGo)
{
    ServerLogger log("MCU", Path());
    log.m_threshold = ServerLogger::kDebug;

    log.m_echo = -1;
    CaptureStdout();
    log.Log(ServerLogger::kError, "nowhere");
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(ReadAll(Path()), "");

    log.m_echo = 1;
    CaptureStdout();
    log.Log(ServerLogger::kInfo, "both");
    const std::string console = GetCapturedStdout();
    EXPECT_NE(console.find("\tINFO  MCU: both\n"), std::string::npos) << console;
    EXPECT_NE(ReadAll(Path()).find("\tINFO  MCU: both\r\n"), std::string::npos);

    // Where the file cannot be made, the console still gets the line.
    std::ofstream(m_dir / "log");
    CaptureStderr();
    ServerLogger noFile("MCU", m_dir / "log/missing.log");
    GetCapturedStderr();
    EXPECT_FALSE(noFile.FileOpen());
    noFile.m_echo = 1;
    noFile.m_threshold = ServerLogger::kDebug;
    CaptureStdout();
    noFile.Log(ServerLogger::kInfo, "console only");
    EXPECT_NE(GetCapturedStdout().find("console only"), std::string::npos);
}

TEST_F(ServerLoggerTest, LogAtNamesTheSourceFileAndKeepsTheText)
{
    ServerLogger log("MCU", Path());
    log.m_threshold = ServerLogger::kDebug;
    const struct
    {
        const char* path;
        const char* expected;
    } cases[] = {
        {"D:\\src\\server\\conf.cpp", "conf.cpp,line:12: 100% sure %s\r\n"},
        {"/work/server/conf.cpp", "conf.cpp,line:12: 100% sure %s\r\n"},
        {"conf.cpp", "conf.cpp,line:12: 100% sure %s\r\n"},
    };
    for (const auto& c : cases) {
        log.LogAt(ServerLogger::kInfo, "100% sure %s", c.path, 12);
        const std::string text = ReadAll(Path());
        EXPECT_EQ(text.substr(text.size() - std::string(c.expected).size()), c.expected) << c.path;
        EXPECT_NE(text.rfind("INFO  MCU: conf.cpp"), std::string::npos);
    }
}

TEST_F(ServerLoggerTest, RawWriteAndStartFileName)
{
    ServerLogger log("MCU", Path());
    log.WriteRaw("EIP=%08X", 0x1234u);
    EXPECT_EQ(ReadAll(Path()), "EIP=00001234");

    const std::string name = ServerLogger::StartFileName(0);
    ASSERT_EQ(name.size(), std::string("./log/19700101-000000.log").size()) << name;
    EXPECT_EQ(name.substr(0, 8), "./log/19") << name;
    EXPECT_EQ(name[14], '-') << name;
    EXPECT_EQ(name.substr(21), ".log") << name;
}

// A missing folder of the file is made, as the operator would (mode 0750
// but what the umask takes); where the file cannot be made, standard error
// names what could not be made and why, and nothing else is made.
TEST_F(ServerLoggerTest, MakesTheFileFolderOrSaysWhyItCannot)
{
    namespace fs = std::filesystem;
    const mode_t mask = umask(0);
    umask(mask);
    {
        CaptureStderr();
        ServerLogger log("MCU", m_dir / "log/run.log");
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_TRUE(log.FileOpen());
        EXPECT_EQ(log.FilePath(), m_dir / "log/run.log");
        EXPECT_EQ(fs::status(m_dir / "log").permissions(), static_cast<fs::perms>(0750 & ~mask));
    }
    std::ofstream(m_dir / "file");
    const struct
    {
        const char* name;
        std::string path;
        std::string named;
        const char* why;
    } cases[] = {
        {"the folder's folder missing", m_dir / "a/b/run.log", m_dir / "a/b", "No such file or directory"},
        {"the folder a file", m_dir / "file/run.log", m_dir / "file/run.log", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStderr();
        ServerLogger log("MCU", c.path);
        const std::string said = GetCapturedStderr();
        EXPECT_FALSE(log.FileOpen());
        EXPECT_EQ(said.find(c.named + ": "), 0u) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    }
    EXPECT_FALSE(fs::exists(m_dir / "a"));
}

// A second logger started on a taken name writes beside it and keeps it whole.
TEST_F(ServerLoggerTest, TakenNameGetsASuffixAndKeepsTheEarlierFile)
{
    {
        ServerLogger first("MCU", m_dir / "run.log");
        first.m_threshold = ServerLogger::kInfo;
        first.Log(ServerLogger::kInfo, "first run");
    }
    ServerLogger second("MCU", m_dir / "run.log");
    ServerLogger third("MCU", m_dir / "run.log");
    EXPECT_EQ(second.FilePath(), m_dir / "run-1.log");
    EXPECT_EQ(third.FilePath(), m_dir / "run-2.log");
    EXPECT_NE(ReadAll(m_dir / "run.log").find("first run"), std::string::npos);
}

// A console nobody reads never holds a line up: the echo leaves lines out and
// counts them, the file keeps every one and says so.
TEST_F(ServerLoggerTest, FullConsoleLeavesEchoLinesOutButNeverWaits)
{
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    const uint64_t droppedBefore = ServerLogger::DroppedEchoLines();
    const auto start = std::chrono::steady_clock::now();
    {
        ServerLogger log("MCU", Path());
        log.m_threshold = ServerLogger::kInfo;
        log.m_echo = 1;
        // Far more than the 64 KB a pipe holds.
        for (int i = 0; i < 2000; ++i)
            log.Log(ServerLogger::kInfo, "line %d %s", i, std::string(100, 'x').c_str());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_GT(ServerLogger::DroppedEchoLines(), droppedBefore);
    const std::string text = ReadAll(Path());
    EXPECT_NE(text.find("line 1999 "), std::string::npos) << "the file keeps every line";
    EXPECT_NE(text.find("console echo stalled"), std::string::npos);
}
