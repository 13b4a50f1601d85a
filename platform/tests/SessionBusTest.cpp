#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "SessionBus.h"
#include "TempDir.h"

namespace {

// Sets or clears an environment variable for one test and puts it back.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    ~ScopedVariable() { Set(m_old); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(m_name, value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

// A listening socket at `path`, as a user session's bus keeps one.
int ListenAt(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// A bus that is there stays the one every D-Bus client of the program uses;
// without one, they are all pointed at an address that reaches nothing.
TEST(SessionBus, OnlyAnAbsentBusIsReplacedByNone)
{
    TempDir runtimeWithBus, emptyRuntime;
    const int bus = ListenAt(runtimeWithBus / "bus");
    ASSERT_GE(bus, 0);
    std::ofstream(emptyRuntime / "bus") << "a file, not a socket";
    const struct
    {
        const char* what;
        std::optional<std::string> address;
        std::optional<std::string> runtime;
        bool present;
        std::optional<std::string> addressAfter;
    } cases[] = {
        {"an address", "unix:path=/run/user/1000/bus", std::nullopt, true, "unix:path=/run/user/1000/bus"},
        {"the user session's socket", std::nullopt, runtimeWithBus / "", true, std::nullopt},
        {"an empty address and the socket", "", runtimeWithBus / "", true, ""},
        {"nothing", std::nullopt, std::nullopt, false, "disabled:"},
        {"an empty runtime folder", std::nullopt, "", false, "disabled:"},
        {"a runtime folder with a file named bus", std::nullopt, emptyRuntime / "", false, "disabled:"},
        {"an empty address", "", std::nullopt, false, "disabled:"},
        {"already none", "disabled:", runtimeWithBus / "", false, "disabled:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", c.address);
        const ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(SessionBus::Present(), c.present);
        SessionBus::KeepAbsent();
        const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, c.addressAfter);
    }
    ::close(bus);
}
