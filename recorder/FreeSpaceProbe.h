#pragma once
#include <cstdint>
#include <string>

// Bytes of a folder's file system that the calling user may still fill; -1
// when the system cannot tell. Tests hand the recorder a probe of their own.
class IFreeSpaceProbe
{
public:
    virtual ~IFreeSpaceProbe() = default;
    virtual int64_t AvailableBytes(const std::string& folder) const = 0;

    // statvfs: the blocks available to an unprivileged user.
    static const IFreeSpaceProbe& System();
};
