#pragma once
// The server's side of the audio port on loopback: keeps every datagram the
// channel sends and answers from the port the channel was told about.
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

inline int BoundLoopbackUdp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
}

inline uint16_t LocalPortOf(int fd)
{
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(addr.sin_port);
}

inline void SendTo(int fd, const std::vector<uint8_t>& bytes, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

class FakeAudioServer
{
public:
    FakeAudioServer() : m_fd(BoundLoopbackUdp()), m_thread([this] { Run(); }) {}
    ~FakeAudioServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    uint16_t Port() const { return LocalPortOf(m_fd); }
    void SendToClient(const std::vector<uint8_t>& bytes, uint16_t clientPort) { SendTo(m_fd, bytes, clientPort); }

    std::vector<std::vector<uint8_t>> Received(uint8_t type) const
    {
        std::lock_guard guard(m_lock);
        std::vector<std::vector<uint8_t>> out;
        for (const auto& d : m_received)
            if (!d.empty() && d[0] == type)
                out.push_back(d);
        return out;
    }
    size_t Count(uint8_t type) const { return Received(type).size(); }

private:
    void Run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            uint8_t buffer[8192];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0)
                continue;
            std::lock_guard guard(m_lock);
            m_received.emplace_back(buffer, buffer + got);
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_received;
    std::thread m_thread;
};
