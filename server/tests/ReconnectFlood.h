#pragma once
// Connections to the command port that send `opening` once made and then
// nothing, each replaced at once when the server answers or closes it, and
// each connect still pending after 250 ms: the reconnect flood of a broken or
// hostile client, or a crowd of hosts each holding one connection that never
// logs in. Slot n connects from host `hostOf(n)` (one of 127.0.0.0/8), all
// served by one thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackUtil.h"

class ReconnectFlood
{
public:
    using SteadyClock = std::chrono::steady_clock;

    ReconnectFlood(uint16_t port, const std::function<std::string(size_t)>& hostOf, size_t count,
                   std::vector<uint8_t> opening = {})
        : m_port(port), m_opening(std::move(opening)), m_slots(count)
    {
        for (size_t n = 0; n < count; ++n)
            m_slots[n].from = hostOf(n);
        m_thread = std::thread([this] { Loop(); });
    }
    // `count` connections from the one host `from`.
    ReconnectFlood(uint16_t port, const std::string& from, size_t count, std::vector<uint8_t> opening = {})
        : ReconnectFlood(
              port, [&](size_t) { return from; }, count, std::move(opening))
    {}
    ~ReconnectFlood() { Stop(); }
    ReconnectFlood(const ReconnectFlood&) = delete;
    ReconnectFlood& operator=(const ReconnectFlood&) = delete;

    // Ends the flood and closes every connection it holds.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Connections opened so far, and those the server answered with the
    // no-data code or closed without it.
    int64_t Connects() const { return m_connects; }
    int64_t NoDataAnswers() const { return m_noData; }
    int64_t OtherCloses() const { return m_otherCloses; }
    // Slots whose connection is made now.
    int64_t Holding() const { return m_holding; }

private:
    struct Slot
    {
        std::string from;
        int fd = -1;
        bool connected = false;
        SteadyClock::time_point since;
    };

    void Open(Slot& slot)
    {
        if (slot.fd >= 0)
            close(slot.fd);
        slot.fd = -1;
        slot.connected = false;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, slot.from.c_str(), &source.sin_addr);
        const int late = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &late, sizeof late);
        const sockaddr_in to = Loopback(m_port);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
            (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            close(fd);
            return;
        }
        ++m_connects;
        slot.fd = fd;
        slot.since = SteadyClock::now();
    }

    // What the server sent before closing: the no-data answer (or the first
    // part of it, its head and body go out as two sends), or anything else.
    void NoteClose(int fd)
    {
        static const std::vector<uint8_t> noData = Frame({0x00, 0x10});
        uint8_t bytes[16];
        const ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0 && static_cast<size_t>(n) <= noData.size() && std::equal(bytes, bytes + n, noData.begin()))
            ++m_noData;
        else
            ++m_otherCloses;
    }

    void Loop()
    {
        for (Slot& slot : m_slots)
            Open(slot);
        std::vector<pollfd> polls(m_slots.size());
        while (!m_stop) {
            for (size_t i = 0; i < m_slots.size(); ++i)
                polls[i] = {m_slots[i].fd, static_cast<short>(m_slots[i].connected ? POLLIN : POLLOUT), 0};
            poll(polls.data(), polls.size(), 20);
            const auto now = SteadyClock::now();
            int64_t holding = 0;
            for (size_t i = 0; i < m_slots.size(); ++i) {
                Slot& slot = m_slots[i];
                const short events = polls[i].revents;
                if (slot.fd < 0) {
                    Open(slot);
                } else if (slot.connected) {
                    if (events & (POLLIN | POLLHUP | POLLERR)) {
                        NoteClose(slot.fd);
                        Open(slot);
                    }
                } else if (events & (POLLOUT | POLLHUP | POLLERR)) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error != 0) {
                        Open(slot);
                        continue;
                    }
                    slot.connected = true;
                    if (!m_opening.empty())
                        send(slot.fd, m_opening.data(), m_opening.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                } else if (now - slot.since > std::chrono::milliseconds(250)) {
                    Open(slot);
                }
                holding += slot.connected ? 1 : 0;
            }
            m_holding = holding;
        }
        for (Slot& slot : m_slots)
            if (slot.fd >= 0)
                close(slot.fd);
    }

    uint16_t m_port;
    std::vector<uint8_t> m_opening;
    std::vector<Slot> m_slots;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_connects{0};
    std::atomic<int64_t> m_noData{0};
    std::atomic<int64_t> m_otherCloses{0};
    std::atomic<int64_t> m_holding{0};
    std::thread m_thread;
};
