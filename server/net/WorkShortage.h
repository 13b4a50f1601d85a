#pragma once
#include <utility>

#include "ThreadShortage.h"

// A piece of work given up for want of memory or threads while velkron
// serves: a command, a frame, a participant's connection. Each is caught
// where it can be given up alone, leaving nothing half done, and the server
// and everyone else go on. The shortage is logged as a refused login is: when
// it begins, at most a line a minute while it lasts, and once it has ended.
namespace WorkShortage {
// Called in a catch block: `what` names the piece given up ("a command of a
// participant"); the exception in flight names what ran short (memory for
// std::bad_alloc, the thread's errno for std::system_error). Never throws: a
// line it cannot write is lost.
void GaveUp(const char* what) noexcept;
// The same where no exception is in flight: an allocation that failed.
void NoMemory(const char* what) noexcept;
// Logs the end once a minute has passed without a piece given up.
void Check() noexcept;

// Runs one piece of work as ThreadShortage::Survive does; a shortage that
// makes it give up is logged as `what`.
template <typename Piece> bool Run(const char* what, Piece&& piece)
{
    return ThreadShortage::Survive(std::forward<Piece>(piece),
                                   [what](const std::exception&) { GaveUp(what); });
}
} // namespace WorkShortage
