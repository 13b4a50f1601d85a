#include "FreeSpaceProbe.h"

#include <sys/statvfs.h>

namespace {
class StatvfsProbe final : public IFreeSpaceProbe
{
public:
    int64_t AvailableBytes(const std::string& folder) const override
    {
        struct statvfs st;
        if (::statvfs(folder.c_str(), &st) != 0)
            return -1;
        return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    }
};
} // namespace

const IFreeSpaceProbe& IFreeSpaceProbe::System()
{
    // Never destroyed: the library's recorder outlives any static made after it
    // and, when the program ends while it records, still asks at its stop.
    static const StatvfsProbe* const probe = new StatvfsProbe;
    return *probe;
}
