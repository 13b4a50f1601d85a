#pragma once
// A second user for tests of what one user's programs may see of another's:
// `nobody`, which a test running as root can switch a child to.
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

namespace other_user {
constexpr uid_t kUid = 65534;
constexpr gid_t kGid = 65534;

// Whether this test may start a process as the other user.
inline bool Available()
{
    return ::geteuid() == 0;
}

// In a forked child, before exec: drops to the other user, or ends the child with 125.
inline void Become()
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(kGid) != 0 || ::setuid(kUid) != 0)
        ::_exit(125);
}
} // namespace other_user
