#pragma once
#include <arpa/inet.h>
#include <cstdint>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

// Whether `port` is free on every address for TCP (SOCK_STREAM) or UDP (SOCK_DGRAM) now.
inline bool PortFreeNow(int type, uint16_t port, uint16_t* bound = nullptr)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    sa.sin_port = htons(port);
    socklen_t len = sizeof sa;
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
    if (free && bound)
        *bound = ntohs(sa.sin_port);
    close(fd);
    return free;
}

// A port that was free on every address a moment ago, for TCP (SOCK_STREAM) or
// UDP (SOCK_DGRAM): the server binds the any-address. It is taken below the
// kernel's ephemeral range, so that no other test's connection or unbound
// socket is handed the same port before the server binds it.
inline uint16_t FreePort(int type)
{
    unsigned ephemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    constexpr unsigned kLow = 20000;
    if (ephemeralLow > kLow + 1000) {
        std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
        std::uniform_int_distribution<unsigned> port(kLow, ephemeralLow - 1);
        for (int tries = 0; tries < 200; ++tries) {
            const auto candidate = static_cast<uint16_t>(port(pick));
            if (PortFreeNow(type, candidate))
                return candidate;
        }
    }
    uint16_t any = 0;
    PortFreeNow(type, 0, &any);
    return any;
}
