#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "Clock.h"

// The log of the pieces of work given up for a shortage (see WorkShortage.h).
// A piece is given up in the catch handler that met the shortage, while its
// exception lives: when thousands of threads meet a shortage at once, handlers
// that allocated or waited for a lock would keep all their exceptions alive
// until the runtime's emergency pool for them ran dry, and the next throw
// would end the server. So a handler only counts, in fixed atomic counters,
// and the line is written afterwards by whoever calls Write outside a
// handler: when the shortage begins, at most once a minute while pieces are
// given up, and once a minute has passed without one. Each line names every
// piece given up since the last with its count.
class WorkShortageLog
{
public:
    static constexpr uint32_t kQuietMs = 60000;
    // Kinds of piece counted each under its name; any more are counted
    // together as "other pieces".
    static constexpr size_t kPieces = 32;

    explicit WorkShortageLog(const Clock& clock);

    // Counts `what` (a name that lives as long as the process: a literal)
    // given up for `failure`: takes no memory and no lock, never throws.
    void GaveUp(const char* what, const std::exception& failure) noexcept;
    // The same for the exception in flight, in a catch handler.
    void GaveUp(const char* what) noexcept;
    // The same for an allocation that failed without an exception.
    void NoMemory(const char* what) noexcept;
    // Writes the line that is due, if any: never from a catch handler, for
    // it takes a lock and memory. A line it cannot make is lost, and the
    // counts it would have named with it.
    void Write() noexcept;
    // Writes the pieces given up since the last line, whether a line is due
    // or not: at the stop, so that the last minute's count is not lost.
    void WriteRest() noexcept;

private:
    enum Cause
    {
        kMemory,
        kThreads,
        kOther,
        kCauses
    };
    struct Piece
    {
        std::atomic<const char*> what{nullptr};
        std::atomic<uint32_t> count{0};
    };
    // What the counts since the last line name, taken from the counters.
    struct Taken
    {
        uint32_t total = 0;
        // What ran short.
        std::string why;
        // Each piece with its count: "a command (3), a departure (1)".
        std::string pieces;
    };

    void Count(const char* what, Cause cause) noexcept;
    Taken Take();

    const Clock& m_clock;
    std::array<Piece, kPieces> m_pieces;
    std::atomic<uint32_t> m_otherPieces{0};
    std::array<std::atomic<uint32_t>, kCauses> m_causes{};
    // The errno of the last thread that could not be made.
    std::atomic<int> m_threadError{0};
    // A piece given up since the last Write.
    std::atomic<bool> m_counted{false};
    std::atomic<bool> m_inShortage{false};
    // Held by the one Write that writes; the rest go on without waiting.
    std::mutex m_writing;
    uint32_t m_lineAt = 0;
    std::atomic<uint32_t> m_lastGivenUp{0};
};
