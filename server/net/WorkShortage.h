#pragma once
#include <exception>
#include <utility>

#include "ThreadShortage.h"

// A piece of work given up for want of memory or threads while velkron
// serves: a command, a frame, a participant's connection. Each is caught
// where it can be given up alone, leaving nothing half done, and the server
// and everyone else go on. The handler that gives a piece up only counts it;
// the shortage is logged afterwards, outside any handler, as a refused login
// is: when it begins, at most a line a minute while it lasts, and once it has
// ended, each line naming the pieces given up with their counts (see
// WorkShortageLog).
namespace WorkShortage {
// Called in a catch block: `what` names the piece given up ("a command of a
// participant"); the exception in flight names what ran short (memory for
// std::bad_alloc, the thread's errno for std::system_error). Takes no memory
// and no lock, and never throws: the line is written by the next Check.
void GaveUp(const char* what) noexcept;
// The same for the exception `failure`.
void GaveUp(const char* what, const std::exception& failure) noexcept;
// The same where no exception is in flight, an allocation that failed; the
// line, if one is due, is written at once.
void NoMemory(const char* what) noexcept;
// Writes the line that is due, if any: the pieces given up since the last
// line, or the end once a minute has passed without one. Never in a catch
// block.
void Check() noexcept;
// Writes the pieces given up since the last line, due or not: at the stop.
void AtStop() noexcept;

// Runs one piece of work as ThreadShortage::Survive does; a shortage that
// makes it give up is counted as `what`, and logged once out of the handler.
template <typename Piece> bool Run(const char* what, Piece&& piece)
{
    const bool done = ThreadShortage::Survive(
        std::forward<Piece>(piece), [what](const std::exception& failure) { GaveUp(what, failure); });
    if (!done)
        Check();
    return done;
}
} // namespace WorkShortage
