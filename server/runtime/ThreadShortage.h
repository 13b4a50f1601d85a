#pragma once
#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <system_error>

// What runs short when velkron cannot make a participant's threads. Each
// participant takes two threads, each on a stack of its own: two memory maps
// a thread where the kernel gives the stack's guard page a map of its own
// (before Linux 6.13, as Debian 12's does), next to none after. So the limit
// of memory maps a process may hold (vm.max_map_count) or the system's limits
// on threads end a server's growth; memory runs short only under an
// address-space limit or where memory is not overcommitted.
namespace ThreadShortage {
// What ran short, with the limit that ended it, when a thread could not be
// made with `error` (its errno): the memory maps at vm.max_map_count, memory
// (also for EAGAIN when a stack of the default size would not fit under the
// address-space limit) or, for any other EAGAIN, the one thread that could
// not be made, with the threads of the process and the system beside the
// limits that may have refused it (ulimit -u, kernel.threads-max,
// kernel.pid_max, a service's TasksMax). Reads /proc: for a log line, not
// for every refusal.
std::string Why(int error);
// Logs, at ERROR, that the server cannot start for want of the thread of
// `what` (as "the work pool"), made with `error` (its errno), naming what
// ran short as Why does; with `error` 0, for want of memory ("Server cannot
// start: no memory for W."). Without memory for Why's reason the line names
// the error alone; on standard error while there is no logger yet.
void LogStartFailure(const char* what, int error) noexcept;
// Runs one piece of work; false when a shortage (no memory: std::bad_alloc,
// no thread: std::system_error) made it give up, which is handed to `lost`.
// Any other exception is a broken invariant that nothing can go on from: it
// is not caught, so that the crash report shows where it was thrown, with
// the stack still standing.
template <typename Piece, typename Lost> bool Survive(Piece&& piece, Lost&& lost)
{
    try {
        piece();
        return true;
    } catch (const std::bad_alloc& failure) {
        lost(failure);
    } catch (const std::system_error& failure) {
        lost(failure);
    }
    return false;
}
// Runs `piece`; when a shortage makes it give up, runs `undo` once out of
// the handler, then throws the shortage on as a new exception of its kind
// (std::bad_alloc, or std::system_error with its code) for the caller to
// give the piece up: an undo that locks, frees, logs, closes or joins does
// not belong in a handler, which holds its exception meanwhile, when
// thousands of threads may meet the shortage at once.
template <typename Piece, typename Undo> void UndoIfShort(Piece&& piece, Undo&& undo)
{
    int error = 0;
    try {
        piece();
        return;
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error& failure) {
        error = failure.code().value();
    }
    undo();
    if (error == 0)
        throw std::bad_alloc();
    throw std::system_error(error, std::generic_category());
}
// Runs one step of the program's start, `step` returning false when it
// failed and said why. False also when it found no memory or no thread:
// then LogStartFailure names what ran short for `what`, once the exception
// is gone, for the reason of a thread's line allocates.
template <typename Step> bool StartStep(const char* what, Step&& step)
{
    int refused = 0;
    try {
        return step();
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error& failure) {
        refused = failure.code().value();
    }
    LogStartFailure(what, refused);
    return false;
}
// What `failure` says, cut to fit `reason`, without allocating: for a
// handler to keep while it holds the exception, and a line to write after.
constexpr size_t kReasonSize = 160;
inline void CopyReason(const std::exception& failure, std::array<char, kReasonSize>& reason) noexcept
{
    std::strncpy(reason.data(), failure.what(), reason.size() - 1);
    reason.back() = '\0';
}
// The memory maps the process holds now (the lines of /proc/self/maps).
size_t MapCount();
// The system's limit of memory maps a process may hold; 0 when unknown.
size_t MapCountLimit();
} // namespace ThreadShortage
