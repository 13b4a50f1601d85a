// The player as a user starts it, from a program folder of its own.
#include <gtest/gtest.h>

#include "LeftRunning.h"
#include "ProgramFolder.h"
#include "TempDir.h"

#include <fcntl.h>

namespace {

TEST(OstrelProgram, WithoutASessionBusItStartsNoneAndLeavesNothingRunning)
{
    TempDir dir;
    const ProgramFolder program(dir / "prog/", OSTREL_PROGRAM, 0);
    const std::string home = dir / "home";
    const LeftRunning left = RunWithoutSessionBus({program.folder + "ostrel"}, [&] {
        // Its file association goes to the desktop's folders of this home.
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
    });
    if (!left.skipped.empty())
        GTEST_SKIP() << left.skipped;
    EXPECT_TRUE(left.windowShown);
    EXPECT_TRUE(left.ended) << "still running after SIGTERM";
    EXPECT_TRUE(left.processes.empty()) << "left running: " << ::testing::PrintToString(left.processes);
}

} // namespace
