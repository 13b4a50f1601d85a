#pragma once
// The owner, group and permission bits of a file, compared and printed as a
// whole, for tests of writes that must leave them as they were.
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

struct Owner
{
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Owner&) const = default;
};

inline void PrintTo(const Owner& o, std::ostream* out)
{
    *out << o.uid << ":" << o.gid << " mode " << std::oct << o.mode;
}

// All zero when `path` cannot be looked at.
inline Owner OwnerOf(const std::string& path)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}
