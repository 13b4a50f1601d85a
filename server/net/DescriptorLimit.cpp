#include "DescriptorLimit.h"

#include <cerrno>
#include <cstring>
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
