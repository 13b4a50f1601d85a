#pragma once
// Two network namespaces of the test's own, "near" and "far", joined by a
// point-to-point link that holds every IP packet for a fixed time in each
// direction: a wide-area link on one machine. The delay sits between the two
// kernels' TCP, acknowledgements included, so a sender's kernel waits for an
// acknowledgement as long as it would over the real link. Each namespace has a
// TUN device; a thread of this object moves each packet to the other one once
// its time has come, keeping the order of each direction, and keeps the TCP
// segments that crossed for the test to read.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class DelayedLink
{
    using Clock = std::chrono::steady_clock;

public:
    enum Side
    {
        kNear = 0,
        kFar = 1
    };
    static constexpr const char* kAddress[2] = {"10.81.0.1", "10.81.0.2"};

    // One IPv4 TCP segment that crossed, as the receiving kernel got it.
    struct Segment
    {
        Side from;
        uint16_t sourcePort;
        uint16_t destinationPort;
        std::vector<uint8_t> payload;
    };

    explicit DelayedLink(std::chrono::milliseconds delay) : m_delay(delay)
    {
        for (Side side : {kNear, kFar}) {
            std::thread([&, side] { m_error = MakeSide(side); }).join();
            if (!m_error.empty())
                return;
        }
        m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_thread = std::thread([this] { Forward(); });
    }
    ~DelayedLink()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        for (int fd : {m_tun[0], m_tun[1], m_namespace[0], m_namespace[1], m_stop})
            if (fd >= 0)
                ::close(fd);
    }
    DelayedLink(const DelayedLink&) = delete;
    DelayedLink& operator=(const DelayedLink&) = delete;

    // Empty when the link stands; else why it could not be made here.
    const std::string& Error() const { return m_error; }

    // While it lives, the thread that made it is inside that side's namespace.
    class Inside
    {
    public:
        Inside(const DelayedLink& link, Side side)
            : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
        {
            entered = m_home >= 0 && ::setns(link.m_namespace[side], CLONE_NEWNET) == 0;
        }
        ~Inside()
        {
            if (entered)
                ::setns(m_home, CLONE_NEWNET);
            if (m_home >= 0)
                ::close(m_home);
        }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
        bool entered = false;

    private:
        int m_home;
    };

    // Every TCP segment that has crossed so far, in the order each direction carried them.
    std::vector<Segment> Segments() const
    {
        std::lock_guard lock(m_lock);
        return m_segments;
    }

private:
    struct Held
    {
        Clock::time_point due;
        std::vector<uint8_t> packet;
    };

    // Called on a thread of its own, which the new namespace takes with it.
    std::string MakeSide(Side side)
    {
        if (::unshare(CLONE_NEWNET) != 0)
            return std::string("no network namespace of our own: ") + std::strerror(errno);
        m_namespace[side] = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        m_tun[side] = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (m_namespace[side] < 0 || m_tun[side] < 0)
            return std::string("no TUN device: ") + std::strerror(errno);
        ifreq request{};
        std::strcpy(request.ifr_name, "delayed");
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        if (::ioctl(m_tun[side], TUNSETIFF, &request) != 0)
            return std::string("TUNSETIFF: ") + std::strerror(errno);
        const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        auto set = [&](const char* name, unsigned long what, const char* address) {
            ifreq r{};
            std::strcpy(r.ifr_name, name);
            auto* in = reinterpret_cast<sockaddr_in*>(&r.ifr_addr);
            in->sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &in->sin_addr);
            return ::ioctl(control, what, &r) == 0;
        };
        auto up = [&](const char* name) {
            ifreq r{};
            std::strcpy(r.ifr_name, name);
            if (::ioctl(control, SIOCGIFFLAGS, &r) != 0)
                return false;
            r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP);
            return ::ioctl(control, SIOCSIFFLAGS, &r) == 0;
        };
        const bool ok = up("lo") && set("delayed", SIOCSIFADDR, kAddress[side]) &&
                        set("delayed", SIOCSIFNETMASK, "255.255.255.0") && up("delayed");
        const int error = errno;
        ::close(control);
        return ok ? std::string() : std::string("the link's addresses: ") + std::strerror(error);
    }

    void Note(Side from, const std::vector<uint8_t>& packet)
    {
        // IPv4 with a TCP segment whole in it.
        if (packet.size() < 20 || (packet[0] >> 4) != 4 || packet[9] != IPPROTO_TCP)
            return;
        const size_t ipHead = size_t(packet[0] & 0x0F) * 4;
        if (packet.size() < ipHead + 20)
            return;
        const size_t tcpHead = size_t(packet[ipHead + 12] >> 4) * 4;
        const size_t total = std::min<size_t>(packet.size(), size_t(packet[2]) << 8 | packet[3]);
        if (total < ipHead + tcpHead)
            return;
        Segment segment{from,
                        uint16_t(packet[ipHead] << 8 | packet[ipHead + 1]),
                        uint16_t(packet[ipHead + 2] << 8 | packet[ipHead + 3]),
                        {packet.begin() + long(ipHead + tcpHead), packet.begin() + long(total)}};
        std::lock_guard lock(m_lock);
        m_segments.push_back(std::move(segment));
    }

    void Forward()
    {
        std::deque<Held> held[2];
        std::vector<uint8_t> buffer(65536);
        for (;;) {
            const auto now = Clock::now();
            for (Side from : {kNear, kFar}) {
                while (!held[from].empty() && held[from].front().due <= now) {
                    const std::vector<uint8_t>& packet = held[from].front().packet;
                    Note(from, packet);
                    [[maybe_unused]] const ssize_t n = ::write(m_tun[1 - from], packet.data(), packet.size());
                    held[from].pop_front();
                }
            }
            int wait = -1;
            for (Side from : {kNear, kFar})
                if (!held[from].empty()) {
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(held[from].front().due - now);
                    wait = wait < 0 ? int(left.count()) : std::min(wait, int(left.count()));
                }
            pollfd p[3] = {{m_tun[kNear], POLLIN, 0}, {m_tun[kFar], POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(p, 3, wait) < 0 && errno != EINTR)
                return;
            if (p[2].revents & POLLIN)
                return;
            for (Side from : {kNear, kFar}) {
                if (!(p[from].revents & POLLIN))
                    continue;
                for (;;) {
                    const ssize_t n = ::read(m_tun[from], buffer.data(), buffer.size());
                    if (n <= 0)
                        break;
                    held[from].push_back({Clock::now() + m_delay, {buffer.begin(), buffer.begin() + n}});
                }
            }
        }
    }

    const std::chrono::milliseconds m_delay;
    std::string m_error;
    int m_namespace[2] = {-1, -1};
    int m_tun[2] = {-1, -1};
    int m_stop = -1;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<Segment> m_segments;
};
