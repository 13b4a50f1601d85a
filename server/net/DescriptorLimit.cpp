#include "DescriptorLimit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/resource.h>

#include "ServerLogger.h"

namespace {
unsigned long long Shown(rlim_t value)
{
    return value == RLIM_INFINITY ? ~0ULL : static_cast<unsigned long long>(value);
}
} // namespace

uint64_t DescriptorLimit::RaiseToHard()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        SERVER_LOG(ServerLogger::kWarn, "The limit of open descriptors cannot be read: %s",
                   std::strerror(errno));
        return 0;
    }
    const rlim_t before = limit.rlim_cur;
    if (limit.rlim_cur == limit.rlim_max) {
        SERVER_LOG(ServerLogger::kInfo, "Open descriptor limit: %llu (the hard limit).", Shown(before));
        return Shown(before);
    }
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        SERVER_LOG(ServerLogger::kWarn,
                   "Open descriptor limit: %llu; raising it to the hard limit %llu failed: %s", Shown(before),
                   Shown(limit.rlim_max), std::strerror(errno));
        return Shown(before);
    }
    SERVER_LOG(ServerLogger::kInfo, "Open descriptor limit: %llu (raised from %llu to the hard limit).",
               Shown(limit.rlim_cur), Shown(before));
    return Shown(limit.rlim_cur);
}

uint64_t DescriptorLimit::Current()
{
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? Shown(limit.rlim_cur) : 0;
}

namespace {
// The most numbers one poll looks at: a poll takes no more than the limit,
// and a small set keeps the copy small.
constexpr uint64_t kProbeStep = 1024;

// How many of the descriptor numbers [from, to), at most kProbeStep of them,
// are open: poll marks a number that is not open POLLNVAL, whatever kind of
// descriptor the others are. Nothing when the poll fails.
std::optional<uint64_t> OpenAmong(uint64_t from, uint64_t to)
{
    pollfd probe[kProbeStep];
    const size_t count = static_cast<size_t>(to - from);
    for (size_t i = 0; i < count; ++i)
        probe[i] = {static_cast<int>(from + i), 0, 0};
    if (poll(probe, count, 0) < 0)
        return std::nullopt;
    return static_cast<uint64_t>(
        std::count_if(probe, probe + count, [](const pollfd& p) { return !(p.revents & POLLNVAL); }));
}
} // namespace

uint64_t DescriptorLimit::Free(uint64_t enough)
{
    // A count that fails reads as none free: whoever asks keeps from taking
    // descriptors it cannot see are there.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX)
        return enough;
    const uint64_t soft = limit.rlim_cur;
    // The system hands out the lowest free number: while the highest `enough`
    // are all free, so many are, whatever is open below them.
    if (enough <= soft) {
        uint64_t to = soft;
        while (to > soft - enough) {
            const uint64_t step = std::min(kProbeStep, to - (soft - enough));
            const std::optional<uint64_t> open = OpenAmong(to - step, to);
            if (!open)
                return 0;
            if (*open > 0)
                break;
            to -= step;
        }
        if (to == soft - enough)
            return enough;
    }
    uint64_t open = 0;
    for (uint64_t from = 0; from < soft; from += kProbeStep) {
        const std::optional<uint64_t> among = OpenAmong(from, std::min(soft, from + kProbeStep));
        if (!among)
            return 0;
        open += *among;
    }
    return soft - std::min(open, soft);
}

bool DescriptorLimit::HasFree(uint32_t count)
{
    return Free(count) >= count;
}
