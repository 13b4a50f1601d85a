// The real server program while one in 8, 20 or 50 of its allocations and
// thread creations fail for a window (FaultShim.c preloaded into it), judged
// by what its clients are left with once the window is over; each rate has a
// run with the shim preloaded and no faults beside it as its control.
// - Viewers that come and go: twenty conferences of three video sources and a
//   viewer watching all three, which leaves (logs out, then closes) and logs
//   in again a second later with a new video socket, over and over, its old
//   sockets kept open and read; the sources send ten frames a second to
//   wherever they were last told. Once every viewer has left for good, no
//   source is still told to send; while a newcomer's views show that the
//   sources' frames are relayed, not one datagram reaches a departed
//   viewer's socket; once the newcomers have left too, velkron holds exactly
//   the UDP sockets it held before its first client.
// - Banners: forty conferences of three, one member setting a new banner
//   every 100 ms. Afterwards every member was last shown, byte for byte, the
//   banner a newcomer is given; and a newcomer to a conference all of whose
//   members left, during or after the window, is given none.
// Members the server ends or refuses meanwhile log in again, as their
// clients would; velkron stays up throughout.
//
// Every rate and scenario is a test of its own, run side by side with the
// others against a server of its own. The seeds run are those of
// VELKRON_VIEW_FAULT_SEEDS (a comma-separated list; 1 by default, CI's
// share), the window's length is VELKRON_VIEW_FAULT_WINDOW_MS (20 s by
// default).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Desk.h"
#include "FaultSeeds.h"
#include "LoopbackUtil.h"
#include "MediaPackets.h"
#include "MediaPeer.h"
#include "RtpPacket.h"
#include "RtpSession.h"
#include "Swarm.h"
#include "TestClient.h"
#include "UdpSockets.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint16_t kCmdSetBanner = 2194;
constexpr uint16_t kCmdBanner = 6290;
// A client gives up on a login not answered in this time, and logs in again.
constexpr auto kLoginGiveUp = 10s;
// A member out is logged in again at most this often: a server refusing
// every login is not to be flooded with them.
constexpr auto kRetryAfter = 100ms;
// The shim reads its clock as it handles the signal, a moment after the
// signal has left the pending set, where the test sees it: what a handler
// preempted just then may take on a loaded machine.
constexpr auto kWindowSlack = 500ms;

int WindowMs()
{
    const char* text = getenv("VELKRON_VIEW_FAULT_WINDOW_MS");
    return text && *text ? std::stoi(text) : 20000;
}

bool DescriptorsEnough()
{
    return Swarm::RaiseOwnLimit() >= 2048;
}

bool Running(Velkron& server)
{
    return server.WaitExit(0ms) == -1;
}

std::string Tail(const std::string& text, size_t size = 3000)
{
    return text.substr(text.size() > size ? text.size() - size : 0);
}

// The local ports of the UDP sockets process `pid` holds, sorted.
std::vector<uint16_t> UdpPortsOf(pid_t pid)
{
    return ::UdpPortsOf("/proc/" + std::to_string(pid));
}

// The port a socket of the test's is bound to. The test's own sockets take
// theirs from the kernel's ephemeral range, as clients' do: the ports below
// it are where FreePort finds each velkron its audio port, which one of the
// hundreds of video sockets a run opens could otherwise take first.
uint16_t LocalPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? ntohs(address.sin_port) : 0;
}

std::string PortList(const std::vector<uint16_t>& ports)
{
    std::string text;
    for (const uint16_t port : ports)
        text += " " + std::to_string(port);
    return text.empty() ? " none" : text;
}

// True while `signal` waits for process `pid` or any of its threads.
bool SignalPending(pid_t pid, int signal)
{
    const uint64_t bit = uint64_t{1} << (signal - 1);
    const auto pending = [bit](const std::filesystem::path& status, const std::string& field) {
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(field))
                return (std::stoull(line.substr(field.size()), nullptr, 16) & bit) != 0;
        return false;
    };
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    if (pending(proc / "status", "ShdPnd:"))
        return true;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(proc / "task", ec);
         it != std::filesystem::directory_iterator(); ++it)
        if (pending(it->path() / "status", "SigPnd:"))
            return true;
    return false;
}

// A loopback host's address in host order.
uint32_t HostAddress(const std::string& host)
{
    in_addr address{};
    inet_pton(AF_INET, host.c_str(), &address);
    return ntohl(address.s_addr);
}

uint32_t Le32(std::span<const uint8_t> bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// A member of a swarm as the driver sees it.
struct Seen
{
    uint32_t id = 0;
    bool admitted = false;
    bool answered = false;
    // Closed by the server, refused, or never connected.
    bool out = false;
};

Seen SeenOf(Swarm& swarm, int n)
{
    return swarm.With(n, [](const Swarm::Member& m) {
        return Seen{m.id, m.admitted && m.fd >= 0, m.answered,
                    m.fd < 0 || m.ended || (m.answered && !m.admitted)};
    });
}

// The server under the shim, failing one in `oneIn` of its allocations and
// thread creations while the window is open (none with 0, the control).
class FaultedServer
{
public:
    FaultedServer(int oneIn, uint64_t seed) : m_oneIn(oneIn)
    {
        server.CopyIn(FAULT_SHIM, "fault_shim.so");
        server.AddEnvironment("LD_PRELOAD=" + (server.Folder() / "fault_shim.so").string());
        server.AddEnvironment("FAULT_SHIM_ONE_IN=" + std::to_string(oneIn));
        server.AddEnvironment("FAULT_SHIM_SEED=" + std::to_string(seed));
        server.AddEnvironment("FAULT_SHIM_WINDOW_MS=" + std::to_string(WindowMs()));
    }

    // Started; what it held before its first client noted.
    testing::AssertionResult Start()
    {
        if (!server.Start() || !server.WaitStarted())
            return testing::AssertionFailure() << "the server starts\n" << server.Console();
        udpBefore = UdpPortsOf(server.Pid());
        return testing::AssertionSuccess();
    }

    // Opens the shim's window; the time by which it has closed again.
    SteadyClock::time_point OpenWindow()
    {
        kill(server.Pid(), SIGUSR1);
        WaitUntil([&] { return !SignalPending(server.Pid(), SIGUSR1); }, 10000);
        return SteadyClock::now() + milliseconds(WindowMs()) + kWindowSlack;
    }

    // Still up, then stopped: with 0, and with the faults met that were asked for.
    void Finish(const std::string& label)
    {
        ASSERT_TRUE(Running(server)) << "velkron ended\n" << Tail(server.Console());
        EXPECT_EQ(server.Terminate(60s), 0) << Tail(server.Console());
        const std::string console = server.Console();
        const size_t line = console.find("fault shim: failed ");
        ASSERT_NE(line, std::string::npos) << "the shim's count\n" << Tail(console);
        std::printf("%s: %s\n", label.c_str(), console.substr(line, console.find('\n', line) - line).c_str());
        if (m_oneIn == 0)
            EXPECT_NE(console.find("fault shim: failed 0 calls"), std::string::npos)
                << "the control failed calls";
        else
            EXPECT_EQ(console.find("fault shim: failed 0 calls"), std::string::npos) << "no fault was met";
    }

    Velkron server;
    std::vector<uint16_t> udpBefore;

private:
    int m_oneIn;
};

// What the driver keeps of one member's connection.
struct Client
{
    // Its first commands once in: a report of its devices, or a viewer's requests.
    bool firstSent = false;
    SteadyClock::time_point connectedAt{};
};

// ---------------------------------------------------------------------------
// Viewers leaving.

constexpr int kGroups = 20;
constexpr int kSources = 3;
// In each group's conference: its sources, its viewer, and a newcomer (the
// prober) that comes only after the window.
enum ViewRole
{
    kViewer = kSources,
    kProber,
    kViewRoles
};
constexpr int kViewMembers = kGroups * kViewRoles;
constexpr uint32_t kFirstViewConf = 9000;
constexpr auto kMediaTick = 20ms;
// Ten frames a second.
constexpr int kTicksPerFrame = 5;
constexpr auto kAway = 1000ms;
// How long a viewer watches before it leaves, in milliseconds.
constexpr int kWatchMinMs = 700;
constexpr int kWatchMaxMs = 1500;
// Frames of each source the prober is to get before the departed sockets are looked at.
constexpr int kProofFrames = 2;

int ViewMember(int g, int role)
{
    return g * kViewRoles + role;
}
uint32_t ViewConf(int n)
{
    return kFirstViewConf + static_cast<uint32_t>(n / kViewRoles);
}

// One login's video socket, a viewer's or a prober's, bound to its host.
struct VideoSocket
{
    int group = 0;
    int role = 0;
    int login = 0;
    // The login's id once admitted; 0 for one never admitted.
    uint32_t userId = 0;
    bool departed = false;
    // When, since the window opened.
    int64_t departedAt = 0;
    RtpSession session;
    // Since the mark: every datagram, the server ports they came from and
    // the frames among them, each source's numbers.
    uint64_t datagrams = 0;
    std::set<uint16_t> fromPorts;
    std::map<uint32_t, std::vector<uint32_t>> frames;
    // All along: each source's frames, and the datagrams from each of velkron's ports.
    std::map<uint32_t, uint64_t> framesEver;
    std::map<uint16_t, uint64_t> heardEver;
};

class ViewersRun
{
public:
    ViewersRun(int oneIn, uint64_t seed, std::string label)
        : m_faulted(oneIn, seed), m_random(static_cast<std::mt19937::result_type>(seed)),
          m_label(std::move(label))
    {}
    ~ViewersRun()
    {
        // The swarm's thread calls the observer, which uses what follows.
        m_swarm.reset();
        m_stop = true;
        if (m_media.joinable())
            m_media.join();
    }
    ViewersRun(const ViewersRun&) = delete;
    ViewersRun& operator=(const ViewersRun&) = delete;

    void Run()
    {
        ASSERT_TRUE(SetUp());
        Window();
        AfterWindow();
    }

private:
    struct Source
    {
        RtpSession session;
        // Where the source was last asked to send, 0 when told to stop; the id it sends as.
        std::atomic<uint16_t> sendTo{0};
        std::atomic<uint32_t> id{0};
        // When it was last asked to send, since the window opened.
        std::atomic<int64_t> askedAt{0};
    };
    // A viewer's or prober's logins, as the driver keeps them.
    struct Watcher
    {
        bool in = false;
        SteadyClock::time_point until{};
        VideoSocket* socket = nullptr;
        int logins = 0;
        // The sources whose views this login opened.
        std::set<uint32_t> opened;
    };

    // Everyone in and watching, the frames arriving, before the window.
    testing::AssertionResult SetUp()
    {
        if (testing::AssertionResult started = m_faulted.Start(); !started)
            return started;
        m_swarm = std::make_unique<Swarm>(m_faulted.server.tcpPort, kViewMembers);
        m_swarm->Observe([this](int n, const std::vector<uint8_t>& body) { Observed(n, body); });
        for (int g = 0; g < kGroups; ++g)
            for (int s = 0; s < kSources; ++s)
                if (m_sources[g][s].session.OpenPort(0, HostAddress(Swarm::HostOf(ViewMember(g, s)))) !=
                    kRtpOk)
                    return testing::AssertionFailure()
                           << "source " << s << " of group " << g << ": its socket";
        m_media = std::thread([this] { MediaLoop(); });
        const auto now = SteadyClock::now();
        for (int g = 0; g < kGroups; ++g) {
            for (int s = 0; s < kSources; ++s)
                Connect(ViewMember(g, s));
            LogIn(g, kViewer, now + 1h);
        }
        if (!WaitUntil(
                [&] {
                    TickSources();
                    return SourcesIn() == kGroups * kSources && WatchersIn(kViewer) == kGroups;
                },
                60000))
            return testing::AssertionFailure() << SourcesIn() << " sources and " << WatchersIn(kViewer)
                                               << " viewers of " << kGroups << " in";
        if (!WatchAll(kViewer))
            return testing::AssertionFailure() << "every viewer is granted each source's video";
        if (!WaitUntil([&] { return SeesAll(kViewer, 1, 0); }, 20000))
            return testing::AssertionFailure() << "every viewer gets each source's frames";
        return testing::AssertionSuccess();
    }

    // Viewers come and go until the window closes; the server ends and refuses whom it must.
    void Window()
    {
        const auto closed = m_faulted.OpenWindow();
        const auto now = SteadyClock::now();
        m_opened = now;
        const auto end = now + milliseconds(WindowMs());
        for (int g = 0; g < kGroups; ++g)
            WatcherOf(g, kViewer).until = now + WatchTime();
        for (auto next = now; next < end && Running(m_faulted.server); next += kMediaTick) {
            std::this_thread::sleep_until(next);
            TickSources();
            for (int g = 0; g < kGroups; ++g)
                CycleViewer(g);
        }
        std::this_thread::sleep_until(closed);
    }

    void AfterWindow()
    {
        ASSERT_TRUE(Running(m_faulted.server)) << "velkron ended during the window\n"
                                               << Tail(m_faulted.server.Console());
        // Sources ended during the window come back; every viewer then leaves for good.
        EXPECT_TRUE(WaitUntil(
            [&] {
                TickSources();
                return SourcesIn() == kGroups * kSources;
            },
            30000))
            << SourcesIn() << " of " << kGroups * kSources << " sources back in";
        // A login in flight is answered first: one closed unanswered might still be admitted after.
        WaitUntil(
            [&] {
                for (int g = 0; g < kGroups; ++g) {
                    const Seen seen = SeenOf(*m_swarm, ViewMember(g, kViewer));
                    if (WatcherOf(g, kViewer).in && !seen.answered && !seen.out)
                        return false;
                }
                return true;
            },
            10000);
        std::map<int, uint32_t> departed;
        for (int g = 0; g < kGroups; ++g)
            if (WatcherOf(g, kViewer).in) {
                const Seen seen = SeenOf(*m_swarm, ViewMember(g, kViewer));
                if (seen.admitted)
                    departed[g] = seen.id;
                Leave(g, kViewer);
            }
        int logins = 0;
        for (int g = 0; g < kGroups; ++g)
            logins += WatcherOf(g, kViewer).logins;
        std::printf("%s: %d viewer logins, %d members ended or refused during the window\n", m_label.c_str(),
                    logins, m_outs);

        DeparturesHandled(departed, "every viewer left");
        ExpectNoSourceSending("once every viewer has left");

        // A newcomer to each conference watches all three of its sources: the
        // frames are relayed, and would reach any departed viewer still a receiver.
        const uint32_t first = Mark();
        const auto now = SteadyClock::now();
        for (int g = 0; g < kGroups; ++g)
            LogIn(g, kProber, now + 1h);
        EXPECT_TRUE(WaitUntil([&] { return WatchersIn(kProber) == kGroups; }, 20000))
            << WatchersIn(kProber) << " of " << kGroups << " newcomers in";
        EXPECT_TRUE(WatchAll(kProber)) << "every newcomer is granted each source's video";
        if (!WaitUntil([&] { return SeesAll(kProber, kProofFrames, first); }, 20000))
            ADD_FAILURE() << "the newcomers get each source's frames:" << FramesMissing(first);
        ExpectNothingAtDepartedSockets();

        std::map<int, uint32_t> probers;
        for (int g = 0; g < kGroups; ++g) {
            const Seen seen = SeenOf(*m_swarm, ViewMember(g, kProber));
            if (seen.admitted)
                probers[g] = seen.id;
            Leave(g, kProber);
        }
        DeparturesHandled(probers, "the newcomers left");
        ExpectNoSourceSending("once the newcomers have left too");
        const std::vector<uint16_t> held = UdpPortsOf(m_faulted.server.Pid());
        EXPECT_EQ(held.size(), m_faulted.udpBefore.size())
            << "velkron's UDP sockets once nobody watches: ports" << PortList(held)
            << "; before its first client: ports" << PortList(m_faulted.udpBefore);
        m_faulted.Finish(m_label);
    }

    // ---- members

    void Connect(int n)
    {
        m_clients[n] = Client{false, SteadyClock::now()};
        m_swarm->Connect(n, 1, ViewConf);
    }

    // Closed, after a logout when admitted and `logout`; what the login was told forgotten.
    void Drop(int n, bool logout)
    {
        m_swarm->Leave(n, 1, Swarm::Leaving::kClose, [logout](int) { return logout; });
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_grants.erase(n);
        }
        if (n % kViewRoles < kSources) {
            Source& source = m_sources[n / kViewRoles][n % kViewRoles];
            source.sendTo = 0;
            source.id = 0;
        }
    }

    // True when member n's login is lost: ended, refused, or not answered in time.
    bool Lost(int n, const Seen& seen)
    {
        return seen.out || (!seen.answered && SteadyClock::now() - m_clients[n].connectedAt > kLoginGiveUp);
    }

    // The sources stay in: one out logs in again and reports its camera.
    void TickSources()
    {
        for (int g = 0; g < kGroups; ++g)
            for (int s = 0; s < kSources; ++s) {
                const int n = ViewMember(g, s);
                const Seen seen = SeenOf(*m_swarm, n);
                Client& client = m_clients[n];
                if (Lost(n, seen)) {
                    if (SteadyClock::now() - client.connectedAt < kRetryAfter)
                        continue;
                    ++m_outs;
                    Note(g, NameOf(s, s) + " (user " + std::to_string(seen.id) +
                                ") ended or refused: logs in again");
                    Drop(n, false);
                    Connect(n);
                } else if (seen.admitted && !client.firstSent) {
                    m_swarm->Send(n, {Command(kCmdAvInfo, seen.id, {1, 1, 1, 0})});
                    m_sources[g][s].id = seen.id;
                    client.firstSent = true;
                    Note(g, NameOf(s, s) + " in as user " + std::to_string(seen.id));
                }
            }
    }

    int SourcesIn()
    {
        int in = 0;
        for (int g = 0; g < kGroups; ++g)
            for (int s = 0; s < kSources; ++s)
                in += m_clients[ViewMember(g, s)].firstSent && SeenOf(*m_swarm, ViewMember(g, s)).admitted
                          ? 1
                          : 0;
        return in;
    }

    Watcher& WatcherOf(int g, int role) { return m_watchers[g][role - kViewer]; }

    int WatchersIn(int role)
    {
        int in = 0;
        for (int g = 0; g < kGroups; ++g)
            in += WatcherOf(g, role).in && SeenOf(*m_swarm, ViewMember(g, role)).admitted ? 1 : 0;
        return in;
    }

    milliseconds WatchTime()
    {
        return milliseconds(std::uniform_int_distribution<int>(kWatchMinMs, kWatchMaxMs)(m_random));
    }

    // A login with a new video socket, to leave at `until`.
    void LogIn(int g, int role, SteadyClock::time_point until)
    {
        Watcher& watcher = WatcherOf(g, role);
        const int n = ViewMember(g, role);
        auto socket = std::make_unique<VideoSocket>();
        socket->group = g;
        socket->role = role;
        socket->login = ++watcher.logins;
        // A socket that cannot be had leaves this login without views; the checks say so.
        socket->session.OpenPort(0, HostAddress(Swarm::HostOf(n)));
        {
            std::lock_guard<std::mutex> lock(m_socketsLock);
            watcher.socket = m_sockets.emplace_back(std::move(socket)).get();
        }
        watcher.opened.clear();
        watcher.in = true;
        watcher.until = until;
        Note(g, NameOf(role) + " logs in, login " + std::to_string(watcher.logins) +
                    ", its video socket on port " +
                    std::to_string(LocalPort(watcher.socket->session.Descriptor())));
        Connect(n);
    }

    // Logs out and closes, its socket kept open and read.
    void Leave(int g, int role)
    {
        Watcher& watcher = WatcherOf(g, role);
        const int n = ViewMember(g, role);
        const Seen seen = SeenOf(*m_swarm, n);
        std::string heard;
        {
            std::lock_guard<std::mutex> lock(m_socketsLock);
            for (const auto& [port, count] : watcher.socket->heardEver)
                heard += " " + std::to_string(count) + " from port " + std::to_string(port) + ",";
        }
        Note(g, NameOf(role) + " (user " + std::to_string(seen.id) + ") leaves" +
                    (seen.admitted ? ", logging out"
                     : seen.out    ? ", ended or refused"
                                   : ", unanswered") +
                    "; its socket heard" + (heard.empty() ? " nothing" : heard));
        Drop(n, true);
        {
            std::lock_guard<std::mutex> lock(m_socketsLock);
            if (seen.id)
                watcher.socket->userId = seen.id;
            watcher.socket->departed = true;
            watcher.socket->departedAt = SinceOpened();
        }
        watcher.in = false;
        watcher.until = SteadyClock::now() + kAway;
    }

    // Asks for the videos of the group's sources it has no view of yet.
    void Request(int g, int role)
    {
        const int n = ViewMember(g, role);
        const Seen seen = SeenOf(*m_swarm, n);
        if (!seen.admitted)
            return;
        std::vector<std::vector<uint8_t>> requests;
        for (int s = 0; s < kSources; ++s) {
            const uint32_t source = m_sources[g][s].id.load();
            if (source != 0 && !WatcherOf(g, role).opened.count(source))
                requests.push_back(Command(kCmdRequestVideo, seen.id, U32s({source})));
        }
        if (requests.empty())
            return;
        m_swarm->Send(n, requests);
        Note(g, NameOf(role) + " (user " + std::to_string(seen.id) + ") asks for " +
                    std::to_string(requests.size()) + " videos");
    }

    // Opens the views granted, from the login's socket.
    void OpenGranted(int g, int role)
    {
        const int n = ViewMember(g, role);
        std::vector<std::pair<uint32_t, uint16_t>> granted;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            granted.swap(m_grants[n]);
        }
        if (granted.empty())
            return;
        Watcher& watcher = WatcherOf(g, role);
        const uint32_t id = SeenOf(*m_swarm, n).id;
        for (const auto& [source, port] : granted) {
            watcher.socket->session.SendTo(Control(1, ViewConf(n), id, 2), kLoopbackHost, port);
            watcher.opened.insert(source);
            Note(g, NameOf(role) + " (user " + std::to_string(id) + ") opens port " + std::to_string(port) +
                        " from " + std::to_string(LocalPort(watcher.socket->session.Descriptor())));
        }
    }

    // Every watcher of `role` asks, again each second, until it has opened a view of each source.
    bool WatchAll(int role)
    {
        auto asked = SteadyClock::now() - 1h;
        return WaitUntil(
            [&] {
                const bool again = SteadyClock::now() - asked >= 1s;
                if (again)
                    asked = SteadyClock::now();
                bool all = true;
                for (int g = 0; g < kGroups; ++g) {
                    OpenGranted(g, role);
                    if (WatcherOf(g, role).opened.size() < kSources) {
                        all = false;
                        if (again)
                            Request(g, role);
                    }
                }
                return all;
            },
            20000);
    }

    // A viewer's turn: in, it asks for the three videos and opens them, and
    // leaves when its time is up or the server ends it; out, it logs in
    // again a second after it left.
    void CycleViewer(int g)
    {
        Watcher& viewer = WatcherOf(g, kViewer);
        const auto now = SteadyClock::now();
        if (!viewer.in) {
            if (now >= viewer.until)
                LogIn(g, kViewer, now + WatchTime());
            return;
        }
        const int n = ViewMember(g, kViewer);
        const Seen seen = SeenOf(*m_swarm, n);
        if (Lost(n, seen)) {
            ++m_outs;
            Leave(g, kViewer);
            return;
        }
        if (seen.admitted && !m_clients[n].firstSent) {
            m_clients[n].firstSent = true;
            Request(g, kViewer);
        }
        OpenGranted(g, kViewer);
        if (now >= viewer.until)
            Leave(g, kViewer);
    }

    // True when every watcher of `role` now in has `count` frames numbered
    // from `first` on of each of its group's sources.
    bool SeesAll(int role, int count, uint32_t first)
    {
        std::lock_guard<std::mutex> lock(m_socketsLock);
        for (int g = 0; g < kGroups; ++g) {
            const VideoSocket& socket = *WatcherOf(g, role).socket;
            for (int s = 0; s < kSources; ++s)
                if (FramesFrom(socket, m_sources[g][s].id.load(), first) < count)
                    return false;
        }
        return true;
    }

    // The frames from `first` on of `source` at `socket`: since the mark when `first` is not 0.
    static int FramesFrom(const VideoSocket& socket, uint32_t source, uint32_t first)
    {
        if (first == 0) {
            const auto it = socket.framesEver.find(source);
            return it == socket.framesEver.end() ? 0 : static_cast<int>(it->second);
        }
        const auto it = socket.frames.find(source);
        if (it == socket.frames.end())
            return 0;
        return static_cast<int>(std::count_if(it->second.begin(), it->second.end(),
                                              [first](uint32_t number) { return number >= first; }));
    }

    std::string FramesMissing(uint32_t first)
    {
        std::string text;
        std::lock_guard<std::mutex> lock(m_socketsLock);
        for (int g = 0; g < kGroups; ++g)
            for (int s = 0; s < kSources; ++s) {
                const uint32_t id = m_sources[g][s].id.load();
                const int frames = FramesFrom(*WatcherOf(g, kProber).socket, id, first);
                if (frames < kProofFrames)
                    text += " group " + std::to_string(g) + " source " + std::to_string(s) + " (user " +
                            std::to_string(id) + "): " + std::to_string(frames) +
                            " frames, told to send to port " + std::to_string(m_sources[g][s].sendTo.load()) +
                            ";";
            }
        return text;
    }

    // Each departure handled: every source of the group told that the one
    // who left has gone, then a question of each source answered, so that
    // all the server sent them before has been read.
    void DeparturesHandled(const std::map<int, uint32_t>& departed, const std::string& when)
    {
        const auto told = [&](int g, int s) {
            const auto it = departed.find(g);
            return it == departed.end() || m_swarm->With(ViewMember(g, s), [&](const Swarm::Member& m) {
                return m.quits.count(it->second) > 0;
            });
        };
        if (!WaitUntil(
                [&] {
                    for (int g = 0; g < kGroups; ++g)
                        for (int s = 0; s < kSources; ++s)
                            if (!told(g, s))
                                return false;
                    return true;
                },
                10000))
            for (int g = 0; g < kGroups; ++g)
                for (int s = 0; s < kSources; ++s)
                    if (!told(g, s))
                        ADD_FAILURE() << when << ": source " << s << " of group " << g
                                      << " is not told that user " << departed.at(g) << " left";
        std::map<int, uint32_t> asked;
        for (int g = 0; g < kGroups; ++g)
            for (int s = 0; s < kSources; ++s) {
                const int n = ViewMember(g, s);
                const uint32_t value = ++m_questions;
                asked[n] = value;
                m_swarm->Send(n, {Command(kCmdGetMcuInfo, SeenOf(*m_swarm, n).id, U32s({value}))});
            }
        const auto answered = [&](int n) {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_answers[n].count(asked[n]) > 0;
        };
        if (!WaitUntil(
                [&] {
                    for (const auto& [n, value] : asked)
                        if (!answered(n))
                            return false;
                    return true;
                },
                10000))
            for (const auto& [n, value] : asked)
                if (!answered(n))
                    ADD_FAILURE() << when << ": source " << n % kViewRoles << " of group " << n / kViewRoles
                                  << " has no answer to its question";
    }

    void ExpectNoSourceSending(const std::string& when)
    {
        struct Sending
        {
            int g, s;
            uint16_t port;
            bool held;
            int64_t askedAt;
        };
        std::vector<Sending> sending;
        for (int g = 0; g < kGroups; ++g)
            for (int s = 0; s < kSources; ++s)
                if (const uint16_t port = m_sources[g][s].sendTo.load())
                    sending.push_back({g, s, port, HoldsUdpPort(m_faulted.server.Pid(), port),
                                       m_sources[g][s].askedAt.load()});
        std::printf("%s: %s, %zu of %d sources still told to send\n", m_label.c_str(), when.c_str(),
                    sending.size(), kGroups * kSources);
        if (sending.empty())
            return;
        // Whether the server ever tells them, for the failure's message: a
        // channel nobody opens closes kFirstViewerMs after its last request.
        const auto checked = SteadyClock::now();
        std::map<std::pair<int, int>, int64_t> stoppedAfter;
        WaitUntil(
            [&] {
                for (const Sending& source : sending)
                    if (!stoppedAfter.count({source.g, source.s}) &&
                        m_sources[source.g][source.s].sendTo.load() == 0)
                        stoppedAfter[{source.g, source.s}] =
                            std::chrono::duration_cast<milliseconds>(SteadyClock::now() - checked).count();
                return stoppedAfter.size() == sending.size();
            },
            15000);
        for (const Sending& source : sending) {
            const auto stopped = stoppedAfter.find({source.g, source.s});
            ADD_FAILURE() << when << ": source " << source.s << " of group " << source.g << " (user "
                          << m_sources[source.g][source.s].id.load() << ") is still told to send, to port "
                          << source.port << " (velkron " << (source.held ? "holds" : "has closed")
                          << " it), with nobody watching; told " << source.askedAt
                          << " ms after the window opened, "
                          << (stopped == stoppedAfter.end()
                                  ? std::string("not told to stop in the 15 s after")
                                  : "told to stop " + std::to_string(stopped->second) +
                                        " ms after this check")
                          << ". Group " << source.g
                          << " from 5 s before:" << NotesOf(source.g, source.askedAt - 5000);
        }
    }

    // From here on the sockets count what reaches them: what came before is
    // dropped. The number of the sources' next frame.
    uint32_t Mark()
    {
        std::lock_guard<std::mutex> lock(m_socketsLock);
        std::vector<uint8_t> buffer(2048);
        for (auto& socket : m_sockets) {
            while (recv(socket->session.Descriptor(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
            }
            socket->datagrams = 0;
            socket->fromPorts.clear();
            socket->frames.clear();
        }
        return m_frameNumber.load() + 1;
    }

    void ExpectNothingAtDepartedSockets()
    {
        std::lock_guard<std::mutex> lock(m_socketsLock);
        int reached = 0, departed = 0;
        for (const auto& socket : m_sockets) {
            if (socket->role != kViewer)
                continue;
            ++departed;
            if (socket->datagrams == 0)
                continue;
            ++reached;
            std::string frames;
            for (const auto& [source, numbers] : socket->frames)
                frames += " " + std::to_string(numbers.size()) + " of user " + std::to_string(source) + " (" +
                          std::to_string(numbers.front()) + " to " + std::to_string(numbers.back()) + ")";
            std::string ports;
            for (const uint16_t port : socket->fromPorts)
                ports += " " + std::to_string(port);
            ADD_FAILURE() << "the video socket of group " << socket->group << "'s viewer at its login "
                          << socket->login << " ("
                          << (socket->userId ? "user " + std::to_string(socket->userId) : "never admitted")
                          << "), long departed, got " << socket->datagrams
                          << " datagrams from velkron's ports" << ports
                          << "; frames:" << (frames.empty() ? " none" : frames) << ". Group " << socket->group
                          << " around its departure, " << socket->departedAt << " ms after the window opened:"
                          << NotesOf(socket->group, socket->departedAt - 3000, socket->departedAt + 3000);
        }
        std::printf("%s: %d of %d departed viewers' sockets got datagrams while the newcomers watched\n",
                    m_label.c_str(), reached, departed);
    }

    // ---- what happened in a group, for a failure's message

    int64_t SinceOpened() const
    {
        return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - m_opened.load()).count();
    }
    static std::string NameOf(int role, int s = 0)
    {
        return role < kSources ? "source " + std::to_string(s) : role == kViewer ? "viewer" : "newcomer";
    }
    void Note(int g, std::string what)
    {
        const int64_t at = SinceOpened();
        std::lock_guard<std::mutex> lock(m_notesLock);
        m_notes[g].emplace_back(at, std::move(what));
    }
    // Group g's notes from `from` to `to` ms after the window opened.
    std::string NotesOf(int g, int64_t from, int64_t to = INT64_MAX)
    {
        std::string text;
        std::lock_guard<std::mutex> lock(m_notesLock);
        for (const auto& [at, what] : m_notes[g])
            if (at >= from && at <= to)
                text += "\n  " + std::to_string(at) + " ms: " + what;
        return text;
    }

    // ---- the swarm's thread

    void Observed(int n, const std::vector<uint8_t>& body)
    {
        const int g = n / kViewRoles, role = n % kViewRoles;
        const uint16_t command = Get16(body, 0);
        if (role < kSources && command == kCmdStartSendVideo && body.size() >= 18) {
            m_sources[g][role].sendTo = Get16(body, 16);
            m_sources[g][role].askedAt = SinceOpened();
            Note(g, NameOf(role, role) + " told to send to port " + std::to_string(Get16(body, 16)));
        }
        if (role < kSources && command == kCmdStopSendVideo) {
            m_sources[g][role].sendTo = 0;
            Note(g, NameOf(role, role) + " told to stop");
        }
        if (command == kCmdStartRecvVideo && body.size() == 28)
            Note(g, NameOf(role) + " (user " + std::to_string(Get32(body, 8)) + ") answered " +
                        std::to_string(body[16]) + " for user " + std::to_string(Get32(body, 20)) +
                        ", port " + std::to_string(Get16(body, 24)));
        if (command == Swarm::kQuitInfo && body.size() >= 20 && role < kSources && role == 0)
            Note(g, "user " + std::to_string(Get32(body, 16)) + " announced gone");
        std::lock_guard<std::mutex> lock(m_lock);
        if (command == kCmdStartRecvVideo && body.size() == 28 && body[16] == 0)
            m_grants[n].emplace_back(Get32(body, 20), Get16(body, 24));
        if (command == kCmdMcuInfo && body.size() >= 24)
            m_answers[n].insert(Get32(body, 16));
    }

    // ---- the media thread: the sources' frames, and what reaches every video socket

    void MediaLoop()
    {
        std::vector<uint8_t> buffer(2048);
        uint64_t tick = 0;
        for (auto next = SteadyClock::now(); !m_stop; next += kMediaTick) {
            std::this_thread::sleep_until(next);
            if (++tick % kTicksPerFrame == 0)
                SendFrames(++m_frameNumber);
            for (auto& group : m_sources)
                for (Source& source : group)
                    while (recv(source.session.Descriptor(), buffer.data(), buffer.size(), MSG_DONTWAIT) >
                           0) {
                    }
            std::lock_guard<std::mutex> lock(m_socketsLock);
            for (auto& socket : m_sockets)
                Read(*socket, buffer);
        }
    }

    // Each source's frame `number` to where it was last asked to send, if anywhere.
    void SendFrames(uint32_t number)
    {
        std::vector<uint8_t> frame(1000, static_cast<uint8_t>(number));
        Put32(frame, 0, number);
        for (int g = 0; g < kGroups; ++g)
            for (Source& source : m_sources[g]) {
                const uint16_t port = source.sendTo.load();
                const uint32_t id = source.id.load();
                if (port == 0 || id == 0)
                    continue;
                VideoPacketHeader header;
                header.confId = kFirstViewConf + static_cast<uint32_t>(g);
                header.userId = header.userId2 = id;
                source.session.SendTo(BuildVideoMessage(header, frame), kLoopbackHost, port);
            }
    }

    static void Read(VideoSocket& socket, std::vector<uint8_t>& buffer)
    {
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = recvfrom(socket.session.Descriptor(), buffer.data(), buffer.size(),
                                         MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0)
                return;
            ++socket.datagrams;
            socket.fromPorts.insert(ntohs(from.sin_port));
            ++socket.heardEver[ntohs(from.sin_port)];
            const auto rtp = ParseRtpDatagram({buffer.data(), static_cast<size_t>(got)});
            if (!rtp || rtp->fragmented)
                continue;
            const auto video = ParseVideoMessage(rtp->payload);
            if (!video || video->frame.size() < 4)
                continue;
            socket.frames[video->header.userId].push_back(Le32(video->frame));
            ++socket.framesEver[video->header.userId];
        }
    }

    FaultedServer m_faulted;
    std::mt19937 m_random;
    std::string m_label;
    Source m_sources[kGroups][kSources];
    Client m_clients[kViewMembers];
    Watcher m_watchers[kGroups][kViewRoles - kViewer];
    int m_outs = 0;
    uint32_t m_questions = 0;
    std::atomic<SteadyClock::time_point> m_opened{SteadyClock::now()};
    // What each group's members were told and did, for a failure's message.
    std::mutex m_notesLock;
    std::vector<std::pair<int64_t, std::string>> m_notes[kGroups];
    // What the swarm's thread noted: the grants not yet opened, the questions answered.
    std::mutex m_lock;
    std::map<int, std::vector<std::pair<uint32_t, uint16_t>>> m_grants;
    std::map<int, std::set<uint32_t>> m_answers;
    // Every video socket ever opened, read by the media thread.
    std::mutex m_socketsLock;
    std::vector<std::unique_ptr<VideoSocket>> m_sockets;
    std::atomic<uint32_t> m_frameNumber{0};
    std::atomic<bool> m_stop{false};
    std::thread m_media;
    std::unique_ptr<Swarm> m_swarm;
};

// ---------------------------------------------------------------------------
// Banners.

constexpr int kBannerConfs = 40;
// The first of each conference sets the banner.
constexpr int kPerBannerConf = 3;
constexpr int kBannerMembers = kBannerConfs * kPerBannerConf;
constexpr uint32_t kFirstBannerConf = 9100;
constexpr auto kBannerEvery = 100ms;
// A member that logged out is closed by the server; one that is not in this time is closed by the test.
constexpr auto kLogoutWait = 10s;

uint32_t BannerConf(int n)
{
    return kFirstBannerConf + static_cast<uint32_t>(n / kPerBannerConf);
}
// A quarter of the conferences are emptied: half of those during the
// window, spread over it, the others as it closes.
bool Empties(int c)
{
    return c % 4 == 3;
}
bool EmptiesInWindow(int c)
{
    return Empties(c) && (c / 4) % 2 == 0;
}
// When in the window: 1/6 to 5/6 of it.
milliseconds EmptiesAt(int c)
{
    return milliseconds(static_cast<int64_t>(WindowMs()) * (c / 8 + 1) / 6);
}

// The banner record of a CMD_SET_BANNER, as the server passes it on: m,
// roll time, colour, the count of text bytes with the NUL, the text.
std::vector<uint8_t> BannerRecord(const std::string& text, uint32_t rollTime, uint32_t colour)
{
    const uint32_t count = static_cast<uint32_t>(text.size() + 1);
    std::vector<uint8_t> record = U32s({12 + count, rollTime, colour, count});
    record.insert(record.end(), text.begin(), text.end());
    record.push_back(0);
    return record;
}

std::string BannerText(const std::optional<std::vector<uint8_t>>& record)
{
    if (!record)
        return "no banner";
    if (record->size() < 16)
        return "a banner record of " + std::to_string(record->size()) + " bytes";
    return "\"" + GetText(*record, 16, record->size() - 16) + "\"";
}

// What a newcomer is given: logged in, it reports its devices and asks a
// question; any banner comes before the answer.
struct Given
{
    bool served = false;
    std::optional<std::vector<uint8_t>> banner;
};

Given NewcomerGiven(uint16_t port, const std::string& host, uint32_t conf)
{
    Given given;
    Desk desk = Desk::LogIn(port, host, conf, "newcomer", 10000);
    if (!desk.Admitted())
        return given;
    desk.client->SendBody(Command(kCmdAvInfo, desk.id, {1, 1, 1, 0}));
    desk.client->SendBody(Command(kCmdGetMcuInfo, desk.id, U32s({desk.id})));
    for (auto packet = desk.client->Recv(10000); packet; packet = desk.client->Recv(10000)) {
        const uint16_t command = Get16(*packet, 0);
        if (command == kCmdBanner)
            given.banner.emplace(packet->begin() + 16, packet->end());
        if (command == kCmdMcuInfo && packet->size() >= 24 && Get32(*packet, 16) == desk.id) {
            given.served = true;
            break;
        }
    }
    desk.client->SendBody(Command(Swarm::kLogout, desk.id, U32s({desk.id})));
    return given;
}

class BannersRun
{
public:
    BannersRun(int oneIn, uint64_t seed, std::string label)
        : m_faulted(oneIn, seed), m_label(std::move(label))
    {}
    ~BannersRun() { m_swarm.reset(); }
    BannersRun(const BannersRun&) = delete;
    BannersRun& operator=(const BannersRun&) = delete;

    void Run()
    {
        ASSERT_TRUE(m_faulted.Start());
        m_swarm = std::make_unique<Swarm>(m_faulted.server.tcpPort, kBannerMembers);
        m_swarm->Observe([this](int n, const std::vector<uint8_t>& body) { Observed(n, body); });
        for (int n = 0; n < kBannerMembers; ++n)
            Connect(n);
        ASSERT_TRUE(WaitUntil(
            [&] {
                Tick(false, {});
                return MembersIn() == kBannerMembers;
            },
            60000))
            << MembersIn() << " of " << kBannerMembers << " members in";

        const auto closed = m_faulted.OpenWindow();
        const auto opened = SteadyClock::now();
        const auto end = opened + milliseconds(WindowMs());
        for (auto next = opened; next < end && Running(m_faulted.server); next += kBannerEvery) {
            std::this_thread::sleep_until(next);
            Tick(true, std::chrono::duration_cast<milliseconds>(SteadyClock::now() - opened));
        }
        std::this_thread::sleep_until(closed);
        ASSERT_TRUE(Running(m_faulted.server)) << "velkron ended during the window\n"
                                               << Tail(m_faulted.server.Console());

        for (int c = 0; c < kBannerConfs; ++c)
            if (Empties(c) && !EmptiesInWindow(c))
                BeginLeaving(c);
        // The others back in, their devices reported; the emptied ones closed.
        EXPECT_TRUE(WaitUntil(
            [&] {
                Tick(false, {});
                return MembersIn() == kBannerMembers && Emptied() == kBannerConfs / 4;
            },
            30000))
            << MembersIn() << " of " << kBannerMembers << " members in, " << Emptied()
            << " conferences emptied";
        std::printf("%s: %d members ended or refused during the window\n", m_label.c_str(), m_outs);
        // The setters' last banners handled and passed on, then all of it read by the others.
        Questions(0);
        for (int r = 1; r < kPerBannerConf; ++r)
            Questions(r);
        ExpectMembersShownTheStoredBanner();
        ExpectNoEmptiedConferencesBanner();
        m_faulted.Finish(m_label);
    }

private:
    struct Conference
    {
        int sets = 0;
        std::string lastSet;
        // From when its members leave for good; emptied once all three are closed.
        std::optional<SteadyClock::time_point> leaving;
        bool emptied = false;
        // Closed by the server after their logouts, of the three.
        int closedByServer = 0;
        // The last banner each member was shown as it left.
        std::optional<std::vector<uint8_t>> shownAtLeaving[kPerBannerConf];
    };

    void Connect(int n)
    {
        m_clients[n] = Client{false, SteadyClock::now()};
        m_swarm->Connect(n, 1, BannerConf);
    }

    void Drop(int n)
    {
        m_swarm->Leave(n, 1, Swarm::Leaving::kClose);
        std::lock_guard<std::mutex> lock(m_lock);
        m_shown[n].reset();
    }

    // Each member out logs in again and reports its devices once in; through
    // the window each setter sets its next banner; a conference whose time
    // has come is left for good.
    void Tick(bool window, milliseconds since)
    {
        for (int c = 0; c < kBannerConfs; ++c) {
            Conference& conf = m_conferences[c];
            if (conf.emptied)
                continue;
            if (conf.leaving) {
                GoOn(c);
                continue;
            }
            if (window && EmptiesInWindow(c) && since >= EmptiesAt(c)) {
                BeginLeaving(c);
                continue;
            }
            for (int r = 0; r < kPerBannerConf; ++r) {
                const int n = c * kPerBannerConf + r;
                const Seen seen = SeenOf(*m_swarm, n);
                Client& client = m_clients[n];
                if (seen.out || (!seen.answered && SteadyClock::now() - client.connectedAt > kLoginGiveUp)) {
                    if (SteadyClock::now() - client.connectedAt < kRetryAfter)
                        continue;
                    ++m_outs;
                    Drop(n);
                    Connect(n);
                } else if (seen.admitted && !client.firstSent) {
                    m_swarm->Send(n, {Command(kCmdAvInfo, seen.id, {1, 1, 1, 0})});
                    client.firstSent = true;
                } else if (window && r == 0 && seen.admitted) {
                    const std::string text =
                        "conference " + std::to_string(c) + " banner " + std::to_string(++conf.sets);
                    const std::vector<uint8_t> record =
                        BannerRecord(text, static_cast<uint32_t>(conf.sets % 7),
                                     0x00102030u + static_cast<uint32_t>(conf.sets));
                    m_swarm->Send(n, {Command(kCmdSetBanner, seen.id, record)});
                    conf.lastSet = text;
                }
            }
        }
    }

    // Its members leave for good: those in log out and are closed by the
    // server, so that their departures are under way when the test goes on;
    // the others are closed at once.
    void BeginLeaving(int c)
    {
        Conference& conf = m_conferences[c];
        conf.leaving = SteadyClock::now();
        for (int r = 0; r < kPerBannerConf; ++r) {
            const int n = c * kPerBannerConf + r;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                conf.shownAtLeaving[r] = m_shown[n];
            }
            const Seen seen = SeenOf(*m_swarm, n);
            if (seen.admitted)
                m_swarm->Send(n, {Command(Swarm::kLogout, seen.id, U32s({seen.id}))});
            else
                m_swarm->Leave(n, 1, Swarm::Leaving::kClose);
        }
    }

    void GoOn(int c)
    {
        Conference& conf = m_conferences[c];
        bool all = true;
        for (int r = 0; r < kPerBannerConf; ++r) {
            const int n = c * kPerBannerConf + r;
            // The swarm closes a connection the server closed, and says so.
            const int fd = m_swarm->With(n, [](const Swarm::Member& m) { return m.fd; });
            if (fd < 0)
                continue;
            if (SteadyClock::now() - *conf.leaving >= kLogoutWait)
                m_swarm->Leave(n, 1, Swarm::Leaving::kClose);
            else
                all = false;
        }
        if (!all)
            return;
        conf.emptied = true;
        for (int r = 0; r < kPerBannerConf; ++r)
            conf.closedByServer +=
                m_swarm->With(c * kPerBannerConf + r, [](const Swarm::Member& m) { return m.ended ? 1 : 0; });
    }

    int MembersIn()
    {
        int in = 0;
        for (int n = 0; n < kBannerMembers; ++n)
            in += Empties(n / kPerBannerConf) || (m_clients[n].firstSent && SeenOf(*m_swarm, n).admitted) ? 1
                                                                                                          : 0;
        return in;
    }

    int Emptied()
    {
        int emptied = 0;
        for (const Conference& conf : m_conferences)
            emptied += conf.emptied ? 1 : 0;
        return emptied;
    }

    // Member r of every conference in asks a question: once answered, all the
    // server sent it before has been read.
    void Questions(int r)
    {
        std::map<int, uint32_t> asked;
        for (int c = 0; c < kBannerConfs; ++c) {
            if (Empties(c))
                continue;
            const int n = c * kPerBannerConf + r;
            asked[n] = ++m_questions;
            m_swarm->Send(n, {Command(kCmdGetMcuInfo, SeenOf(*m_swarm, n).id, U32s({asked[n]}))});
        }
        const auto answered = [&](int n) {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_answers[n].count(asked[n]) > 0;
        };
        if (WaitUntil(
                [&] {
                    for (const auto& [n, value] : asked)
                        if (!answered(n))
                            return false;
                    return true;
                },
                10000))
            return;
        for (const auto& [n, value] : asked)
            if (!answered(n))
                ADD_FAILURE() << "member " << r << " of conference " << n / kPerBannerConf
                              << " has no answer to its question";
    }

    void ExpectMembersShownTheStoredBanner()
    {
        int differing = 0, conferences = 0;
        for (int c = 0; c < kBannerConfs; ++c) {
            if (Empties(c))
                continue;
            const Given given =
                NewcomerGiven(m_faulted.server.tcpPort, NewcomerHost(c), kFirstBannerConf + c);
            if (!given.served) {
                ADD_FAILURE() << "conference " << c << ": a newcomer is admitted and answered";
                continue;
            }
            bool differs = false;
            for (int r = 0; r < kPerBannerConf; ++r) {
                const int n = c * kPerBannerConf + r;
                std::optional<std::vector<uint8_t>> shown;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    shown = m_shown[n];
                }
                if (shown == given.banner)
                    continue;
                differs = true;
                ++differing;
                ADD_FAILURE() << "conference " << c << ": member " << r << " (user " << SeenOf(*m_swarm, n).id
                              << ") was last shown " << BannerText(shown) << ", but a newcomer is given "
                              << BannerText(given.banner) << "; the last set of " << m_conferences[c].sets
                              << " was \"" << m_conferences[c].lastSet << "\"";
            }
            conferences += differs ? 1 : 0;
        }
        std::printf("%s: %d members of %d of %d conferences shown a banner other than the stored one\n",
                    m_label.c_str(), differing, conferences, kBannerConfs - kBannerConfs / 4);
    }

    // The conference's close is queued as the server handles the last
    // departure, just after it has closed that member's connection: the close
    // itself shows nowhere outside. The newcomers come after every other
    // member's question is answered, well after the last of those closes.
    void ExpectNoEmptiedConferencesBanner()
    {
        int given = 0;
        for (int c = 0; c < kBannerConfs; ++c) {
            if (!Empties(c))
                continue;
            const Conference& conf = m_conferences[c];
            std::string shown;
            for (int r = 0; r < kPerBannerConf; ++r)
                shown += " " + BannerText(conf.shownAtLeaving[r]);
            std::printf(
                "%s: conference %d emptied %s after %d banners (%d of its members closed by the server), "
                "its members last shown%s\n",
                m_label.c_str(), c, EmptiesInWindow(c) ? "in the window" : "as the window closed", conf.sets,
                conf.closedByServer, shown.c_str());
            const Given newcomer =
                NewcomerGiven(m_faulted.server.tcpPort, NewcomerHost(c), kFirstBannerConf + c);
            EXPECT_TRUE(newcomer.served) << "conference " << c << ": a newcomer is admitted and answered";
            if (!newcomer.banner)
                continue;
            ++given;
            ADD_FAILURE() << "conference " << c << ", emptied "
                          << (EmptiesInWindow(c) ? "in the window" : "as it closed")
                          << ": a newcomer is given the last meeting's " << BannerText(newcomer.banner)
                          << "; its members were last shown" << shown;
        }
        std::printf("%s: %d of %d emptied conferences gave a newcomer a banner\n", m_label.c_str(), given,
                    kBannerConfs / 4);
    }

    static std::string NewcomerHost(int c) { return "127.0.240." + std::to_string(1 + c); }

    void Observed(int n, const std::vector<uint8_t>& body)
    {
        const uint16_t command = Get16(body, 0);
        std::lock_guard<std::mutex> lock(m_lock);
        if (command == kCmdBanner && body.size() >= 20)
            m_shown[n].emplace(body.begin() + 16, body.end());
        if (command == kCmdMcuInfo && body.size() >= 24)
            m_answers[n].insert(Get32(body, 16));
    }

    FaultedServer m_faulted;
    std::string m_label;
    Client m_clients[kBannerMembers];
    Conference m_conferences[kBannerConfs];
    int m_outs = 0;
    uint32_t m_questions = 0;
    // What the swarm's thread noted: the last banner each member's login was shown, the questions answered.
    std::mutex m_lock;
    std::optional<std::vector<uint8_t>> m_shown[kBannerMembers];
    std::map<int, std::set<uint32_t>> m_answers;
    std::unique_ptr<Swarm> m_swarm;
};

// ---------------------------------------------------------------------------

// One in `oneIn` of the allocations and thread creations fail in the window; none in the control.
struct Rate
{
    const char* name;
    int oneIn;
};
const Rate kRates[] = {{"NoFaults", 0}, {"8", 8}, {"20", 20}, {"50", 50}};

std::string RateName(const testing::TestParamInfo<Rate>& info)
{
    return info.param.name;
}

std::string Label(const char* scenario, const Rate& rate, uint64_t seed)
{
    return std::string(scenario) + (rate.oneIn ? ", 1 in " + std::to_string(rate.oneIn) : ", no faults") +
           ", seed " + std::to_string(seed);
}

// The scenario's runs at `rate`, one a seed, side by side.
template <class ScenarioRun> void RunAtRate(const char* scenario, const Rate& rate)
{
    if (!DescriptorsEnough())
        GTEST_SKIP() << "the hard descriptor limit here is too low";
    RunSeeds(SeedList("VELKRON_VIEW_FAULT_SEEDS", "1"), [scenario, rate](uint64_t seed) {
        ScenarioRun run(rate.oneIn, seed, Label(scenario, rate, seed));
        run.Run();
    });
}

class ViewersLeavingTest : public testing::TestWithParam<Rate>
{
};

TEST_P(ViewersLeavingTest, NoSourceSendsNoFrameReachesTheDepartedAndThePortsAreFreed)
{
    RunAtRate<ViewersRun>("viewers", GetParam());
}

INSTANTIATE_TEST_SUITE_P(OneIn, ViewersLeavingTest, testing::ValuesIn(kRates), RateName);

class BannersTest : public testing::TestWithParam<Rate>
{
};

TEST_P(BannersTest, EveryMemberWasShownTheStoredBannerAndAnEmptiedConferenceHasNone)
{
    RunAtRate<BannersRun>("banners", GetParam());
}

INSTANTIATE_TEST_SUITE_P(OneIn, BannersTest, testing::ValuesIn(kRates), RateName);
} // namespace
