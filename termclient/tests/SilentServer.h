#pragma once
// A server port for the terminal's program tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "WaitUntil.h"

// A port that takes connections and never answers: a terminal connected there
// has passed its start-up, and the settings write back that comes before its
// login.
class SilentServer
{
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length) == 0)
            port = ntohs(sa.sin_port);
    }
    ~SilentServer()
    {
        CloseConnections();
        ::close(m_fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // True once `n` connections have come in.
    bool WaitConnections(size_t n)
    {
        return WaitUntil([&] {
            for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                m_connections.push_back(fd);
            return m_connections.size() >= n;
        });
    }
    // Hangs up on every connection, those not taken in yet too.
    void CloseConnections()
    {
        for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            m_connections.push_back(fd);
        for (const int fd : m_connections)
            ::close(fd);
        m_connections.clear();
    }

    uint16_t port = 0;

private:
    int m_fd = -1;
    std::vector<int> m_connections;
};
