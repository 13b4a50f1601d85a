#include "WorkShortage.h"

#include <sys/resource.h>

#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "ShortageLog.h"
#include "ThreadShortage.h"

namespace {
// Made before main, while memory is plentiful: the first shortage cannot make it.
ShortageLog g_log(Clock::System(),
                  ShortageLog::Texts{
                      "Shortage", "pieces of work", "all work", [] {
                          return std::string(
                              "each piece that meets it (a command, a video, a participant's "
                              "connection) is given up alone; the server and the others go on.");
                      }});

std::string AddressSpaceLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return "unknown";
    return limit.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_cur / 1024) + " KB";
}

std::string MemoryShort()
{
    return "memory: an allocation failed; ulimit -v " + AddressSpaceLimit();
}

// What ran short, from the exception in flight.
std::string WhatRanShort()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return MemoryShort();
    } catch (const std::system_error& error) {
        return ThreadShortage::Why(error.code().value());
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown failure";
    }
}
} // namespace

void WorkShortage::GaveUp(const char* what) noexcept
{
    try {
        const std::exception_ptr failure = std::current_exception();
        g_log.Refused([&failure, what] {
            std::string why;
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                why = WhatRanShort();
            }
            return why + "; given up: " + what;
        });
    } catch (...) {
        // The line is lost; the work was given up all the same.
    }
}

void WorkShortage::NoMemory(const char* what) noexcept
{
    try {
        g_log.Refused([what] { return MemoryShort() + "; given up: " + what; });
    } catch (...) {
    }
}

void WorkShortage::Check() noexcept
{
    try {
        g_log.Check();
    } catch (...) {
    }
}
