#include "SdNotify.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int SdNotify(const std::string& state)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path)
        return 0;
    const size_t pathLen = std::strlen(path);
    sockaddr_un address{};
    if ((path[0] != '/' && path[0] != '@') || pathLen >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, pathLen);
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + pathLen);
    const ssize_t n =
        sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), len);
    close(fd);
    return n == static_cast<ssize_t>(state.size()) ? 1 : -1;
}
