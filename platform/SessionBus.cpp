#include "SessionBus.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {
constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";
// An address of no transport: libdbus and GLib refuse it at once, and without
// the variable they would autolaunch a bus.
constexpr const char* kNoBus = "disabled:";
} // namespace

namespace SessionBus {

bool Present()
{
    const char* address = std::getenv(kBusVariable);
    if (address && *address)
        return std::strcmp(address, kNoBus) != 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st
    {
    };
    return runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 &&
           S_ISSOCK(st.st_mode);
}

void KeepAbsent()
{
    if (!Present())
        ::setenv(kBusVariable, kNoBus, 1);
}

} // namespace SessionBus
