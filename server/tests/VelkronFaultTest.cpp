// The real server program while its allocations and thread creations fail now
// and then under a busy crowd with media flowing: a shim preloaded into it
// (FaultShim.c) fails about one in N of them (and, asked, of its socket and
// accept calls and anonymous maps) for a minute, while a hundred participants
// in ten conferences chat, ask for videos and stop them, take and leave the
// floor, kick each other, log out, drop and come back, and in each conference
// a floor holder speaks every 20 ms to a listener and three sources send
// video to a viewer. A failure may cost one piece of work (a command, a
// video, a participant's connection, a log line), never the server, and
// nothing it gives up is left half done: once the window is over a newcomer
// is shown exactly the participants connected, the floor holder is heard, a
// video is granted and relayed, and once all have left the server holds
// exactly the threads, descriptors and UDP ports it held before them.
//
// The same after five 300-ms bursts in which every allocation fails, with no
// thread of the server busy during a burst; and a SIGTERM in the middle of a
// window ends the server cleanly. A start that meets such a window from
// exec on ends with exit code 1 and a line naming what ran short, or serves.
//
// The seeds run are those of VELKRON_FAULT_SEEDS (a comma-separated list; 1
// and 2 by default, CI's share), and of VELKRON_FAULT_STOP_SEEDS for the stop
// (1 by default), two at a time side by side, each against a server of its
// own; the window's length is VELKRON_FAULT_WINDOW_MS (60 s by default):
// scripts/fault-soak.sh runs more.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
#include "RtpSession.h"
#include "Swarm.h"
#include "TestClient.h"
#include "UdpSockets.h"
#include "VelkronProcess.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The crowd: members [0, kPeople) act; after them, kMediaRoles members per
// conference carry its media.
constexpr int kConferences = 10;
constexpr int kPerConference = 10;
constexpr int kPeople = kConferences * kPerConference;
// Three video sources a conference, all watched by its viewer.
constexpr int kSources = 3;
enum MediaRole
{
    kSpeaker,
    kListener,
    kViewer,
    kSource,
    kMediaRoles = kSource + kSources
};
constexpr int kMembers = kPeople + kConferences * kMediaRoles;
constexpr uint32_t kFirstConf = 8000;
constexpr uint16_t kCmdChat = 2088;
constexpr uint16_t kCmdKick = 2055;
constexpr uint16_t kCmdStopSpeak = 2064;
constexpr uint16_t kCmdSpeakStatus = 2057;
// About twenty actions a second.
constexpr auto kActionEvery = 50ms;
constexpr auto kAudioEvery = 20ms;
// A video frame every fifth audio tick: ten a second.
constexpr int kTicksPerFrame = 5;
// The burst mode's figures, as the shim is told them.
constexpr int kBursts = 5;
constexpr int kBurstMs = 300;

int ConferenceIndexOf(int n)
{
    return n < kPeople ? n / kPerConference : (n - kPeople) / kMediaRoles;
}
uint32_t ConferenceOf(int n)
{
    return kFirstConf + static_cast<uint32_t>(ConferenceIndexOf(n));
}
int MediaMember(int conference, int role)
{
    return kPeople + conference * kMediaRoles + role;
}

// The descriptors a run holds in the test's process at most: the swarm's
// connections and its epoll, each conference's speaker's and listener's
// sockets and its sources' and viewer's sessions, and beside them five at
// most at once (the kick timer's two participants and a third logging in, a
// /proc listing and a file of it).
constexpr size_t kRunDescriptors = kMembers + 1 + kConferences * (2 + kSources + 1) + 5;
// velkron's at most, in a process of its own under the same limit: 14 with
// nobody in, one a participant (the crowd, and the checks' and the kick
// timer's six at most), two a watched source (any that announced a camera:
// the people and the media sources) and the 16 it keeps free.
constexpr size_t kServerDescriptors = 14 + (kMembers + 6) + 2 * (kPeople + kConferences * kSources) + 16;

// True when the hard descriptor limit holds `runs` runs side by side in the
// test's process, beside its standard three and a program folder's copy
// (two), and each run's velkron in its own.
bool DescriptorsEnough(size_t runs)
{
    return Swarm::RaiseOwnLimit() >= std::max(3 + 2 + runs * kRunDescriptors, kServerDescriptors);
}

// Runs `run` for each seed of `variable`, side by side (RunSeeds), when the
// descriptors allow for the runs that share the test's process.
void SideBySide(const char* variable, const char* otherwise, const std::function<void(uint64_t)>& run)
{
    const std::vector<uint64_t> seeds = SeedList(variable, otherwise);
    const size_t atOnce = std::min(kSeedsAtOnce, seeds.size());
    if (!DescriptorsEnough(atOnce))
        GTEST_SKIP() << "the hard descriptor limit here is too low for " << atOnce << " runs at once";
    RunSeeds(seeds, run);
}

int WindowMs()
{
    const char* text = getenv("VELKRON_FAULT_WINDOW_MS");
    return text && *text ? std::stoi(text) : 60000;
}

// The descriptors, threads and UDP sockets the process holds, read from /proc.
struct Holdings
{
    int descriptors = 0;
    int threads = 0;
    int udpSockets = 0;

    bool operator==(const Holdings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Holdings& held)
{
    return out << held.descriptors << " descriptors, " << held.threads << " threads, " << held.udpSockets
               << " UDP sockets";
}

Holdings HoldingsOf(pid_t pid)
{
    Holdings held;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(proc / "fd", ec);
         it != std::filesystem::directory_iterator(); ++it)
        ++held.descriptors;
    held.udpSockets = static_cast<int>(UdpPortsOf(proc).size());
    held.threads = static_cast<int>(ThreadsOf(pid));
    return held;
}

// Each thread's CPU time in clock ticks, by thread id, with its name.
struct ThreadTime
{
    std::string name;
    uint64_t ticks = 0;
};

std::map<int, ThreadTime> ThreadTimes(pid_t pid)
{
    std::map<int, ThreadTime> times;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         it != std::filesystem::directory_iterator(); ++it) {
        std::ifstream in(it->path() / "stat");
        std::string line;
        std::getline(in, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        // After the name: state, then fields 4 to 13, then utime and stime.
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int i = 0; i < 11; ++i)
            rest >> field;
        uint64_t user = 0, system = 0;
        rest >> user >> system;
        times[std::stoi(it->path().filename().string())] = {line.substr(open + 1, close - open - 1),
                                                            user + system};
    }
    return times;
}

// A loopback host's address in host order: video comes from and goes to the
// host its participant logged in from.
uint32_t HostAddress(const std::string& host)
{
    in_addr address{};
    inet_pton(AF_INET, host.c_str(), &address);
    return ntohl(address.s_addr);
}

bool Running(Velkron& server)
{
    return server.WaitExit(0ms) == -1;
}

std::vector<uint8_t> ChatBody(uint32_t from)
{
    std::vector<uint8_t> payload = U32s({0, 0, 0x00FF8000, 5});
    payload.insert(payload.end(), {'h', 'e', 'l', 'l', 'o'});
    return Command(kCmdChat, from, payload);
}

// The crowd's actions, drawn from the seed: one piece of work each.
class Workload
{
public:
    Workload(Swarm& swarm, uint64_t seed)
        : m_swarm(swarm), m_random(static_cast<std::mt19937::result_type>(seed))
    {}

    // One action of a member drawn at random; a member that is out comes back.
    void Act()
    {
        const int n = Draw(kPeople);
        const auto [id, in, out] = m_swarm.With(n, [](const Swarm::Member& m) {
            return std::tuple{m.id, m.admitted && m.fd >= 0,
                              m.fd < 0 || m.ended || (m.answered && !m.admitted)};
        });
        if (out) {
            m_swarm.Leave(n, 1, Swarm::Leaving::kClose);
            m_swarm.Connect(n, 1, ConferenceOf);
            return;
        }
        if (!in)
            return;
        const int first = n / kPerConference * kPerConference;
        const uint32_t other = IdOf(first + Draw(kPerConference));
        switch (Draw(12)) {
        case 0:
        case 1:
        case 2:
            m_swarm.Send(n, {ChatBody(id)});
            break;
        case 3:
            m_swarm.Send(n, {Command(kCmdAvInfo, id, {1, 1, 1, 0})});
            break;
        case 4:
        case 5:
            m_swarm.Send(n, {Command(kCmdRequestVideo, id, U32s({other}))});
            break;
        case 6:
            m_swarm.Send(n, {Command(kCmdStopVideo, id, U32s({other, 0}))});
            break;
        case 7:
            m_swarm.Send(n, {Command(kCmdRequestSpeak, id, {})});
            break;
        case 8:
            m_swarm.Send(n, {Command(kCmdStopSpeak, id, {})});
            break;
        case 9:
            // Without a ban: the kicked one comes back at its next turn.
            m_swarm.Send(n, {Command(kCmdKick, id, U32s({other, 0}))});
            break;
        case 10:
            m_swarm.Leave(n, 1, Swarm::Leaving::kClose, [](int) { return true; });
            break;
        default:
            m_swarm.Leave(n, 1, Swarm::Leaving::kReset);
            break;
        }
    }

private:
    int Draw(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }
    uint32_t IdOf(int n)
    {
        return m_swarm.With(n, [](const Swarm::Member& m) { return m.id; });
    }

    Swarm& m_swarm;
    std::mt19937 m_random;
};

// The frame number a source writes at the start of each frame's data.
uint32_t FrameNumberOf(std::span<const uint8_t> message)
{
    const auto parsed = ParseVideoMessage(message);
    if (!parsed || parsed->frame.size() < 4)
        return 0;
    return Get32(std::vector<uint8_t>(parsed->frame.begin(), parsed->frame.begin() + 4), 0);
}

// The media of every conference, as its clients would carry it: the floor
// holder's audio every 20 ms, the source's video ten frames a second to the
// port the server last asked it to send on (none once told to stop), and the
// listener's and viewer's reception, counted. Its own thread.
class Media
{
public:
    struct Conference
    {
        int speakerUdp = -1;
        int listenerUdp = -1;
        RtpSession sourceSessions[kSources];
        RtpSession viewerSession;
        // Where each source was last asked to send; the port each was granted to the viewer on.
        std::atomic<uint16_t> sendTo[kSources]{};
        std::atomic<uint16_t> granted[kSources]{};
        std::atomic<uint64_t> heard{0};
    };

    Media(Swarm& swarm, uint16_t audioPort) : m_swarm(swarm), m_audioPort(audioPort)
    {
        swarm.Observe([this](int n, const std::vector<uint8_t>& body) { Observed(n, body); });
    }
    ~Media() { Stop(); }
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;

    uint32_t IdOf(int conference, int role)
    {
        return m_swarm.With(MediaMember(conference, role), [](const Swarm::Member& m) { return m.id; });
    }

    // Before the window: the speaker takes the floor and both register, the
    // listener opens its reception, the source announces its camera and the
    // viewer asks for it and opens its channel. False with what failed.
    testing::AssertionResult SetUp()
    {
        for (int c = 0; c < kConferences; ++c)
            if (testing::AssertionResult done = SetUpConference(c, true, true); !done)
                return done;
        m_thread = std::thread([this] { Run(); });
        return testing::AssertionSuccess();
    }

    // After the window, as their clients would: the media participants the
    // server ended log in again and set their media up anew.
    testing::AssertionResult Rejoin()
    {
        m_stop = true;
        m_thread.join();
        m_stop = false;
        // By conference, whether its audio or its video participants came back.
        std::map<int, std::pair<bool, bool>> conferences;
        for (int n = kPeople; n < kMembers; ++n)
            if (m_swarm.With(n, [](const Swarm::Member& m) { return m.fd < 0; })) {
                m_swarm.Leave(n, 1, Swarm::Leaving::kClose);
                m_swarm.Connect(n, 1, ConferenceOf);
                const int role = (n - kPeople) % kMediaRoles;
                auto& [audio, video] = conferences[ConferenceIndexOf(n)];
                audio = audio || role == kSpeaker || role == kListener;
                video = video || role >= kViewer;
                if (role == kSpeaker)
                    m_floor[ConferenceIndexOf(n)] = false;
                if (role >= kSource)
                    m_conferences[ConferenceIndexOf(n)].sendTo[role - kSource] = 0;
                std::printf("media participant %d of conference %d was ended during the window\n",
                            (n - kPeople) % kMediaRoles, ConferenceIndexOf(n));
            }
        if (!WaitUntil([&] { return m_swarm.Admitted(kPeople, kMembers - kPeople) == kMembers - kPeople; },
                       10000))
            return testing::AssertionFailure() << "the media participants log in again";
        TakeIds();
        testing::AssertionResult all = testing::AssertionSuccess();
        for (const auto& [c, media] : conferences) {
            if (media.second)
                for (auto& port : m_conferences[c].granted)
                    port = 0;
            if (testing::AssertionResult done = SetUpConference(c, media.first, media.second); !done)
                all = testing::AssertionFailure() << all.message() << done.message() << "; ";
        }
        m_thread = std::thread([this] { Run(); });
        return all;
    }

private:
    // The audio participants' part and the video participants' part, as asked.
    testing::AssertionResult SetUpConference(int c, bool audio, bool video)
    {
        if (audio) {
            Conference& conf = m_conferences[c];
            const uint32_t confId = kFirstConf + static_cast<uint32_t>(c);
            const uint32_t speaker = IdOf(c, kSpeaker), listener = IdOf(c, kListener);
            if (conf.speakerUdp < 0)
                conf.speakerUdp = BoundUdp(Swarm::HostOf(MediaMember(c, kSpeaker)).c_str());
            if (conf.listenerUdp < 0)
                conf.listenerUdp = BoundUdp(Swarm::HostOf(MediaMember(c, kListener)).c_str());
            if (!Registered(conf.speakerUdp, Control(3, confId, speaker), 19) ||
                !Registered(conf.listenerUdp, Control(3, confId, listener), 19) ||
                !Registered(conf.listenerUdp, Control(1, confId, listener), 17))
                return testing::AssertionFailure() << "conference " << c << ": audio registration";
            // A speaker still told it holds the floor keeps it: asking again would change nothing.
            if (!m_floor[c].load())
                m_swarm.Send(MediaMember(c, kSpeaker), {Command(kCmdRequestSpeak, speaker, {})});
            if (!WaitUntil([&] { return m_floor[c].load(); }, 10000))
                return testing::AssertionFailure() << "conference " << c << ": the speaker gets the floor";
        }
        if (video) {
            Conference& conf = m_conferences[c];
            const uint32_t confId = kFirstConf + static_cast<uint32_t>(c);
            const uint32_t viewer = IdOf(c, kViewer);
            if (!conf.viewerSession.IsOpen() &&
                conf.viewerSession.Open(FreePort(SOCK_DGRAM),
                                        HostAddress(Swarm::HostOf(MediaMember(c, kViewer)))) != kRtpOk)
                return testing::AssertionFailure() << "conference " << c << ": the viewer's RTP session";
            for (int s = 0; s < kSources; ++s) {
                const uint32_t source = IdOf(c, kSource + s);
                m_swarm.Send(MediaMember(c, kSource + s), {Command(kCmdAvInfo, source, {1, 1, 1, 0})});
                RtpSession& session = conf.sourceSessions[s];
                if (!session.IsOpen() &&
                    session.Open(FreePort(SOCK_DGRAM),
                                 HostAddress(Swarm::HostOf(MediaMember(c, kSource + s)))) != kRtpOk)
                    return testing::AssertionFailure()
                           << "conference " << c << ": source " << s << "'s RTP session";
                // The source's devices reach the server on its own connection: ask until they are known.
                if (!WaitUntil(
                        [&] {
                            m_swarm.Send(MediaMember(c, kViewer),
                                         {Command(kCmdRequestVideo, viewer, U32s({source}))});
                            return WaitUntil([&] { return conf.granted[s].load() != 0; }, 1000);
                        },
                        10000))
                    return testing::AssertionFailure()
                           << "conference " << c << ": the viewer is granted source " << s << "'s video";
                conf.viewerSession.SendTo(Control(1, confId, viewer, 2), kLoopbackHost,
                                          conf.granted[s].load());
                if (!WaitUntil([&] { return conf.sendTo[s].load() != 0; }, 10000))
                    return testing::AssertionFailure()
                           << "conference " << c << ": source " << s << " is asked to send";
            }
        }
        return testing::AssertionSuccess();
    }

public:
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (Conference& conf : m_conferences) {
            for (int* fd : {&conf.speakerUdp, &conf.listenerUdp})
                if (*fd >= 0)
                    close(std::exchange(*fd, -1));
        }
    }

    Conference& operator[](int c) { return m_conferences[c]; }

    // What conference `c`'s media participants are in, for a failure's message.
    std::string StateOf(int c)
    {
        std::string state;
        for (int role = 0; role < kMediaRoles; ++role)
            state += (role == kSpeaker    ? std::string("speaker")
                      : role == kListener ? std::string("listener")
                      : role == kViewer   ? std::string("viewer")
                                          : "source " + std::to_string(role - kSource)) +
                     (m_swarm.With(MediaMember(c, role), [](const Swarm::Member& m) { return m.fd >= 0; })
                          ? " connected, "
                          : " ended, ");
        state +=
            m_floor[c].load() ? "the speaker told it holds the floor" : "the speaker not holding the floor";
        for (int s = 0; s < kSources; ++s) {
            const uint16_t sendTo = m_conferences[c].sendTo[s].load();
            state += ", source " + std::to_string(s) +
                     (sendTo ? " asked to send to port " + std::to_string(sendTo) : " not asked to send");
        }
        return state;
    }
    // The number of the sources' latest frame.
    uint32_t FrameNumber() const { return m_frame.load(); }

private:
    bool Registered(int udp, const std::vector<uint8_t>& control, uint8_t answer)
    {
        SendUdp(udp, control, m_audioPort);
        const auto ack = RecvUdp(udp, 3000);
        return ack && ack->size() == 16 && (*ack)[0] == answer;
    }

    // Drops what reached the session.
    static void Drain(RtpSession& session)
    {
        session.Receive();
        RtpMessage message;
        while (session.GetMessage(message)) {
        }
    }

    void Observed(int n, const std::vector<uint8_t>& body)
    {
        if (n < kPeople)
            return;
        const int c = ConferenceIndexOf(n);
        const int role = (n - kPeople) % kMediaRoles;
        const uint16_t command = Get16(body, 0);
        if (role == kSpeaker && command == kCmdSpeakStatus && body.size() >= 24 &&
            Get32(body, 16) == m_speakerIds[c])
            m_floor[c] = Get32(body, 20) == 2;
        if (role >= kSource && command == kCmdStartSendVideo && body.size() >= 18)
            m_conferences[c].sendTo[role - kSource] = Get16(body, 16);
        if (role >= kSource && command == kCmdStopSendVideo)
            m_conferences[c].sendTo[role - kSource] = 0;
        if (role == kViewer && command == kCmdStartRecvVideo && body.size() == 28 && body[16] == 0)
            for (int s = 0; s < kSources; ++s)
                if (Get32(body, 20) == m_sourceIds[c][s])
                    m_conferences[c].granted[s] = Get16(body, 24);
    }

    void Run()
    {
        uint32_t sequence = 0;
        std::vector<uint8_t> buffer(2048);
        for (auto next = SteadyClock::now(); !m_stop; next += kAudioEvery) {
            std::this_thread::sleep_until(next);
            ++sequence;
            for (int c = 0; c < kConferences; ++c) {
                Conference& conf = m_conferences[c];
                const uint32_t confId = kFirstConf + static_cast<uint32_t>(c);
                SendUdp(conf.speakerUdp, Audio(confId, m_speakerIds[c], sequence), m_audioPort);
                while (recv(conf.listenerUdp, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0)
                    if (buffer[0] == 20 && Get32(buffer, 6) == m_speakerIds[c])
                        conf.heard++;
                while (recv(conf.speakerUdp, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
                }
                m_frame = sequence / kTicksPerFrame;
                for (int s = 0; s < kSources; ++s) {
                    const uint16_t port = conf.sendTo[s].load();
                    if (port != 0 && sequence % kTicksPerFrame == 0) {
                        VideoPacketHeader header;
                        header.confId = confId;
                        header.userId = header.userId2 = m_sourceIds[c][s];
                        std::vector<uint8_t> frame(1000, static_cast<uint8_t>(sequence));
                        Put32(frame, 0, sequence / kTicksPerFrame);
                        conf.sourceSessions[s].SendTo(BuildVideoMessage(header, frame), kLoopbackHost, port);
                    }
                    Drain(conf.sourceSessions[s]);
                }
                Drain(conf.viewerSession);
            }
        }
    }

public:
    // The ids the thread sends as, fixed before it starts.
    void TakeIds()
    {
        for (int c = 0; c < kConferences; ++c) {
            m_speakerIds[c] = IdOf(c, kSpeaker);
            for (int s = 0; s < kSources; ++s)
                m_sourceIds[c][s] = IdOf(c, kSource + s);
        }
    }

private:
    Swarm& m_swarm;
    uint16_t m_audioPort;
    Conference m_conferences[kConferences];
    std::atomic<bool> m_floor[kConferences]{};
    uint32_t m_speakerIds[kConferences]{};
    uint32_t m_sourceIds[kConferences][kSources]{};
    std::atomic<uint32_t> m_frame{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A newcomer of conference `c` logs in and leaves: the ids its answer lists
// but those of the newcomers before it to the same server (`earlier`, which
// it joins), whose departures may be in flight. `admitted` false when it was
// refused.
std::set<uint32_t> NewcomerList(uint16_t port, int c, bool& admitted, std::set<uint32_t>& earlier)
{
    // A host of its own each: a departure in flight keeps no newcomer out.
    static std::atomic<int> newcomers{0};
    const int k = newcomers++;
    TestClient client(port,
                      ("127.0." + std::to_string(220 + k / 250) + "." + std::to_string(1 + k % 250)).c_str());
    client.SendBody(LoginBody(kFirstConf + static_cast<uint32_t>(c), "newcomer", "pw"));
    const auto reply = client.Recv(10000);
    admitted = reply && reply->size() >= 86 && Get16(*reply, 0) == 0;
    std::set<uint32_t> listed;
    if (!admitted)
        return listed;
    for (size_t at = 86; at + 84 <= reply->size(); at += 84)
        if (!earlier.count(Get32(*reply, at)))
            listed.insert(Get32(*reply, at));
    earlier.insert(Get32(*reply, 10));
    return listed;
}

// The members of conference `c` the swarm holds connected and admitted.
std::set<uint32_t> ConnectedIn(Swarm& swarm, int c)
{
    std::set<uint32_t> connected;
    // A connection the server has closed counts as gone even where the
    // swarm has not read its end yet; one the server holds open stays
    // connected, so a participant left half admitted is still found.
    const auto add = [&](int n) {
        swarm.With(n, [&](const Swarm::Member& m) {
            if (m.fd < 0 || !m.admitted)
                return;
            pollfd probe{m.fd, POLLRDHUP, 0};
            if (poll(&probe, 1, 0) == 1 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                return;
            connected.insert(m.id);
        });
    };
    for (int n = c * kPerConference; n < (c + 1) * kPerConference; ++n)
        add(n);
    for (int role = 0; role < kMediaRoles; ++role)
        add(MediaMember(c, role));
    return connected;
}

// The ids, each with the swarm's member that had it last, if any.
std::string Ids(Swarm& swarm, const std::set<uint32_t>& ids)
{
    std::string text;
    for (const uint32_t id : ids) {
        text += " " + std::to_string(id);
        for (int n = 0; n < kMembers; ++n)
            if (swarm.With(n, [&](const Swarm::Member& m) { return m.id == id; })) {
                text += n < kPeople ? " (member " + std::to_string(n) + ")"
                                    : " (media role " + std::to_string((n - kPeople) % kMediaRoles) + ")";
                break;
            }
    }
    return text.empty() ? " none" : text;
}

// In every conference, a newcomer is shown exactly the participants connected:
// the listing is awaited for up to `waitMs` while departures in flight finish.
void NewcomersSeeTheConnected(Swarm& swarm, uint16_t port, int waitMs, std::set<uint32_t>& newcomers)
{
    for (int c = 0; c < kConferences; ++c) {
        SCOPED_TRACE("conference " + std::to_string(c));
        std::set<uint32_t> listed, connected;
        bool admitted = false;
        const bool same = WaitUntil(
            [&] {
                listed = NewcomerList(port, c, admitted, newcomers);
                connected = ConnectedIn(swarm, c);
                return admitted && listed == connected;
            },
            waitMs);
        if (same)
            continue;
        std::set<uint32_t> unlisted, stale;
        std::set_difference(connected.begin(), connected.end(), listed.begin(), listed.end(),
                            std::inserter(unlisted, unlisted.end()));
        std::set_difference(listed.begin(), listed.end(), connected.begin(), connected.end(),
                            std::inserter(stale, stale.end()));
        ADD_FAILURE() << (admitted ? "" : "the newcomer was refused; ") << unlisted.size()
                      << " connected but not listed:" << Ids(swarm, unlisted) << "; " << stale.size()
                      << " listed but not connected:" << Ids(swarm, stale);
    }
}

// After the window, in conference `c`: a chat reaches a newcomer from another
// within 1 s, the floor holder's audio reaches the listener, and a newcomer
// asking for the source's video is granted it and gets 18 of 20 frames.
void ConferenceServed(uint16_t port, int c, Media& media)
{
    SCOPED_TRACE("conference " + std::to_string(c));
    const uint32_t confId = kFirstConf + static_cast<uint32_t>(c);
    Desk talker = Desk::LogIn(port, "127.0.200." + std::to_string(1 + 2 * c), confId, "talker", 10000);
    const std::string viewerHost = "127.0.200." + std::to_string(2 + 2 * c);
    Desk viewer = Desk::LogIn(port, viewerHost, confId, "viewer", 10000);
    ASSERT_TRUE(talker.Admitted()) << "answer " << talker.answer;
    ASSERT_TRUE(viewer.Admitted()) << "answer " << viewer.answer;
    EXPECT_TRUE(talker.ChatReaches(viewer, 1000)) << "a chat within 1 s";

    Media::Conference& conf = media[c];
    const uint64_t heard = conf.heard.load();
    EXPECT_TRUE(WaitUntil([&] { return conf.heard.load() >= heard + 10; }, 3000))
        << "the floor holder's audio reaches the listener: " << conf.heard.load() - heard
        << " datagrams in 3 s; " << media.StateOf(c);

    const uint32_t source = media.IdOf(c, kSource);
    viewer.client->SendBody(Command(kCmdRequestVideo, viewer.id, U32s({source})));
    std::vector<uint8_t> answer;
    for (auto packet = viewer.client->Recv(5000); packet; packet = viewer.client->Recv(5000))
        if (Get16(*packet, 0) == kCmdStartRecvVideo && packet->size() == 28) {
            answer = *packet;
            break;
        }
    ASSERT_EQ(answer.size(), 28u) << "the video request is answered";
    ASSERT_EQ(answer[16], 0) << "the video is granted; " << media.StateOf(c);
    RtpSession session;
    ASSERT_EQ(session.Open(FreePort(SOCK_DGRAM), HostAddress(viewerHost)), kRtpOk);
    session.SendTo(Control(1, confId, viewer.id, 2), kLoopbackHost, Get16(answer, 24));
    // The frames numbered from the source's next twenty on.
    const uint32_t first = media.FrameNumber() + 2;
    std::set<uint32_t> frames;
    bool past = false;
    WaitUntil(
        [&] {
            session.Receive();
            RtpMessage message;
            while (session.GetMessage(message)) {
                const uint32_t number = FrameNumberOf({message.data.begin(), message.data.end()});
                if (number >= first && number < first + 20)
                    frames.insert(number);
                past = past || number >= first + 20;
            }
            return past;
        },
        10000);
    EXPECT_GE(frames.size(), 18u) << "of 20 frames relayed; " << media.StateOf(c);
}

// The server under the shim with the fault settings `shim`, the crowd and the media.
class FaultRun
{
public:
    explicit FaultRun(const std::vector<std::string>& shim)
    {
        server.CopyIn(FAULT_SHIM, "fault_shim.so");
        server.AddEnvironment("LD_PRELOAD=" + (server.Folder() / "fault_shim.so").string());
        for (const std::string& setting : shim)
            server.AddEnvironment(setting);
        server.AddEnvironment("FAULT_SHIM_WINDOW_MS=" + std::to_string(WindowMs()));
    }

    // Started with everyone in and the media flowing; `before` what the server held first.
    testing::AssertionResult Start()
    {
        if (!server.Start() || !server.WaitStarted())
            return testing::AssertionFailure() << "the server starts\n" << server.Console();
        before = HoldingsOf(server.Pid());
        swarm = std::make_unique<Swarm>(server.tcpPort, kMembers);
        media = std::make_unique<Media>(*swarm, server.udpPort);
        swarm->Connect(0, kMembers, ConferenceOf);
        if (!WaitUntil([&] { return swarm->Admitted(0, kMembers) == kMembers; }, 60000))
            return testing::AssertionFailure() << swarm->Admitted(0, kMembers) << " admitted";
        for (int n = 0; n < kPeople; ++n)
            swarm->Send(n, {Command(kCmdAvInfo, swarm->With(n, [](const Swarm::Member& m) { return m.id; }),
                                    {1, 1, 1, 0})});
        media->TakeIds();
        return media->SetUp();
    }

    // The window opened and acted through until `until` (its end when 0);
    // `tick` runs between actions with the time since the window opened.
    void Act(uint64_t seed, std::chrono::milliseconds until = 0ms,
             const std::function<void(std::chrono::milliseconds)>& tick = {})
    {
        Workload workload(*swarm, seed);
        const auto opened = SteadyClock::now();
        kill(server.Pid(), SIGUSR1);
        const auto end = opened + (until == 0ms ? std::chrono::milliseconds(WindowMs()) : until);
        for (auto next = SteadyClock::now(); next < end && Running(server); next += kActionEvery) {
            std::this_thread::sleep_until(next);
            workload.Act();
            if (tick)
                tick(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - opened));
        }
    }

    // After the window: the invariants, then all leave and the holdings are those before.
    void Check()
    {
        // The shim's clock opened the window a moment after the test's.
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(Running(server)) << "the server ended during the window\n" << server.Console();
        {
            SCOPED_TRACE("a newcomer's list after the window");
            NewcomersSeeTheConnected(*swarm, server.tcpPort, 10000, newcomers);
        }
        EXPECT_TRUE(media->Rejoin());
        for (int c = 0; c < kConferences; ++c)
            ConferenceServed(server.tcpPort, c, *media);
        // Ten seconds on the lists are still those connected: a participant
        // half admitted or half gone stays so, nothing repairs it later.
        std::this_thread::sleep_for(10s);
        {
            SCOPED_TRACE("a newcomer's list 10 s later");
            NewcomersSeeTheConnected(*swarm, server.tcpPort, 0, newcomers);
        }
        media->Stop();
        swarm->Leave(0, kMembers, Swarm::Leaving::kClose);
        // Channels asked for and never watched close 10 s after the request.
        Holdings now;
        EXPECT_TRUE(WaitUntil(
            [&] {
                now = HoldingsOf(server.Pid());
                return now == before;
            },
            30000))
            << "once all have left: " << now << "; before the crowd " << before;
        ASSERT_TRUE(Running(server)) << server.Console();
        EXPECT_EQ(server.Terminate(60s), 0);
        const std::string console = server.Console();
        EXPECT_NE(console.find("fault shim: failed "), std::string::npos) << console;
        EXPECT_EQ(console.find("fault shim: failed 0 calls"), std::string::npos) << "faults were met";
        EXPECT_EQ(console.find("fault shim: failed 0 socket, accept and map calls"), std::string::npos)
            << "socket, accept and map faults were met";
    }

    Velkron server;
    Holdings before;
    // The ids of this server's newcomers: another server gives the same ids again.
    std::set<uint32_t> newcomers;
    // The swarm's thread calls into the media: it ends first.
    std::unique_ptr<Media> media;
    std::unique_ptr<Swarm> swarm;
};

// One in `oneIn` of the allocations and thread creations fail, and with
// `sockets` of the socket and accept calls and anonymous maps too; the seeds
// CI runs when VELKRON_FAULT_SEEDS names none.
struct Rate
{
    const char* name;
    int oneIn;
    bool sockets;
    const char* seeds;
};

class VelkronFaultTest : public testing::TestWithParam<Rate>
{
};

TEST_P(VelkronFaultTest, NothingGivenUpIsLeftHalfDone)
{
    const Rate rate = GetParam();
    SideBySide("VELKRON_FAULT_SEEDS", rate.seeds, [rate](uint64_t seed) {
        FaultRun run({"FAULT_SHIM_ONE_IN=" + std::to_string(rate.oneIn),
                      "FAULT_SHIM_SEED=" + std::to_string(seed),
                      std::string("FAULT_SHIM_SOCKETS=") + (rate.sockets ? "1" : "0")});
        ASSERT_TRUE(run.Start());
        run.Act(seed);
        run.Check();
    });
}

INSTANTIATE_TEST_SUITE_P(OneIn, VelkronFaultTest,
                         testing::Values(Rate{"1000", 1000, false, "1,2"}, Rate{"100", 100, false, "1,2"},
                                         Rate{"20", 20, false, "1"},
                                         Rate{"100WithSocketsAndMaps", 100, true, "1"}),
                         [](const testing::TestParamInfo<Rate>& info) { return info.param.name; });

// The one timer of the server seen from outside: a kick's notice, then its
// connection closed 200 ms later. A kick given just before a burst has its
// close due during the burst; how late the close comes is measured on a
// thread of its own, which logs the kicked one in again after.
class KickTimer
{
public:
    static constexpr auto kCloseAfter = 200ms;

    KickTimer(uint16_t port) : m_port(port) { LogIn(); }
    ~KickTimer() { Join(); }
    KickTimer(const KickTimer&) = delete;
    KickTimer& operator=(const KickTimer&) = delete;

    // Kicks now: the close is measured when it falls due in [burstBegins, burstBegins + burst).
    void Kick(SteadyClock::time_point burstBegins)
    {
        Join();
        m_late.reset();
        if (!m_kicker.Admitted() || !m_kicked.Admitted())
            return;
        m_kicker.client->SendBody(Command(kCmdKick, m_kicker.id, U32s({m_kicked.id, 0})));
        m_thread = std::thread([this, burstBegins] {
            std::optional<SteadyClock::time_point> notice;
            for (auto packet = m_kicked.client->Recv(2000); packet; packet = m_kicked.client->Recv(2000))
                if (Get16(*packet, 0) == Swarm::kKicked) {
                    notice = SteadyClock::now();
                    break;
                }
            if (notice && m_kicked.client->WaitClosed(5000)) {
                const auto due = *notice + kCloseAfter;
                if (due >= burstBegins && due < burstBegins + std::chrono::milliseconds(kBurstMs))
                    m_late = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - due);
            }
            LogIn();
        });
    }
    // How late the close came, once measured; none when the kick's close did not fall due in the burst.
    std::optional<std::chrono::milliseconds> Late()
    {
        Join();
        return m_late;
    }

private:
    void LogIn()
    {
        const uint32_t conf = kFirstConf + kConferences;
        m_kicked = Desk::LogIn(m_port, "127.0.210." + std::to_string(++m_logins), conf, "kicked", 10000);
        if (!m_kicker.Admitted())
            m_kicker = Desk::LogIn(m_port, "127.0.211.1", conf, "kicker", 10000);
    }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    uint16_t m_port;
    int m_logins = 0;
    Desk m_kicker, m_kicked;
    std::optional<std::chrono::milliseconds> m_late;
    std::thread m_thread;
};

// Every allocation fails for 300 ms five times in the window: the same
// invariants after, and no thread of the server busy during a burst (a loose
// bound, as a measurement in a test on a loaded machine must be).
TEST(VelkronFaultBurstTest, FiveBurstsOfEveryAllocationFailingLeaveNothingHalfDone)
{
    SideBySide("VELKRON_FAULT_SEEDS", "1,2", [](uint64_t seed) {
        FaultRun run({"FAULT_SHIM_BURSTS=" + std::to_string(kBursts),
                      "FAULT_SHIM_BURST_MS=" + std::to_string(kBurstMs)});
        ASSERT_TRUE(run.Start());
        const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        const auto part = std::chrono::milliseconds(WindowMs() / kBursts);
        int burst = 0;
        std::map<int, ThreadTime> atStart;
        auto sampled = SteadyClock::now();
        auto kick = std::make_unique<KickTimer>(run.server.tcpPort);
        int kicksMeasured = 0;
        bool kicked = false;
        run.Act(seed, 0ms, [&](std::chrono::milliseconds since) {
            if (burst >= kBursts)
                return;
            // The shim's burst k runs from (k + 1/2) parts into the window for 300 ms.
            const auto begins = part * burst + part / 2;
            if (!kicked && since >= begins - 150ms) {
                kick->Kick(SteadyClock::now() - since + begins);
                kicked = true;
            }
            if (atStart.empty() && since >= begins - 60ms) {
                atStart = ThreadTimes(run.server.Pid());
                sampled = SteadyClock::now();
            } else if (!atStart.empty() && since >= begins + std::chrono::milliseconds(kBurstMs) + 60ms) {
                const std::map<int, ThreadTime> atEnd = ThreadTimes(run.server.Pid());
                const double seconds = std::chrono::duration<double>(SteadyClock::now() - sampled).count();
                for (const auto& [tid, time] : atEnd) {
                    const auto was = atStart.find(tid);
                    const uint64_t used = time.ticks - (was == atStart.end() ? 0 : was->second.ticks);
                    const double share =
                        static_cast<double>(used) / static_cast<double>(ticksPerSecond) / seconds;
                    EXPECT_LT(share, 0.2)
                        << "burst " << burst << ": thread " << tid << " (" << time.name << ") "
                        << static_cast<int>(share * 100) << " % of a core over " << seconds << " s";
                }
                if (const auto late = kick->Late()) {
                    ++kicksMeasured;
                    EXPECT_LT(*late, 200ms)
                        << "burst " << burst << ": a kick's close " << late->count() << " ms late";
                }
                atStart.clear();
                kicked = false;
                ++burst;
            }
        });
        EXPECT_EQ(burst, kBursts) << "every burst measured";
        // The kick goes before the burst on a loaded machine's timing: most, not all, fall due in it.
        EXPECT_GT(kicksMeasured, 0) << "no kick's close fell due during a burst";
        // Its participants leave before the server's holdings are compared.
        kick.reset();
        run.Check();
    });
}

// A SIGTERM in the middle of a 1-in-100 window ends the server with 0 within 5 s.
TEST(VelkronFaultStopTest, ATermInTheMiddleOfAWindowEndsTheServerCleanly)
{
    SideBySide("VELKRON_FAULT_STOP_SEEDS", "1", [](uint64_t seed) {
        FaultRun run({"FAULT_SHIM_ONE_IN=100", "FAULT_SHIM_SEED=" + std::to_string(seed)});
        ASSERT_TRUE(run.Start());
        run.Act(seed, std::chrono::milliseconds(WindowMs() / 2));
        ASSERT_TRUE(Running(run.server)) << "the server ended during the window\n" << run.server.Console();
        const auto asked = SteadyClock::now();
        int code = run.server.Terminate(5s);
        const bool inTime = code != -1;
        // How long it took after all, for the failure's message.
        if (!inTime)
            code = run.server.WaitExit(55s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - asked);
        const std::string console = run.server.Console();
        EXPECT_TRUE(inTime && code == 0)
            << (code == -1 ? "still running" : "ended with " + std::to_string(code)) << " after "
            << took.count() << " ms\n"
            << console.substr(console.size() > 3000 ? console.size() - 3000 : 0);
        run.media->Stop();
    });
}

// The lines of `text` that hold `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// A start that meets a shortage: one in three of the allocations and thread
// creations fail for half a second from moments after exec spread over the
// start, so that each start meets it at another step. Each ends with exit
// code 1 and one line naming what ran short, or serves a login and stops on
// SIGTERM with 0; none aborts or leaves a crash report.
TEST(VelkronStartShortageTest, EndsWithALineNamingTheShortageOrServes)
{
    constexpr int kWindowMs = 500;
    // The seeds differ in their high bits: the shim draws call n from seed ^ n,
    // so seeds apart in their low bits alone fail nearly the same calls.
    const struct
    {
        uint64_t seed;
        int fromExecMs;
    } starts[] = {{1ull << 20, 0},   {2ull << 20, 0},   {3ull << 20, 10},  {4ull << 20, 30}, {5ull << 20, 60},
                  {6ull << 20, 100}, {7ull << 20, 150}, {8ull << 20, 200}, {9ull << 20, 300}};
    int ended = 0;
    int served = 0;
    for (const auto& start : starts) {
        SCOPED_TRACE("seed " + std::to_string(start.seed) + ", from " + std::to_string(start.fromExecMs) +
                     " ms after exec");
        Velkron server;
        server.CopyIn(FAULT_SHIM, "fault_shim.so");
        server.AddEnvironment("LD_PRELOAD=" + (server.Folder() / "fault_shim.so").string());
        server.AddEnvironment("FAULT_SHIM_ONE_IN=3");
        server.AddEnvironment("FAULT_SHIM_SEED=" + std::to_string(start.seed));
        server.AddEnvironment("FAULT_SHIM_WINDOW_MS=" + std::to_string(kWindowMs));
        server.AddEnvironment("FAULT_SHIM_FROM_EXEC_MS=" + std::to_string(start.fromExecMs));
        ASSERT_TRUE(server.Start());
        const auto startedUp = [&] {
            return server.Console().find("Server startup success!") != std::string::npos;
        };
        ASSERT_TRUE(WaitUntil([&] { return server.Ended() || startedUp(); })) << server.Console();
        if (server.Ended()) {
            ++ended;
            EXPECT_EQ(server.WaitExit(0ms), 1);
        } else {
            ++served;
            // Logins tried until one is admitted: those in the window may be refused.
            bool admitted = false;
            EXPECT_TRUE(WaitUntil([&] {
                admitted = Desk::LogIn(server.tcpPort, "127.0.0.1", 8000, "late", 2000).Admitted();
                return admitted || server.Ended();
            }));
            EXPECT_TRUE(admitted) << "a login is admitted once the window is over";
            EXPECT_EQ(server.Terminate(60s), 0);
        }
        const std::string console = server.Console();
        if (!startedUp()) {
            const size_t memory = LinesWith(console, "Server cannot start: no memory for ").size();
            const size_t thread = LinesWith(console, "Server cannot start: no thread for ").size();
            // The settings file read without memory says so in its own line.
            const size_t settings = LinesWith(console, ": cannot be read: Cannot allocate memory;").size();
            EXPECT_EQ(memory + thread + settings, 1u) << "one line names what ran short\n" << console;
        }
        EXPECT_EQ(console.find("terminate called"), std::string::npos) << console;
        EXPECT_FALSE(std::filesystem::exists(server.Folder() / "velkron.RPT")) << "a crash report\n"
                                                                               << console;
        // A start allocates from its first step: one whose window opens at exec meets it.
        if (start.fromExecMs == 0) {
            EXPECT_EQ(console.find("fault shim: failed 0 calls"), std::string::npos) << "faults were met";
        }
    }
    RecordProperty("ended", ended);
    RecordProperty("served", served);
}
} // namespace
