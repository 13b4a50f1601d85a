#pragma once
#include <cstdint>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "LoopbackUtil.h"

// A client of the command port written from the wire layouts alone, so that
// the tests check the server against the records, not against its own code.

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return Get16(b, at) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}
inline std::string GetText(const std::vector<uint8_t>& b, size_t at, size_t width)
{
    std::string out;
    for (size_t i = at; i < at + width && i < b.size() && b[i]; ++i)
        out.push_back(static_cast<char>(b[i]));
    return out;
}

// The 108-byte login request.
inline std::vector<uint8_t> LoginBody(uint32_t confId, const std::string& name, const std::string& password)
{
    std::vector<uint8_t> b(108, 0);
    b[0] = 3;
    Put32(b, 4, confId);
    for (size_t i = 0; i < name.size() && i < 65; ++i)
        b[8 + i] = static_cast<uint8_t>(name[i]);
    for (size_t i = 0; i < password.size() && i < 32; ++i)
        b[73 + i] = static_cast<uint8_t>(password[i]);
    return b;
}

// A command: the 16-byte header (sender's id at 8, McuNo at 12) and the payload.
inline std::vector<uint8_t> Command(uint16_t id, uint32_t userId, const std::vector<uint8_t>& payload = {},
                                    uint32_t mcuNo = 10000)
{
    std::vector<uint8_t> b(16, 0);
    Put16(b, 0, id);
    Put32(b, 8, userId);
    Put32(b, 12, mcuNo);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> b(values.size() * 4, 0);
    size_t at = 0;
    for (uint32_t v : values) {
        Put32(b, at, v);
        at += 4;
    }
    return b;
}

class TestClient
{
public:
    explicit TestClient(uint16_t port) : m_fd(ConnectTo(port)) {}
    // From another loopback address, as another host would connect.
    TestClient(uint16_t port, const char* from) : m_fd(ConnectFrom(from, port)) {}
    // A connection the test accepted, playing a server the code under test connects to.
    struct Accepted
    {
        int fd;
    };
    explicit TestClient(Accepted accepted) : m_fd(accepted.fd) {}
    ~TestClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // Each command goes out at once, as the suite's clients send theirs: a
    // command that waits for the server's acknowledgement of the one before
    // would be late by the server's delayed acknowledgement.
    void SendAtOnce()
    {
        const int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    bool SendBody(const std::vector<uint8_t>& body) { return SendBytes(m_fd, Frame(body)); }
    bool SendRaw(const std::vector<uint8_t>& bytes) { return SendBytes(m_fd, bytes); }

    // One frame body; nothing when the connection ends or nothing comes in time.
    std::optional<std::vector<uint8_t>> Recv(int timeoutMs = 5000)
    {
        uint8_t head[6];
        if (!ReadFull(head, sizeof head, timeoutMs) || head[0] != 0xEE || head[4] != 0xEE)
            return std::nullopt;
        std::vector<uint8_t> body(head[2] | (head[3] << 8));
        if (!ReadFull(body.data(), body.size(), timeoutMs))
            return std::nullopt;
        return body;
    }
    // Reads and drops what has arrived, for a participant whose commands the test does not look at.
    void DrainAvailable()
    {
        uint8_t buffer[4096];
        while (recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    // Closes the connection with a reset, as a host that crashes or drops it does.
    void Abort()
    {
        const linger abort{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(m_fd);
        m_fd = -1;
    }
    // True once the server has closed the connection.
    bool WaitClosed(int timeoutMs = 5000)
    {
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return false;
            uint8_t byte;
            const ssize_t n = recv(m_fd, &byte, 1, 0);
            if (n <= 0)
                return true;
        }
    }

private:
    bool ReadFull(uint8_t* into, size_t count, int timeoutMs)
    {
        size_t got = 0;
        while (got < count) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return false;
            const ssize_t n = recv(m_fd, into + got, count - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

    int m_fd;
};
