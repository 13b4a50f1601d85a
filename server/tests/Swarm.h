#pragma once
// Thousands of participants of the command port in one thread, each from a
// loopback host of its own (127.0.x.y), as the desks of a company come and go
// together when a switch or a VPN gateway restarts. They send their logins as
// soon as their connections are made, keep themselves present with a
// keep-alive every 10 s, read everything the server sends and note who of
// their conference left. Written from the wire layouts alone, as TestClient.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommandHeader.h"
#include "LoopbackUtil.h"
#include "TestClient.h"

class Swarm
{
public:
    using SteadyClock = std::chrono::steady_clock;
    static constexpr uint16_t kLogout = 2116;
    static constexpr uint16_t kQuitInfo = 2052;
    static constexpr uint16_t kKicked = 6217;
    static constexpr uint16_t kKick = 2055;

    struct Member
    {
        int fd = -1;
        uint32_t conf = 0;
        // Sent at connect.
        std::vector<uint8_t> pending;
        std::vector<uint8_t> in;
        bool answered = false;
        bool admitted = false;
        uint16_t answer = 0;
        uint32_t id = 0;
        // The ids whose quit notices arrived.
        std::set<uint32_t> quits;
        // A kick notice arrived; the server ended the connection.
        bool kicked = false;
        bool ended = false;
    };

    // Host n of the swarm, or of the capacity tests' desks: 127.0.(1 + n / 250).(1 + n % 250).
    static std::string HostOf(int n)
    {
        return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
    }

    // Raises this process's soft descriptor limit to its hard one, which it
    // returns: the swarm's connections count against it.
    static rlim_t RaiseOwnLimit()
    {
        rlimit own{};
        getrlimit(RLIMIT_NOFILE, &own);
        own.rlim_cur = own.rlim_max;
        setrlimit(RLIMIT_NOFILE, &own);
        return own.rlim_max;
    }

    Swarm(uint16_t port, int size)
        : m_port(port), m_members(static_cast<size_t>(size)), m_epoll(epoll_create1(EPOLL_CLOEXEC))
    {
        m_thread = std::thread([this] { Loop(); });
    }
    ~Swarm()
    {
        m_stop = true;
        m_thread.join();
        for (Member& m : m_members)
            if (m.fd >= 0)
                close(m.fd);
        close(m_epoll);
    }
    Swarm(const Swarm&) = delete;
    Swarm& operator=(const Swarm&) = delete;

    // Members [first, first + count) connect at once to conference `confOf(n)`
    // and send their logins as soon as each connection is made.
    void Connect(int first, int count, const std::function<uint32_t(int)>& confOf)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int n = first; n < first + count; ++n) {
            Member& m = m_members[static_cast<size_t>(n)];
            m = Member{};
            m.conf = confOf(n);
            m.pending = Frame(LoginBody(m.conf, "desk" + std::to_string(n), m_password));
            m.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (m.fd < 0)
                continue;
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, HostOf(n).c_str(), &from.sin_addr);
            const sockaddr_in to = Loopback(m_port);
            bind(m.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
            // On loopback the connection is mostly made within connect: the
            // login goes at once then, else as soon as the socket is writable.
            if (connect(m.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
                const ssize_t sent = send(m.fd, m.pending.data(), m.pending.size(), MSG_NOSIGNAL);
                if (sent > 0)
                    m.pending.erase(m.pending.begin(), m.pending.begin() + sent);
            }
            epoll_event e{};
            e.events = EPOLLIN | EPOLLRDHUP | (m.pending.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
            e.data.u32 = static_cast<uint32_t>(n);
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, m.fd, &e);
        }
    }

    // How many of [first, first + count) have an answer, and how many were admitted.
    int Answered(int first, int count)
    {
        return Count(first, count, [](const Member& m) { return m.answered; });
    }
    int Admitted(int first, int count)
    {
        return Count(first, count, [](const Member& m) { return m.admitted; });
    }
    // The answer codes of members that were refused.
    std::vector<uint16_t> Refusals(int first, int count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint16_t> codes;
        for (int n = first; n < first + count; ++n)
            if (m_members[static_cast<size_t>(n)].answered && !m_members[static_cast<size_t>(n)].admitted)
                codes.push_back(m_members[static_cast<size_t>(n)].answer);
        return codes;
    }

    // Members [first, first + count) leave at once: with the logout command
    // first when `logout` says so for them, then a close, or a reset.
    enum class Leaving
    {
        kClose,
        kReset,
    };
    void Leave(int first, int count, Leaving how, const std::function<bool(int)>& logout = {})
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int n = first; n < first + count; ++n) {
            Member& m = m_members[static_cast<size_t>(n)];
            if (m.fd < 0)
                continue;
            if (logout && logout(n) && m.admitted)
                SendBytes(m.fd, Frame(Command(kLogout, m.id, U32s({m.id}))));
            if (how == Leaving::kReset) {
                const linger abort{1, 0};
                setsockopt(m.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
            close(m.fd);
            m.fd = -1;
        }
    }
    // Member n sends the frames of `bodies` in one write.
    void Send(int n, const std::vector<std::vector<uint8_t>>& bodies)
    {
        std::vector<uint8_t> bytes;
        for (const std::vector<uint8_t>& body : bodies) {
            const std::vector<uint8_t> frame = Frame(body);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        const Member& m = m_members[static_cast<size_t>(n)];
        if (m.fd >= 0)
            SendBytes(m.fd, bytes);
    }

    // The first of each `perConference` among [0, people) kicks the others of
    // its conference, with a ban of a minute: all the kicks at once.
    void KickAllButTheFirst(int people, int perConference)
    {
        const auto idOf = [&](int n) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_members[static_cast<size_t>(n)].id;
        };
        for (int first = 0; first < people; first += perConference) {
            const uint32_t chair = idOf(first);
            std::vector<std::vector<uint8_t>> kicks;
            for (int n = first + 1; n < first + perConference; ++n) {
                std::vector<uint8_t> kick = U32s({idOf(n), 0});
                Put16(kick, 4, 1);
                kicks.push_back(Command(kKick, chair, kick));
            }
            Send(first, kicks);
        }
    }

    // Leaves those of [first, first + count) for which `leaves` says so.
    void LeaveIf(int first, int count, Leaving how, const std::function<bool(int)>& leaves,
                 const std::function<bool(int)>& logout = {})
    {
        for (int n = first; n < first + count; ++n)
            if (leaves(n))
                Leave(n, 1, how, logout);
    }

    // Runs `f` on member n under the swarm's lock.
    template <class F> auto With(int n, F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_members[static_cast<size_t>(n)]);
    }

    void SetPassword(std::string password) { m_password = std::move(password); }
    // Shown every command that reaches an admitted member after its login's
    // answer, on the swarm's thread under its lock.
    void Observe(std::function<void(int, const std::vector<uint8_t>&)> observer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_observer = std::move(observer);
    }

private:
    int Count(int first, int count, bool (*which)(const Member&))
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int c = 0;
        for (int n = first; n < first + count; ++n)
            c += which(m_members[static_cast<size_t>(n)]) ? 1 : 0;
        return c;
    }

    void Loop()
    {
        std::vector<epoll_event> events(1024);
        auto lastKeepAlive = SteadyClock::now();
        while (!m_stop) {
            const int ready = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), 50);
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int i = 0; i < ready; ++i)
                Serve(events[static_cast<size_t>(i)]);
            if (SteadyClock::now() - lastKeepAlive > std::chrono::seconds(10)) {
                lastKeepAlive = SteadyClock::now();
                for (Member& m : m_members)
                    if (m.fd >= 0 && m.admitted)
                        SendBytes(m.fd, Frame(EncodeKeepAlive()));
            }
        }
    }

    void Serve(const epoll_event& event)
    {
        Member& m = m_members[event.data.u32];
        if (m.fd < 0)
            return;
        if ((event.events & EPOLLOUT) && !m.pending.empty()) {
            const ssize_t sent = send(m.fd, m.pending.data(), m.pending.size(), MSG_NOSIGNAL);
            if (sent > 0)
                m.pending.erase(m.pending.begin(), m.pending.begin() + sent);
            if (m.pending.empty()) {
                epoll_event e{};
                e.events = EPOLLIN | EPOLLRDHUP;
                e.data.u32 = event.data.u32;
                epoll_ctl(m_epoll, EPOLL_CTL_MOD, m.fd, &e);
            }
        }
        uint8_t buffer[16384];
        for (;;) {
            const ssize_t got = recv(m.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    close(m.fd);
                    m.fd = -1;
                    m.ended = true;
                }
                break;
            }
            m.in.insert(m.in.end(), buffer, buffer + got);
        }
        size_t at = 0;
        while (m.in.size() - at >= 6) {
            const size_t length = m.in[at + 2] | (m.in[at + 3] << 8);
            if (m.in.size() - at < 6 + length)
                break;
            const std::vector<uint8_t> body(m.in.begin() + static_cast<std::ptrdiff_t>(at + 6),
                                            m.in.begin() + static_cast<std::ptrdiff_t>(at + 6 + length));
            at += 6 + length;
            const bool wasAnswered = m.answered;
            Received(m, body);
            if (m_observer && wasAnswered && m.admitted && body.size() >= 2)
                m_observer(static_cast<int>(event.data.u32), body);
        }
        m.in.erase(m.in.begin(), m.in.begin() + static_cast<std::ptrdiff_t>(at));
    }

    static void Received(Member& m, const std::vector<uint8_t>& body)
    {
        if (body.size() < 2)
            return;
        if (!m.answered) {
            m.answered = true;
            m.answer = Get16(body, 0);
            m.admitted = m.answer == 0 && body.size() >= 86;
            if (m.admitted)
                m.id = Get32(body, 10);
            return;
        }
        if (Get16(body, 0) == kQuitInfo && body.size() >= 20)
            m.quits.insert(Get32(body, 16));
        if (Get16(body, 0) == kKicked)
            m.kicked = true;
    }

    uint16_t m_port;
    std::string m_password = "pw";
    std::mutex m_mutex;
    std::vector<Member> m_members;
    int m_epoll;
    std::function<void(int, const std::vector<uint8_t>&)> m_observer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
