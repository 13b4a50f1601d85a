#include <gtest/gtest.h>

#include <string>

#include "CaptureSink.h"
#include "Clock.h"
#include "Logger.h"
#include "UnknownUserLog.h"

namespace {

std::string Line(unsigned command, unsigned user)
{
    return "ignored command " + std::to_string(command) + " for user " + std::to_string(user) +
           ", who is not in the conference\n";
}

} // namespace

TEST(UnknownUserLog, EachIdOnceAtMostTenLinesInTenSecondsAndTheRestCounted)
{
    DebuggerCapture lines;
    ManualClock clock(1000);
    CUnknownUserLog log(nullptr, clock);
    log.Note(2057, 500);
    log.Note(2057, 500);
    log.Note(2110, 500);
    EXPECT_EQ(lines.Text(), Line(2057, 500)) << "one line for the id, whatever names it";

    for (uint32_t id = 501; id < 515; ++id)
        log.Note(2060, id);
    EXPECT_EQ(lines.Count("ignored command"), 10u);
    EXPECT_EQ(lines.Count(Line(2060, 509)), 1u);
    EXPECT_EQ(lines.Count(Line(2060, 510)), 0u) << "the window's lines are spent";

    clock.Advance(9999);
    log.Note(2060, 600);
    EXPECT_EQ(lines.Count("ignored command"), 10u);
    clock.Advance(1);
    log.Note(2060, 510); // held back before: once is enough
    log.Note(2051, 601);
    EXPECT_EQ(lines.Count(Line(2060, 510)), 0u);
    const std::string last =
        "6 more commands for users not in the conference were not logged\n" + Line(2051, 601);
    EXPECT_TRUE(lines.Text().ends_with(last)) << lines.Text();
}

TEST(UnknownUserLog, AFloodOfIdsKeepsMemoryAndLogBounded)
{
    DebuggerCapture lines;
    ManualClock clock;
    CUnknownUserLog log(nullptr, clock);
    const uint32_t flood = 3 * CUnknownUserLog::kMaxRemembered;
    for (uint32_t id = 1; id <= flood; ++id) {
        log.Note(2057, id);
        log.Note(2057, id);
        if (id % 100 == 0)
            clock.Advance(1000);
    }
    EXPECT_EQ(log.Remembered(), CUnknownUserLog::kMaxRemembered);
    // One window of ten lines (and its count of the rest) every ten seconds.
    const size_t windows = flood / 1000 + 1;
    EXPECT_LE(lines.Count("ignored command"), windows * CUnknownUserLog::kMaxLines);
    EXPECT_GE(lines.Count("ignored command"), (windows - 1) * CUnknownUserLog::kMaxLines);
}

TEST(UnknownUserLog, GoesThroughTheClientLogWhenThereIsOne)
{
    DebuggerCapture lines;
    Logger logger(Logger::kDebugger, 1);
    CUnknownUserLog log(&logger);
    log.Note(2059, 77);
    EXPECT_EQ(lines.Count(Line(2059, 77)), 1u);
    EXPECT_EQ(lines.Count("\r\n"), 1u) << "the logger's time stamp in front";
}
