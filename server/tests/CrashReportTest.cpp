// The crash report of real crashing processes: crash_probe dies in each way
// of the table, and the real server program is sent SIGSEGV. The report is
// read back from the log and the .RPT file; addr2line, an outside oracle,
// names the functions of the call-stack rows.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CrashReport.h"
#include "TempDir.h"
#include "VelkronProcess.h"
#include "WaitUntil.h"

namespace {
using namespace std::chrono_literals;

// Output of a command run through the shell (test inputs only).
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct StackRow
{
    uint64_t address = 0;
    std::string module;
};

// The rows under the call-stack header, up to the blank line.
std::vector<StackRow> StackRows(const std::vector<std::string>& lines)
{
    std::vector<StackRow> rows;
    bool inStack = false;
    const std::regex row(R"(^([0-9A-F]{16})  ([0-9A-F]{16})  ([0-9A-F]{4}):([0-9A-F]{8}) ?(.*)$)");
    for (const std::string& line : lines) {
        if (line.rfind("Address ", 0) == 0) {
            inStack = true;
            continue;
        }
        if (!inStack)
            continue;
        std::smatch m;
        if (!std::regex_match(line, m, row))
            break;
        rows.push_back({std::stoull(m[1], nullptr, 16), m[5]});
    }
    return rows;
}

// The functions addr2line gives for addresses of `program` (non-PIE), in one run.
std::vector<std::string> FunctionsAt(const std::string& program, const std::vector<uint64_t>& addresses)
{
    std::string command = "addr2line -f -C -e '" + program + "'";
    for (uint64_t address : addresses) {
        char hex[32];
        std::snprintf(hex, sizeof hex, " 0x%llx", static_cast<unsigned long long>(address));
        command += hex;
    }
    // Two lines per address: the function, then its file and line.
    std::vector<std::string> names;
    const std::vector<std::string> lines = Lines(Output(command));
    for (size_t i = 0; i < lines.size(); i += 2)
        names.push_back(lines[i]);
    return names;
}

std::string FunctionAt(const std::string& program, uint64_t address)
{
    const std::vector<std::string> names = FunctionsAt(program, {address});
    return names.empty() ? std::string() : names[0];
}

struct Crash
{
    const char* mode;
    int signal;
    const char* exceptionLine;
    // In crash_probe: the function of the faulting instruction, then those
    // the call-stack rows must name, in order (other rows may lie between).
    const char* faultIn;
    std::vector<std::string> path;
};

class CrashProbeTest : public ::testing::TestWithParam<Crash>
{
};

TEST_P(CrashProbeTest, DiesByItsSignalAfterWritingTheReportToTheLogAndTheRptFile)
{
    const Crash& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string program = dir / "crash_probe";
    std::filesystem::copy_file(CRASH_PROBE, program);
    const std::string logPath = dir / "probe.log";

    const pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), c.mode, logPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20s);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << c.mode << " did not die";
    ASSERT_TRUE(WIFSIGNALED(status)) << c.mode << " exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const std::string log = ReadAll(logPath);
    const std::string rpt = ReadAll(dir / "crash_probe.RPT");
    ASSERT_NE(rpt.find(c.exceptionLine), std::string::npos) << rpt;
    // The log holds the same report after the probe's own line.
    ASSERT_NE(log.find("probe "), std::string::npos);
    EXPECT_NE(log.find(rpt.substr(rpt.find("Exception code:"))), std::string::npos) << log;

    const std::vector<std::string> lines = Lines(rpt);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "//=====================================================");
    EXPECT_EQ(lines[2], lines[0]);
    EXPECT_NE(rpt.find("\r\nRegisters:\r\nRAX:"), std::string::npos);
    for (const char* reg : {"RBX:", "RDI:", "R15:", "CS:RIP:", "RSP:", "GS:", "Flags:", "Access address:"})
        EXPECT_NE(rpt.find(std::string("\r\n") + reg), std::string::npos) << reg;

    std::smatch fault;
    const std::regex faultLine(R"(Fault address:  ([0-9A-F]{16}) ([0-9A-F]{2}):([0-9A-F]{8}) (.*)\r)");
    ASSERT_TRUE(std::regex_search(rpt, fault, faultLine)) << rpt;
    const uint64_t faultAddress = std::stoull(fault[1], nullptr, 16);
    if (c.faultIn) {
        EXPECT_EQ(fault[4], program);
        EXPECT_NE(fault[2], "00");
        EXPECT_EQ(FunctionAt(program, faultAddress), c.faultIn);
    } else {
        EXPECT_NE(fault[4].str().find("/libc.so"), std::string::npos) << fault[4];
    }

    const std::vector<StackRow> rows = StackRows(lines);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].address, faultAddress);
    // A return address lies just after its call: the call itself is one byte back.
    std::vector<uint64_t> calls;
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].module == program)
            calls.push_back(rows[i].address - 1);
    const std::vector<std::string> named =
        calls.empty() ? std::vector<std::string>() : FunctionsAt(program, calls);
    size_t at = 0;
    for (const std::string& function : named)
        if (at < c.path.size() && function == c.path[at])
            ++at;
    std::string seen;
    for (const std::string& function : named)
        seen += function + " ";
    EXPECT_EQ(at, c.path.size()) << "call stack names: " << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashProbeTest,
    ::testing::Values(Crash{"null-main",
                            SIGSEGV,
                            "Exception code: C0000005 ACCESS_VIOLATION\r\n",
                            "CrashNullWrite",
                            {"MainPath", "main"}},
                      Crash{"null-worker",
                            SIGSEGV,
                            "Exception code: C0000005 ACCESS_VIOLATION\r\n",
                            "CrashNullWrite",
                            {"WorkerPath", "ProbeThread::ThreadProcEx()", "ThreadBase::Entry(ThreadBase*)"}},
                      Crash{"divide",
                            SIGFPE,
                            "Exception code: C0000094 INT_DIVIDE_BY_ZERO\r\n",
                            "CrashDivide",
                            {"MainPath", "main"}},
                      Crash{"illegal",
                            SIGILL,
                            "Exception code: C000001D ILLEGAL_INSTRUCTION\r\n",
                            "CrashIllegal",
                            {"MainPath", "main"}},
                      // The fault lies in the C library, built without frame pointers: its
                      // frame register holds data, so the walk ends after the first row.
                      Crash{"bad-free", SIGABRT, "Exception code: 00000006 Aborted\r\n", nullptr, {}},
                      Crash{"overflow-worker",
                            SIGSEGV,
                            "Exception code: C00000FD STACK_OVERFLOW\r\n",
                            "CrashRecurse",
                            {"CrashRecurse", "CrashRecurse"}},
                      // On a kept stack, the handler runs on the signal stack above
                      // it in the same mapping, which the overflow never reached.
                      Crash{"overflow-kept",
                            SIGSEGV,
                            "Exception code: C00000FD STACK_OVERFLOW\r\n",
                            "CrashRecurse",
                            {"CrashRecurse", "CrashRecurse"}},
                      Crash{"logger-lock",
                            SIGSEGV,
                            "Exception code: C0000005 ACCESS_VIOLATION\r\n",
                            "CrashNullWrite",
                            {"MainPath", "main"}}),
    [](const ::testing::TestParamInfo<Crash>& info) {
        std::string name = info.param.mode;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST(CrashReportTest, RecursionRowsAreCutWithANote)
{
    TempDir dir;
    const std::string program = dir / "crash_probe";
    std::filesystem::copy_file(CRASH_PROBE, program);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), "overflow-worker", (dir / "probe.log").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string rpt = ReadAll(dir / "crash_probe.RPT");
    EXPECT_EQ(StackRows(Lines(rpt)).size(), static_cast<size_t>(CrashReport::kMaxStackRows));
    EXPECT_NE(rpt.find("(call stack cut here)\r\n\r\n"), std::string::npos);
}

// Two threads that fault at once leave one whole report, never two mixed
// into each other: the second waits while the first is written.
TEST(CrashReportTest, TwoThreadsFaultingAtOnceLeaveOneReport)
{
    for (int run = 0; run < 5; ++run) {
        TempDir dir;
        const std::string program = dir / "crash_probe";
        std::filesystem::copy_file(CRASH_PROBE, program);
        const pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), program.c_str(), "two-threads", (dir / "probe.log").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const std::string rpt = ReadAll(dir / "crash_probe.RPT");
        size_t reports = 0;
        for (size_t at = rpt.find("//====="); at != std::string::npos; at = rpt.find("//=====", at + 1))
            ++reports;
        EXPECT_EQ(reports, 2u) << rpt; // one report opens with two separator lines
        EXPECT_NE(rpt.find("Exception code: C0000005 ACCESS_VIOLATION"), std::string::npos) << rpt;
        EXPECT_EQ(rpt.find("Exception code:"), rpt.rfind("Exception code:")) << rpt;
        EXPECT_EQ(rpt.find("\r\nCall stack:"), rpt.rfind("\r\nCall stack:")) << rpt;
        EXPECT_EQ(rpt.substr(rpt.size() - 4), "\r\n\r\n") << "the report ends whole";
    }
}

// An exception that nothing catches, thrown on a thread of the server or
// leaving a function that lets none through, aborts the process; its report
// names the exception and, by the unwind tables, the call stack from the
// frame that threw it, whose functions addr2line names.
TEST(CrashReportTest, AnUncaughtExceptionsReportNamesItAndWhereItWasThrown)
{
    struct Case
    {
        const char* mode;
        std::vector<std::string> path;
    };
    const Case cases[] = {
        {"throw-worker",
         {"ThrowBrokenInvariant", "WorkerPath", "ProbeThread::ThreadProcEx()",
          "ThreadBase::Entry(ThreadBase*)"}},
        {"throw-noexcept", {"ThrowBrokenInvariant", "LetNothingThrough", "MainPath", "main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        const std::string program = dir / "crash_probe";
        std::filesystem::copy_file(CRASH_PROBE, program);
        const pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), program.c_str(), c.mode, (dir / "probe.log").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGABRT);

        const std::string rpt = ReadAll(dir / "crash_probe.RPT");
        EXPECT_NE(rpt.find("Exception code: 00000006 Aborted\r\n"
                           "Uncaught exception: std::logic_error: the probe's invariant is broken\r\n"),
                  std::string::npos)
            << rpt;
        EXPECT_NE(ReadAll(dir / "probe.log").find(rpt.substr(rpt.find("Exception code:"))),
                  std::string::npos);

        // The rows under "Thrown at:", up to the blank line.
        std::vector<uint64_t> calls;
        bool inRows = false;
        const std::regex row(R"(^([0-9A-F]{16})  ([0-9A-F]{4}):([0-9A-F]{8}) ?(.*)$)");
        for (const std::string& line : Lines(rpt)) {
            if (line == "Thrown at:") {
                inRows = true;
                continue;
            }
            std::smatch m;
            if (!inRows || line.starts_with("Address "))
                continue;
            if (!std::regex_match(line, m, row))
                break;
            if (m[4] == program)
                calls.push_back(std::stoull(m[1], nullptr, 16) - 1);
        }
        const std::vector<std::string> named =
            calls.empty() ? std::vector<std::string>() : FunctionsAt(program, calls);
        std::string seen;
        for (const std::string& function : named)
            seen += function + " ";
        ASSERT_FALSE(named.empty()) << rpt;
        EXPECT_EQ(named[0], c.path[0]) << "the first row is the thrower's; rows: " << seen;
        size_t at = 0;
        for (const std::string& function : named)
            if (at < c.path.size() && function == c.path[at])
                ++at;
        EXPECT_EQ(at, c.path.size()) << "rows: " << seen;
    }
}

// The time line is local time as the C library gives it.
TEST(CrashReportTest, TimeLineIsTheLocalTimeOfTheCrash)
{
    TempDir dir;
    const std::string program = dir / "crash_probe";
    std::filesystem::copy_file(CRASH_PROBE, program);
    const time_t before = std::time(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TZ", "Asia/Shanghai", 1);
        execl(program.c_str(), program.c_str(), "null-main", (dir / "probe.log").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The handler reads the precise clock; time() reads the coarse one, which
    // may still show the second before.
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t after = now.tv_sec;
    const std::vector<std::string> lines = Lines(ReadAll(dir / "crash_probe.RPT"));
    ASSERT_GE(lines.size(), 2u);
    const auto format = [](time_t t) {
        // Shanghai keeps UTC+8 all year.
        t += 8 * 3600;
        struct tm utc = {};
        gmtime_r(&t, &utc);
        char text[64];
        std::snprintf(text, sizeof text, "%4d年%2d月%2d日 %2d:%2d:%2d", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        return std::string(text);
    };
    bool match = false;
    for (time_t t = before; t <= after; ++t)
        match = match || lines[1] == format(t);
    EXPECT_TRUE(match) << lines[1] << " vs " << format(before);
}

TEST(CrashReportTest, ReportPathReplacesAnExtensionOnlyInTheFileName)
{
    EXPECT_EQ(CrashReport::ReportPathFor("/opt/quillon/velkron"), "/opt/quillon/velkron.RPT");
    EXPECT_EQ(CrashReport::ReportPathFor("/opt/quillon/velkron.exe"), "/opt/quillon/velkron.RPT");
    EXPECT_EQ(CrashReport::ReportPathFor("/opt/v1.2/velkron"), "/opt/v1.2/velkron.RPT");
    EXPECT_EQ(CrashReport::ReportPathFor("/opt/q/.velkron"), "/opt/q/.velkron.RPT");
}

// The handler's object calls nothing but async-signal-safe functions.
TEST(CrashReportTest, HandlerCallsOnlyAsyncSignalSafeFunctions)
{
    const std::vector<std::string> safe = {"write", "read", "open", "open64", "close", "poll",
                                           "clock_gettime", "sigaction", "sigemptyset", "sigaddset",
                                           "sigprocmask", "raise", "_exit", "nanosleep", "memcpy", "memset",
                                           "memmove", "memcmp", "strlen", "__errno_location", "gettid",
                                           // The linker's table of addresses, not a call.
                                           "_GLOBAL_OFFSET_TABLE_"};
    const std::string undefined = Output(std::string("nm -u --format=posix '") + CRASH_HANDLER_OBJECT + "'");
    ASSERT_FALSE(undefined.empty());
    for (const std::string& line : Lines(undefined)) {
        const std::string name = line.substr(0, line.find(' '));
        EXPECT_NE(std::find(safe.begin(), safe.end(), name), safe.end()) << "calls " << name;
    }
}

TEST(CrashReportTest, ServerProgramSentSigsegvWritesItsReportAndDiesByIt)
{
    // AddressSanitizer's own handlers stay out of the way, as in production.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    const std::string saved = asan;
    asan += std::string(asan.empty() ? "" : ":") + "handle_segv=0:allow_user_segv_handler=1";
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    Velkron server;
    ASSERT_TRUE(server.Start());
    if (saved.empty())
        unsetenv("ASAN_OPTIONS");
    else
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    ASSERT_TRUE(server.WaitStarted());
    kill(server.Pid(), SIGSEGV);
    EXPECT_EQ(server.WaitExit(20s), 128 + SIGSEGV);

    const std::vector<std::string> logs = server.LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadAll(logs[0]);
    EXPECT_NE(log.find("MCU Server Start."), std::string::npos);
    EXPECT_NE(log.find("Exception code: C0000005 ACCESS_VIOLATION\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nCall stack:\r\n"), std::string::npos);
    const std::string rpt = ReadAll((server.Folder() / "velkron.RPT").string());
    EXPECT_NE(rpt.find("Exception code: C0000005 ACCESS_VIOLATION\r\n"), std::string::npos);
    // The console echo carries the report as it carries the log's lines.
    EXPECT_NE(server.Console().find("Exception code: C0000005 ACCESS_VIOLATION"), std::string::npos);
}
} // namespace
