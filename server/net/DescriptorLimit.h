#pragma once
#include <cstdint>

// The process's limit of open descriptors. Every participant holds at least
// its connection, and every video sent to it two sockets more, so this limit,
// not memory, bounds how many people velkron serves. Shells and systemd start
// programs with a soft limit of 1,024 under a far higher hard one, a size kept
// for programs that use select(); velkron polls, so it takes the hard limit.
namespace DescriptorLimit {
// Raises the soft limit to the hard one, logs the limit velkron runs with and
// returns it.
uint64_t RaiseToHard();
// The soft limit in force.
uint64_t Current();
// How many more descriptors may be opened under the soft limit, or `enough`
// once at least that many may. Counts the open ones only when the highest
// `enough` numbers are not all free, which happens near the limit or after
// the process was near it. 0 when they cannot be counted.
uint64_t Free(uint64_t enough);
// True while at least `count` more descriptors may be opened.
bool HasFree(uint32_t count);
} // namespace DescriptorLimit
