// A piece of work given up for a shortage, counted in the catch handler that
// gives it up and logged afterwards: a program of its own, since it puts its
// own global operator new in place of the library's to count allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Event.h"
#include "ServerLogger.h"
#include "TempDir.h"
#include "WorkShortage.h"
#include "WorkShortageLog.h"

// Only the throwing forms are replaced: the nothrow ones stay the library's.
#include "ReplacedNew.h"

namespace {
// This thread's allocations while counting.
thread_local bool t_counting = false;
thread_local int t_allocations = 0;

size_t Occurrences(const std::string& text, const std::string& word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}
} // namespace

bool AllocationRefused(std::size_t) noexcept
{
    if (t_counting)
        ++t_allocations;
    return false;
}

// Thousands of threads may meet a shortage at once, each holding its
// exception while its handler runs: a handler that allocates, or waits for
// a lock, keeps them all alive and drains the runtime's emergency pool for
// exceptions, and the next throw ends the server. The process's own count
// takes no memory; its line is written afterwards, outside any handler.
TEST(WorkShortageTest, AHandlerGivingUpAPieceTakesNoMemory)
{
    TempDir dir;
    const std::string path = dir / "server.log";
    ServerLogger logger("MCU", path);
    logger.m_threshold = ServerLogger::kInfo;
    ServerLogger::SetProcess(&logger);
    for (int i = 0; i < 3; ++i) {
        try {
            throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
            t_counting = true;
            WorkShortage::GaveUp("a command");
            t_counting = false;
        }
        try {
            throw std::system_error(EAGAIN, std::generic_category());
        } catch (const std::system_error&) {
            t_counting = true;
            WorkShortage::GaveUp("a participant's connection");
            t_counting = false;
        }
    }
    EXPECT_EQ(t_allocations, 0);
    // Out of the handlers: the line (the first of a shortage, or what is
    // left at the stop when one began earlier in this process).
    WorkShortage::Check();
    WorkShortage::AtStop();
    ServerLogger::SetProcess(nullptr);
    const std::string log = ReadAll(path);
    EXPECT_EQ(Occurrences(log, "given up: a command (3), a participant's connection (3))"), 1u) << log;
}

namespace {
// A log of a test's own, on a clock moved by hand, writing to a file.
struct Logged
{
    TempDir dir;
    std::string path = dir / "server.log";
    ServerLogger logger{"MCU", path};
    ManualClock clock;
    WorkShortageLog log{clock};

    Logged()
    {
        logger.m_threshold = ServerLogger::kInfo;
        ServerLogger::SetProcess(&logger);
    }
    ~Logged() { ServerLogger::SetProcess(nullptr); }
    std::string Text() const { return ReadAll(path); }

    // `what` given up `times` times for `failure`, each in its handler.
    template <typename Failure> void GiveUp(const char* what, int times, const Failure& failure)
    {
        for (int i = 0; i < times; ++i) {
            try {
                throw failure;
            } catch (...) {
                log.GaveUp(what);
            }
        }
    }
};

const std::system_error kNoThread(EAGAIN, std::generic_category());
} // namespace

// Each line names every piece given up since the last, with its count and
// what ran short: the first when the shortage begins, then at most one a
// minute while pieces are given up, and the end once a minute has passed
// without one. Nothing is written from a handler: only Write writes.
TEST(WorkShortageTest, EachLineNamesEveryPieceGivenUpSinceTheLastWithItsCount)
{
    Logged logged;
    logged.GiveUp("a command", 2, std::bad_alloc());
    logged.GiveUp("a departure", 1, kNoThread);
    EXPECT_EQ(logged.Text().find("Shortage"), std::string::npos) << "written by the handlers";
    logged.log.Write();
    // Within the minute: counted for the next line.
    for (uint32_t at : {10000u, 30000u}) {
        logged.clock.SetTick(at);
        logged.GiveUp("a video frame", 1, std::bad_alloc());
        logged.log.Write();
    }
    logged.clock.SetTick(60000);
    logged.GiveUp("a command", 3, std::bad_alloc());
    logged.log.Write();
    // Quiet from 70 s: the end is written at 130 s, not before, and names
    // what was given up since the last line.
    logged.clock.SetTick(70000);
    logged.GiveUp("a login", 1, std::bad_alloc());
    logged.log.Write();
    logged.clock.SetTick(129999);
    logged.log.Write();
    logged.log.Write();
    logged.clock.SetTick(130000);
    logged.log.Write();
    logged.log.Write();

    const std::string text = logged.Text();
    const std::string memory = "memory: an allocation failed; ulimit -v ";
    const std::string threads = "threads: one thread could not be made";
    EXPECT_EQ(Occurrences(text, "Shortage: "), 3u) << text;
    const size_t first = text.find("Shortage: refusing pieces of work (" + memory);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(", and " + threads, first), std::string::npos) << text;
    EXPECT_NE(text.find("; given up: a command (2), a departure (1)): each piece that meets it", first),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Shortage: still refusing pieces of work now and then (" + memory), std::string::npos)
        << text;
    EXPECT_NE(text.find("; given up: a command (3), a video frame (2)): 5 refused since the last line."),
              std::string::npos)
        << text;
    EXPECT_EQ(Occurrences(text, threads), 1u) << "only where a thread failed: " << text;
    EXPECT_NE(text.find("Shortage: accepting all work again; 1 refused since the last line (a login (1))."),
              std::string::npos)
        << text;
}

// The pieces given up since the last line are written at the stop, due or
// not, and only once.
TEST(WorkShortageTest, ThePiecesGivenUpSinceTheLastLineAreWrittenAtTheStop)
{
    Logged logged;
    logged.GiveUp("a command", 2, std::bad_alloc());
    logged.log.Write();
    logged.clock.SetTick(10000);
    logged.GiveUp("a video frame", 1, kNoThread);
    logged.log.Write();
    logged.log.WriteRest();
    logged.log.WriteRest();
    const std::string text = logged.Text();
    EXPECT_EQ(Occurrences(text, "Shortage: "), 2u) << text;
    EXPECT_NE(text.find("Shortage: 1 refused since the last line (threads: one thread could not be made"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("; given up: a video frame (1)), at the stop."), std::string::npos) << text;
}

// Threads that give pieces up side by side lose none of them, and pieces of
// more kinds than the counters name are counted together.
TEST(WorkShortageTest, PiecesGivenUpSideBySideAreCountedExactly)
{
    Logged logged;
    static const char* const kNames[] = {"a command", "a departure", "a video frame"};
    // The lines name the pieces in the order they were first given up.
    for (const char* name : kNames)
        logged.GiveUp(name, 1, std::bad_alloc());
    constexpr int kThreads = 8;
    constexpr int kEach = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&logged, t] { logged.GiveUp(kNames[t % 3], kEach, std::bad_alloc()); });
    for (std::thread& thread : threads)
        thread.join();
    // Names spelled in another place are counted as one.
    const std::string command = "a command";
    logged.GiveUp(command.c_str(), 1, std::bad_alloc());
    std::vector<std::string> more;
    for (size_t i = 0; i < WorkShortageLog::kPieces; ++i)
        more.push_back("piece " + std::to_string(i));
    for (const std::string& name : more)
        logged.GiveUp(name.c_str(), 1, std::bad_alloc());
    logged.log.Write();
    ServerLogger::SetProcess(nullptr);
    const std::string text = logged.Text();
    EXPECT_NE(text.find("given up: a command (3002), a departure (3001), a video frame (2001), piece 0 (1)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("piece 28 (1), other pieces (3)): "), std::string::npos) << text;
}

namespace {
// A clock whose reading waits, once armed, until it is let go: a Write that
// reads it holds its lock meanwhile.
class HeldClock final : public Clock
{
public:
    uint32_t TickMs() const override
    {
        if (armed.exchange(false)) {
            reading.Set();
            release.Wait(10000);
        }
        return 0;
    }
    int64_t WallSeconds() const override { return 0; }
    mutable std::atomic<bool> armed{false};
    mutable Event reading{false};
    mutable Event release{false};
};
} // namespace

// A handler never waits for a line being written.
TEST(WorkShortageTest, AHandlerGivingUpAPieceWaitsForNoLineBeingWritten)
{
    HeldClock clock;
    WorkShortageLog log(clock);
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        log.GaveUp("a command");
    }
    clock.armed = true;
    std::thread writer([&] { log.Write(); });
    ASSERT_TRUE(clock.reading.Wait(10000));
    Event counted(false);
    std::thread handler([&] {
        try {
            throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
            log.GaveUp("a command");
        }
        counted.Set();
    });
    EXPECT_TRUE(counted.Wait(10000)) << "the handler waited for the line";
    clock.release.Set();
    handler.join();
    writer.join();
}
