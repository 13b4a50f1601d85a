#pragma once
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FreePort.h"

// Small loopback helpers for the server's socket tests: plain descriptors, so
// that the tests speak the wire as a client would, not through the code under test.

inline sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// A connected TCP client to 127.0.0.1:port, or -1.
inline int ConnectTo(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = Loopback(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// A connected TCP client to 127.0.0.1:port from the loopback address `from`
// (any of 127.0.0.0/8), so that tests can play several hosts; -1 on failure.
inline int ConnectFrom(const char* from, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    const sockaddr_in sa = Loopback(port);
    // The port is chosen at connect, as for any client: a bind that picked it
    // could run out of ports while earlier connections linger in TIME_WAIT.
    const int late = 1;
    if (fd >= 0)
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &late, sizeof late);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
        connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// True while process `pid` has a UDP socket bound to `port`. Asked of the
// process itself, not of the port: once released, a port may be taken at once
// by another program on the machine (another test's video channel, say).
inline bool HoldsUdpPort(pid_t pid, uint16_t port)
{
    // The inodes of the sockets bound to the port, from the kernel's table.
    std::set<std::string> bound;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const size_t colon = local.find(':');
        if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            bound.insert(inode);
    }
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with("socket:[") && bound.count(target.substr(8, target.size() - 9)))
            return true;
    }
    return false;
}

// The threads process `pid` runs now; 0 once it has ended.
inline size_t ThreadsOf(pid_t pid)
{
    std::error_code ec;
    size_t threads = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         it != std::filesystem::directory_iterator(); ++it)
        ++threads;
    return threads;
}

// A frame as a client writes it: head with the given spare bytes, then the body.
inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& body, uint8_t spare1 = 0, uint8_t spare5 = 0,
                                  uint8_t marker0 = 0xEE, uint8_t marker4 = 0xEE)
{
    std::vector<uint8_t> out = {
        marker0, spare1, static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8),
        marker4, spare5};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline bool SendBytes(int fd, const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Everything the peer sends until it closes or `timeoutMs` passes.
inline std::vector<uint8_t> ReadUntilClose(int fd, int timeoutMs, bool* closed = nullptr)
{
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (closed)
        *closed = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            if (closed)
                *closed = true;
            break;
        }
        if (n < 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// Polls `condition` every few milliseconds for at most `timeoutMs`.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
