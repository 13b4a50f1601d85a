// Each operation of a conference with its k-th allocation or thread creation
// failing, for k = 1, 2, ... until the operation runs with none failing: after
// each, what the operation gave up has left nothing behind, and every member
// still in shows the conference as a newcomer is given it. A program of its
// own, since it puts its own operator new and pthread_create in place of the
// library's.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Clock.h"
#include "Conference.h"
#include "ConferenceServer.h"
#include "FreePort.h"
#include "MediaPackets.h"
#include "MediaPeer.h"
#include "RtpReceive.h"
#include "RtpSession.h"
#include "TimerQueue.h"
#include "UdpSockets.h"
#include "VideoRelay.h"

// The server's nothrow allocations fail in the sweep as its others do.
#define REPLACED_NEW_NOTHROW_ASKS
#include "ReplacedNew.h"

namespace {
// While above 0, the server's allocations and thread creations count it
// down; the one that brings it to 0 fails. The test's own thread never counts.
std::atomic<long> g_failIn{0};
std::atomic<long> g_failures{0};
thread_local bool t_testThread = false;

bool FailNow()
{
    if (t_testThread)
        return false;
    long left = g_failIn.load(std::memory_order_relaxed);
    while (left > 0)
        if (g_failIn.compare_exchange_weak(left, left - 1)) {
            if (left != 1)
                return false;
            g_failures.fetch_add(1);
            return true;
        }
    return false;
}
} // namespace

bool AllocationRefused(std::size_t) noexcept
{
    return FailNow();
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (FailNow())
        return EAGAIN;
    return real(thread, attributes, start, argument);
}

namespace {
using namespace std::chrono_literals;

constexpr uint32_t kConf = 515;
constexpr size_t kReplyHead = 86;
constexpr size_t kUserRecord = 84;
constexpr int kWaitMs = 5000;
// Far above what any operation here allocates: a sweep that gets there never ends.
constexpr long kMostSteps = 3000;

enum : uint16_t
{
    kLoginInfo = 2050,
    kQuitInfo = 2052,
    kKick = 2055,
    kSetSpeaker = 2056,
    kSpeakStatus = 2057,
    kRequestSpeak = 2063,
    kStopSpeak = 2064,
    kChat = 2088,
    kCameraControl = 2090,
    kRemoteCamera = 2091,
    kSelectVideoDevice = 2105,
    kSelectVideoNotify = 2106,
    kSendData = 2109,
    kBroadcastData = 2110,
    kLogout = 2116,
    kStopAllSpeak = 2193,
    kSetBanner = 2194,
    kGetMcuInfo = 2211,
    kMcuInfo = 2212,
    kSetVideoWidth = 4353,
    kVideoWidthChange = 4354,
    kKicked = 6217,
    kChatMsg = 6245,
    kStopAllSpeakNotify = 6289,
    kBanner = 6290,
};

// The ports of the test's own video sessions: they come and go with its
// members, and are no part of what the server holds.
std::set<uint16_t> g_ownPorts;

// A member's video session, its port counted as the test's own.
class OwnSession : public RtpSession
{
public:
    OwnSession() = default;
    ~OwnSession() { Close(); }
    bool Open()
    {
        if (RtpSession::Open(FreePort(SOCK_DGRAM), 0) != kRtpOk)
            return false;
        g_ownPorts.insert(GetPort());
        return true;
    }
    void Close()
    {
        g_ownPorts.erase(GetPort());
        RtpSession::Close();
    }
};

// What a client shows of one participant: its floor state and its devices.
struct Shown
{
    uint8_t floor = 0;
    uint8_t hasAudio = 0;
    uint8_t hasVideo = 0;
    uint8_t devices = 0;
    uint8_t device = 0;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown)
{
    return out << "{floor " << int(shown.floor) << ", audio " << int(shown.hasAudio) << ", video "
               << int(shown.hasVideo) << ", devices " << int(shown.devices) << ", device "
               << int(shown.device) << "}";
}

std::string Text(const std::set<uint32_t>& ids)
{
    std::string text = "{";
    for (uint32_t id : ids)
        text += " " + std::to_string(id);
    return text + " }";
}

std::string Text(const std::map<uint32_t, Shown>& view)
{
    std::ostringstream text;
    text << "{";
    for (const auto& [id, shown] : view)
        text << " " << id << ": " << shown;
    text << " }";
    return text.str();
}

// The banner's record as it came (m and what follows it), none when cleared.
using BannerRecord = std::optional<std::vector<uint8_t>>;

std::string Text(const BannerRecord& banner)
{
    if (!banner)
        return "no banner";
    return "banner \"" + GetText(*banner, 16, banner->size()) + "\" of " + std::to_string(banner->size()) +
           " bytes";
}

// What a participant's client knows: its id, the others it has been shown
// and what of them, its own state as the server told it, and the banner.
struct Member
{
    std::unique_ptr<TestClient> client;
    uint32_t id = 0;
    std::map<uint32_t, Shown> view;
    Shown own;
    BannerRecord banner;
    // Its video as its client knows it: the last answer to its request (its
    // result, -1 before any, and the port to open on), and where it was last
    // asked to send its own (0 before it was, and once told to stop). The
    // session it sends and receives frames on, opened when it takes part in
    // a video.
    int videoResult = -1;
    uint16_t viewPort = 0;
    uint16_t sendTo = 0;
    OwnSession video;
    // How many frames of each command it has read, and of each floor notice
    // (whose, which state).
    std::map<uint16_t, int> seen;
    std::map<std::pair<uint32_t, uint32_t>, int> floor;
    // How many of its own device reports it has been told of.
    int reports = 0;
    bool closed = false;

    std::set<uint32_t> Ids() const
    {
        std::set<uint32_t> ids;
        for (const auto& [other, shown] : view)
            ids.insert(other);
        return ids;
    }
    Shown* Of(uint32_t user)
    {
        if (user == id)
            return &own;
        const auto it = view.find(user);
        return it == view.end() ? nullptr : &it->second;
    }

    // Reads one frame into the view, as the suite's client acts on it; false
    // when the connection ended or nothing came in time (`closed` tells which).
    bool Take(int timeoutMs = kWaitMs)
    {
        const auto packet = client->Recv(timeoutMs);
        if (!packet) {
            closed = client->WaitClosed(0);
            return false;
        }
        const uint16_t command = Get16(*packet, 0);
        ++seen[command];
        if (packet->size() >= 24 && command == kSpeakStatus) {
            ++floor[{Get32(*packet, 16), Get32(*packet, 20)}];
            if (Shown* shown = Of(Get32(*packet, 16)))
                shown->floor = static_cast<uint8_t>(Get32(*packet, 20));
        }
        if (packet->size() >= 20 && command == kLoginInfo && Get32(*packet, 16) != id)
            view.try_emplace(Get32(*packet, 16));
        if (packet->size() >= 20 && command == kQuitInfo)
            view.erase(Get32(*packet, 16));
        if (packet->size() == 24 && command == kCmdDeviceInfo) {
            if (Shown* shown = Of(Get32(*packet, 16))) {
                shown->hasAudio = (*packet)[20];
                shown->hasVideo = (*packet)[21];
                shown->devices = (*packet)[22];
                shown->device = (*packet)[23];
            }
            reports += Get32(*packet, 16) == id ? 1 : 0;
        }
        if (packet->size() >= 20 && command == kBanner) {
            const uint32_t m = Get32(*packet, 16);
            if (m == 0)
                banner.reset();
            else
                banner.emplace(packet->begin() + 16,
                               packet->begin() + std::min<size_t>(packet->size(), 20 + m));
        }
        if (command == kStopAllSpeakNotify) {
            // Everybody marked speaking stops; so does its own floor, which
            // the client gives back.
            for (auto& [other, shown] : view)
                shown.floor = 0;
            if (std::exchange(own.floor, 0) != 0)
                client->SendBody(Command(kStopSpeak, id));
        }
        if (packet->size() == 28 && command == kCmdStartRecvVideo) {
            videoResult = (*packet)[16];
            viewPort = Get16(*packet, 24);
        }
        if (packet->size() == 20 && command == kCmdStartSendVideo)
            sendTo = Get16(*packet, 16);
        if (command == kCmdStopSendVideo)
            sendTo = 0;
        answered = answered || command == kMcuInfo;
        return true;
    }
    // True while the server still serves the member: it answers a question,
    // and so has handled all the member sent before. Once nothing fails, a
    // member the server has not closed by then stays.
    bool Answers()
    {
        answered = false;
        client->SendBody(Command(kGetMcuInfo, id, U32s({id})));
        while (!answered)
            if (!Take())
                return false;
        return true;
    }
    bool answered = false;
};

enum class Operation
{
    kLogin,
    kLeaveByClose,
    kLeaveByReset,
    kLeaveByLogout,
    kConferenceClose,
    // The first member's command, about the last.
    kKick,
    kChatToAll,
    kChatToOne,
    // The last member takes the floor, or the first gives it to the last.
    kFloorTake,
    kFloorGive,
    // The last member, speaking, stops; the first takes its floor away; the
    // first stops all speakers.
    kFloorStop,
    kFloorWithdraw,
    kStopAllSpeak,
    // The last member reports its devices for the first time, with a banner set.
    kDeviceInfo,
    // The first member sets the banner, or clears the one set.
    kBannerSet,
    kBannerClear,
    // The first member's command to the last (data to the last two).
    kCameraControl,
    kSelectVideoDevice,
    kSetVideoWidth,
    kSendData,
    // The first member's question.
    kGetMcuInfo,
    // The first member asks for the last's video, stops watching it, or
    // watches it as the last leaves.
    kVideoRequest,
    kVideoStop,
    kSourceDeparture,
    // The first member, granted the last's video, opens its view on the
    // channel's thread, then stops watching before anything else.
    kViewOpen,
    // The last member, watching the first three, leaves by close; the fourth
    // watches the second and the third. The departure comes to the first,
    // whose channel it empties, before the others.
    kViewerOfThreeLeaves,
    // The server stops while the first member watches the last's video.
    kStop,
};

struct Case
{
    const char* name;
    Operation operation;
    // Participants in before the operation, the one it concerns among them
    // (the last) unless it is a login.
    int before;

    bool Video() const
    {
        return operation == Operation::kVideoRequest || operation == Operation::kVideoStop ||
               operation == Operation::kViewOpen || operation == Operation::kSourceDeparture ||
               operation == Operation::kStop;
    }
};

// The process's threads and open descriptors, the test's own connections
// among them; apart, the server's UDP sockets (its audio port and its video
// channels' ports) and the threads of its video channels. The test's own
// video sessions count nowhere.
struct Holdings
{
    size_t threads = 0;
    size_t descriptors = 0;
    size_t udpSockets = 0;
    size_t channelThreads = 0;

    Holdings()
    {
        if (DIR* dir = opendir("/proc/self/fd")) {
            while (const dirent* entry = readdir(dir))
                descriptors += entry->d_name[0] != '.' ? 1 : 0;
            closedir(dir);
        }
        for (const uint16_t port : UdpPortsOf("/proc/self")) {
            if (g_ownPorts.count(port))
                --descriptors;
            else
                ++udpSockets;
        }
        if (DIR* dir = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(dir)) {
                if (entry->d_name[0] == '.')
                    continue;
                ++threads;
                std::string name;
                std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm") >> name;
                channelThreads += name == "VideoChannel" ? 1 : 0;
            }
            closedir(dir);
        }
    }
    bool operator==(const Holdings&) const = default;
    std::string Text() const
    {
        return std::to_string(threads) + " threads, " + std::to_string(descriptors) + " descriptors, " +
               std::to_string(udpSockets) + " UDP sockets, " + std::to_string(channelThreads) +
               " video channel threads";
    }
};

class ShortageSweepTest : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        t_testThread = true;
        ASSERT_TRUE(StartServer());
        // Counted before any login: a thread just waited for may still be listed a moment.
        m_held = Holdings();
        // What a first login, report and departure make once for good is made before the sweep.
        ASSERT_TRUE(Join(true));
        ASSERT_TRUE(
            WaitUntil([&] { return Manager().UserCount() == 0 && Manager().ConferenceCount() == 0; }));
    }

    bool StartServer()
    {
        m_server.emplace("secret", m_clock, &m_video);
        if (!m_server->Start())
            return false;
        m_port = Manager().BoundTcpPort();
        return true;
    }
    CMcuManager& Manager() { return m_server->Manager(); }

    template <class Condition> static bool WaitUntil(Condition done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs * 2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // A login without any failure armed; null when it was refused. The
    // members in read its notice. One that `reports` its devices, as a client
    // does once in, has read what the server answers to that: the banner when
    // one is set, and the report's own notice.
    std::unique_ptr<Member> Join(bool reports = false)
    {
        auto member = std::make_unique<Member>();
        member->client = std::make_unique<TestClient>(m_port);
        member->client->SendBody(LoginBody(kConf, "m" + std::to_string(m_members.size()), "secret"));
        if (!ReadReply(*member))
            return nullptr;
        if (reports) {
            member->client->SendBody(Command(kCmdAvInfo, member->id, {1, 0, 0, 0}));
            while (member->reports == 0)
                if (!member->Take())
                    return nullptr;
        }
        return member;
    }

    // The login's answer: true when admitted, with the view its reply lists.
    // Refused, `closed` tells whether the server ended the connection: one
    // that nothing came on in time is still open.
    static bool ReadReply(Member& member)
    {
        const auto reply = member.client->Recv(kWaitMs);
        if (!reply || reply->size() < kReplyHead || Get16(*reply, 0) != 0) {
            member.closed = member.client->WaitClosed(reply ? kWaitMs : 0);
            return false;
        }
        member.id = Get32(*reply, 10);
        for (size_t at = kReplyHead; at + kUserRecord <= reply->size(); at += kUserRecord)
            member.view[Get32(*reply, at)] = Shown{(*reply)[at + 76], (*reply)[at + 78], (*reply)[at + 79],
                                                   (*reply)[at + 80], (*reply)[at + 81]};
        return true;
    }

    // The ids of the members the server has not closed.
    std::set<uint32_t> Connected() const
    {
        std::set<uint32_t> ids;
        for (const auto& member : m_members)
            if (!member->closed)
                ids.insert(member->id);
        return ids;
    }
    bool AllIn() const
    {
        return std::none_of(m_members.begin(), m_members.end(),
                            [](const auto& member) { return member->closed; });
    }

    // Each member still connected reads until it has been shown exactly
    // the others connected; a member the server closes meanwhile has left,
    // and the others are to be told of it too.
    void Settle(long k)
    {
        for (bool changed = true; changed;) {
            changed = false;
            for (auto& member : m_members) {
                if (member->closed)
                    continue;
                for (;;) {
                    std::set<uint32_t> others = Connected();
                    others.erase(member->id);
                    if (member->Ids() == others)
                        break;
                    if (!member->Take()) {
                        if (member->closed) {
                            changed = true;
                        } else {
                            ADD_FAILURE() << "failure " << k << ": member " << member->id << " is shown "
                                          << Text(member->Ids()) << ", connected are " << Text(others);
                            return;
                        }
                        break;
                    }
                }
            }
        }
    }

    // The sender's command has been handled once it is answered; each other
    // member, answered after it, has read what the command made.
    bool AllAnswer(Member& sender)
    {
        bool all = sender.Answers();
        for (auto& member : m_members)
            if (member.get() != &sender)
                all = member->Answers() && all;
        return all;
    }

    // Once nothing fails: the one the floor went to asks for it, which the
    // server grants only when it holds it not. Then it has been told it speaks
    // once, and so has everybody else: the server and they agree.
    void FloorAgreed(long k, Member& speaker)
    {
        if (speaker.closed)
            return;
        speaker.client->SendBody(Command(kRequestSpeak, speaker.id));
        // Answered, it has been handled, and is before anything asked after.
        ASSERT_TRUE(speaker.Answers()) << "failure " << k;
        for (auto& member : m_members) {
            if (!member->closed && (member.get() == &speaker || member->Answers())) {
                EXPECT_EQ(member->floor[std::pair(speaker.id, 2u)], 1)
                    << "failure " << k << ": member " << member->id << " told " << speaker.id << " speaks";
            }
        }
        Settle(k);
    }

    // Once nothing fails: every member still in shows each participant, itself
    // among them, and the banner exactly as the server gives them to a newcomer.
    void ViewsAgree(long k, const Member& newcomer)
    {
        for (auto& member : m_members) {
            if (member->closed)
                continue;
            // Answered, it has read all that was sent to it before the newcomer came.
            if (!member->Answers()) {
                ADD_FAILURE() << "failure " << k << ": member " << member->id
                              << (member->closed ? " closed" : " unanswered") << " with nothing failing";
                continue;
            }
            std::map<uint32_t, Shown> shown = member->view;
            shown[member->id] = member->own;
            shown.erase(newcomer.id);
            EXPECT_TRUE(shown == newcomer.view)
                << "failure " << k << ": member " << member->id << " shows " << Text(shown)
                << ", a newcomer is given " << Text(newcomer.view);
            EXPECT_TRUE(member->banner == newcomer.banner)
                << "failure " << k << ": member " << member->id << " shows " << Text(member->banner)
                << ", a newcomer is given " << Text(newcomer.banner);
        }
    }

    // A banner of `text`, as CMD_SET_BANNER carries it after its header: m,
    // the roll time, the colour, the count, and the text with its NUL. The
    // relay passes the same bytes on.
    static std::vector<uint8_t> BannerPayload(const std::string& text)
    {
        const auto count = static_cast<uint32_t>(text.size() + 1);
        std::vector<uint8_t> payload = U32s({12 + count, 3, 0x0000FF00, count});
        payload.insert(payload.end(), text.begin(), text.end());
        payload.push_back(0);
        return payload;
    }

    // A command of the first member to some (`addressees`), and the notice
    // each of them is to get.
    struct Addressed
    {
        uint16_t command = 0;
        uint16_t notice = 0;
        std::vector<uint8_t> payload;
        std::vector<Member*> addressees;
    };
    Addressed ToOthers(Operation operation)
    {
        Member& last = *m_members.back();
        Addressed a;
        a.addressees = {&last};
        switch (operation) {
        case Operation::kCameraControl:
            a.command = kCameraControl;
            a.notice = kRemoteCamera;
            a.payload = U32s({last.id, 3});
            a.payload.insert(a.payload.end(), {0x81, 0x01, 0x06});
            break;
        case Operation::kSelectVideoDevice:
            a.command = kSelectVideoDevice;
            a.notice = kSelectVideoNotify;
            a.payload = U32s({last.id, 1});
            break;
        case Operation::kSetVideoWidth:
            a.command = kSetVideoWidth;
            a.notice = kVideoWidthChange;
            a.payload = U32s({last.id, 352u << 16 | 176u});
            break;
        default: {
            // Two addressees, four bytes of data.
            Member& middle = *m_members[1];
            a.command = kSendData;
            a.notice = kBroadcastData;
            a.addressees.insert(a.addressees.begin(), &middle);
            a.payload = {2, 0, 4, 0};
            const std::vector<uint8_t> ids = U32s({middle.id, last.id});
            a.payload.insert(a.payload.end(), ids.begin(), ids.end());
            a.payload.insert(a.payload.end(), {0x09, 0x00, 0xAB, 0xCD});
            break;
        }
        }
        return a;
    }

    // The command to some, once its sender is answered or ended: every
    // addressee still in has read its notice once. Only when the sender was
    // ended may it have gone to none, and then to none of them.
    void Delivered(long k, const Member& sender, const Addressed& a)
    {
        std::optional<int> given;
        for (Member* addressee : a.addressees) {
            if (!addressee->Answers())
                continue;
            const int read = addressee->seen[a.notice];
            if (!sender.closed)
                EXPECT_EQ(read, 1) << "failure " << k << ": member " << addressee->id << " read " << read
                                   << " notices " << a.notice << " of a sender still in";
            else
                EXPECT_TRUE(read <= 1 && read == given.value_or(read))
                    << "failure " << k << ": member " << addressee->id << " read " << read << " notices "
                    << a.notice << ", another addressee " << given.value_or(-1) << ", of an ended sender";
            given = read;
        }
    }

    // A frame of `source`'s video whose payload bytes are all `tag`.
    static std::vector<uint8_t> Frame(const Member& source, uint8_t tag)
    {
        VideoPacketHeader header;
        header.confId = kConf;
        header.userId = header.userId2 = source.id;
        return BuildVideoMessage(header, std::vector<uint8_t>(500, tag));
    }

    // Reads the viewer's video until the frame tagged `tag` comes; false when it does not in time.
    static bool Relayed(Member& viewer, uint8_t tag)
    {
        while (const auto message = NextMessage(viewer.video, kWaitMs))
            if (message->size() > VideoPacketHeader::kSize && (*message)[VideoPacketHeader::kSize] == tag)
                return true;
        return false;
    }

    // Once nothing fails: the viewer asks for the source's video unless it
    // holds a grant, opens its view, and gets the frame the source sends
    // where it was last asked to.
    void Watches(long k, Member& viewer, Member& source)
    {
        if (viewer.videoResult != 0) {
            viewer.client->SendBody(Command(kCmdRequestVideo, viewer.id, U32s({source.id})));
            ASSERT_TRUE(viewer.Answers() && source.Answers()) << "failure " << k;
        }
        ASSERT_TRUE(viewer.videoResult == 0 && source.sendTo != 0)
            << "failure " << k << ": the viewer's answer " << viewer.videoResult
            << ", the source asked to send to port " << source.sendTo;
        viewer.video.SendTo(Control(1, kConf, viewer.id, 2), kLoopbackHost, viewer.viewPort);
        const auto ack = NextMessage(viewer.video, kWaitMs);
        ASSERT_TRUE(ack && ack->size() == 16 && (*ack)[0] == 17 && Get16(*ack, 10) == 0)
            << "failure " << k << ": the view's open unanswered";
        const std::vector<uint8_t> frame = Frame(source, k & 0xFF);
        source.video.SendTo(frame, kLoopbackHost, source.sendTo);
        const auto relayed = NextMessage(viewer.video, kWaitMs);
        EXPECT_TRUE(relayed && relayed->size() == frame.size() &&
                    (*relayed)[VideoPacketHeader::kSize] == (k & 0xFF))
            << "failure " << k << ": the source's frame not relayed";
    }

    // Once nobody watches any video: the process holds exactly what it held
    // `before` (`what` names when) if everybody in then is in still
    // (`same`); otherwise, whoever has left, no video channel holds a thread
    // or a port.
    void NoVideo(long k, const Holdings& before, bool same, const std::string& what)
    {
        if (same) {
            EXPECT_TRUE(WaitUntil([&] { return Holdings() == before; }))
                << "failure " << k << ": " << Holdings().Text() << " held, " << before.Text() << " " << what;
            return;
        }
        EXPECT_TRUE(WaitUntil([&] {
            const Holdings now;
            return now.channelThreads == 0 && now.udpSockets == m_held.udpSockets;
        })) << "failure "
            << k << ": " << Holdings().Text() << " held, " << m_held.udpSockets
            << " UDP sockets without a video, " << what;
    }

    // Once nothing fails: the viewer stops watching, the source is told to
    // stop sending, and the process holds what it held before the video.
    void Unwatches(long k, Member& viewer, Member& source, const Holdings& before)
    {
        viewer.client->SendBody(Command(kCmdStopVideo, viewer.id, U32s({source.id, 0})));
        viewer.videoResult = -1;
        ASSERT_TRUE(viewer.Answers() && source.Answers()) << "failure " << k;
        EXPECT_EQ(source.sendTo, 0) << "failure " << k << ": the source not told to stop";
        NoVideo(k, before, AllIn(), "before the video");
    }

    // The viewer of three sources has left by close, its video socket still
    // open. Each source still in sends a frame: the fourth member, watching
    // the second and the third still, is relayed theirs, which the departed
    // would have been too. Once the fourth stops watching, no source is asked
    // to send, the process holds what it held before the viewer came, and,
    // every channel's relay over, the departed's socket has none of the
    // frames sent after it left.
    void ViewerGone(long k, const Holdings& beforeViewer)
    {
        Member& witness = *m_members[3];
        Member& gone = *m_members[4];
        for (size_t i = 0; i < 3; ++i) {
            Member& source = *m_members[i];
            if (source.closed)
                continue;
            const auto tag = static_cast<uint8_t>(i + 1);
            source.video.SendTo(Frame(source, tag), kLoopbackHost, m_sourcePorts[i]);
            if (i > 0 && !witness.closed) {
                EXPECT_TRUE(Relayed(witness, tag))
                    << "failure " << k << ": source " << source.id << "'s frame not relayed to the viewer in";
            }
        }
        if (!witness.closed) {
            for (size_t i = 1; i < 3; ++i)
                witness.client->SendBody(Command(kCmdStopVideo, witness.id, U32s({m_members[i]->id, 0})));
            EXPECT_TRUE(witness.Answers()) << "failure " << k;
        }
        for (size_t i = 0; i < 3; ++i) {
            Member& source = *m_members[i];
            if (source.closed)
                continue;
            EXPECT_TRUE(source.Answers()) << "failure " << k;
            EXPECT_EQ(source.sendTo, 0)
                << "failure " << k << ": source " << source.id << " still asked to send, its viewers gone ("
                << (i > 0 ? "the fourth member stopped watching it" : "the departed its only viewer") << ")";
        }
        const bool othersIn = std::none_of(m_members.begin(), m_members.end() - 1,
                                           [](const auto& member) { return member->closed; });
        NoVideo(k, beforeViewer, othersIn, "before the viewer");
        while (const auto message = NextMessage(gone.video, 0)) {
            if (message->size() > VideoPacketHeader::kSize) {
                EXPECT_EQ((*message)[VideoPacketHeader::kSize], 0)
                    << "failure " << k << ": a frame relayed to the viewer that left";
            }
        }
    }

    // The stop's step: the server stops with the k-th failing, every member
    // is closed, and once the server is gone the process holds what it held
    // before it was made.
    bool StopStep(const Case& c, long k)
    {
        m_members.clear();
        m_server.reset();
        const Holdings before;
        if (!StartServer()) {
            ADD_FAILURE() << "the server did not start";
            return false;
        }
        Holdings beforeLast;
        if (!JoinAll(c.before, beforeLast))
            return false;
        Member& viewer = *m_members.front();
        Member& source = *m_members.back();
        AnnounceVideo(source);
        Watches(0, viewer, source);
        const long failuresBefore = g_failures.load();
        g_failIn = k;
        // The stop runs on the thread that asks for it, as the service's does.
        t_testThread = false;
        EXPECT_NO_THROW(Manager().Stop()) << "failure " << k;
        t_testThread = true;
        g_failIn = 0;
        for (auto& member : m_members)
            EXPECT_TRUE(member->client->WaitClosed(kWaitMs))
                << "failure " << k << ": connected after the stop";
        m_members.clear();
        m_server.reset();
        EXPECT_TRUE(WaitUntil([&] { return Holdings() == before; }))
            << "failure " << k << ": " << Holdings().Text() << " held, " << before.Text()
            << " before the server";
        return g_failures.load() != failuresBefore;
    }

    // The source's client says it has a camera; every member has read it.
    void ReportsCamera(Member& source)
    {
        source.client->SendBody(Command(kCmdAvInfo, source.id, {1, 1, 1, 0}));
        EXPECT_TRUE(AllAnswer(source));
    }

    // The source reports its camera, and it and the first member open their video sessions.
    void AnnounceVideo(Member& source)
    {
        ReportsCamera(source);
        EXPECT_TRUE(source.video.Open() && m_members.front()->video.Open());
    }

    // The members in before the operation, each shown the others, with
    // nothing failing; `beforeLast` what the process held before the last
    // was in. False when a login was refused.
    bool JoinAll(int count, Holdings& beforeLast)
    {
        m_members.clear();
        for (int i = 0; i < count; ++i) {
            beforeLast = Holdings();
            auto member = Join();
            if (!member) {
                ADD_FAILURE() << "a login with nothing failing was refused";
                return false;
            }
            m_members.push_back(std::move(member));
            Settle(0);
        }
        return true;
    }

    // What the operation works on, made with nothing failing: a banner, a
    // speaker, or the viewer's three videos.
    void Prepare(const Case& c)
    {
        Member& first = *m_members.front();
        Member& last = *m_members.back();
        switch (c.operation) {
        case Operation::kDeviceInfo:
        case Operation::kBannerClear:
            first.client->SendBody(Command(kSetBanner, first.id, BannerPayload("before")));
            ASSERT_TRUE(AllAnswer(first));
            break;
        case Operation::kFloorStop:
        case Operation::kFloorWithdraw:
        case Operation::kStopAllSpeak:
            last.client->SendBody(Command(kRequestSpeak, last.id));
            ASSERT_TRUE(AllAnswer(last));
            break;
        case Operation::kViewerOfThreeLeaves:
            for (size_t i = 0; i < 3; ++i)
                ReportsCamera(*m_members[i]);
            for (auto& member : m_members)
                ASSERT_TRUE(member->video.Open());
            for (size_t i = 0; i < 3; ++i) {
                last.videoResult = -1;
                ASSERT_NO_FATAL_FAILURE(Watches(0, last, *m_members[i]));
                m_sourcePorts[i] = m_members[i]->sendTo;
            }
            for (size_t i = 1; i < 3; ++i) {
                m_members[3]->videoResult = -1;
                ASSERT_NO_FATAL_FAILURE(Watches(0, *m_members[3], *m_members[i]));
            }
            break;
        default:
            break;
        }
    }

    // Runs the operation with its k-th allocation or thread creation failing;
    // false once it ran with none failing.
    bool Step(const Case& c, long k)
    {
        if (c.operation == Operation::kStop)
            return StopStep(c, k);
        // What the process holds before the last member is in, and before the video.
        Holdings beforeLast;
        Holdings beforeVideo;
        if (!JoinAll(c.before, beforeLast))
            return false;
        Member& viewer = *m_members.front();
        Member& source = *m_members.back();
        if (c.Video()) {
            AnnounceVideo(source);
            beforeVideo = Holdings();
            if (c.operation == Operation::kViewOpen) {
                viewer.client->SendBody(Command(kCmdRequestVideo, viewer.id, U32s({source.id})));
                EXPECT_TRUE(viewer.Answers() && source.Answers() && viewer.videoResult == 0);
            } else if (c.operation != Operation::kVideoRequest) {
                Watches(0, viewer, source);
            }
        }
        Prepare(c);
        if (HasFatalFailure())
            return false;
        const long failuresBefore = g_failures.load();
        g_failIn = k;
        switch (c.operation) {
        case Operation::kLogin: {
            auto member = std::make_unique<Member>();
            member->client = std::make_unique<TestClient>(m_port);
            member->client->SendBody(LoginBody(kConf, "newcomer", "secret"));
            if (!ReadReply(*member) && !member->closed)
                ADD_FAILURE() << "failure " << k << ": a login neither answered nor closed";
            m_members.push_back(std::move(member));
            break;
        }
        case Operation::kLeaveByClose:
        case Operation::kConferenceClose:
        case Operation::kViewerOfThreeLeaves:
            m_members.back()->client.reset();
            m_members.back()->closed = true;
            break;
        case Operation::kLeaveByReset:
            m_members.back()->client->Abort();
            m_members.back()->closed = true;
            break;
        case Operation::kLeaveByLogout: {
            Member& leaving = *m_members.back();
            leaving.client->SendBody(Command(kLogout, leaving.id, U32s({leaving.id})));
            EXPECT_TRUE(leaving.client->WaitClosed(kWaitMs))
                << "failure " << k << ": a logout left connected";
            leaving.closed = true;
            break;
        }
        case Operation::kKick: {
            Member& kicker = *m_members.front();
            Member& kicked = *m_members.back();
            kicker.client->SendBody(Command(kKick, kicker.id, U32s({kicked.id, 0})));
            // Once the kicker is answered or ended, its kick was handled or given
            // up; the kicked one's question is handled after it.
            kicker.Answers();
            if (kicked.Answers() && kicked.seen[kKicked] > 0) {
                // The connection ends on the server's clock, a moment after the notice.
                m_clock.Advance(CConference::kKickWaitMs);
                if (TimerQueue* queue = TimerQueue::Process())
                    queue->Recheck();
                while (kicked.Take()) {
                }
            }
            if (kicked.seen[kKicked] > 0)
                EXPECT_TRUE(kicked.closed) << "failure " << k << ": told it was kicked, still connected";
            else
                EXPECT_TRUE(kicked.closed || kicker.closed)
                    << "failure " << k << ": a kick neither done nor its kicker ended";
            break;
        }
        case Operation::kFloorTake: {
            Member& taker = *m_members.back();
            taker.client->SendBody(Command(kRequestSpeak, taker.id));
            taker.Answers();
            break;
        }
        case Operation::kFloorGive: {
            Member& chair = *m_members.front();
            std::vector<uint8_t> payload = U32s({m_members.back()->id, 1});
            chair.client->SendBody(Command(kSetSpeaker, chair.id, payload));
            chair.Answers();
            break;
        }
        case Operation::kFloorStop: {
            Member& speaker = *m_members.back();
            speaker.client->SendBody(Command(kStopSpeak, speaker.id));
            // Answered, its stop was made, and it was told before the answer.
            if (speaker.Answers()) {
                EXPECT_EQ(speaker.own.floor, 0) << "failure " << k << ": a stop answered, the floor kept";
            }
            break;
        }
        case Operation::kFloorWithdraw: {
            Member& chair = *m_members.front();
            const uint32_t speaker = m_members.back()->id;
            chair.client->SendBody(Command(kSetSpeaker, chair.id, U32s({speaker, 0})));
            if (chair.Answers() && chair.view.count(speaker)) {
                EXPECT_EQ(chair.view[speaker].floor, 0)
                    << "failure " << k << ": a withdrawal answered, the floor kept";
            }
            break;
        }
        case Operation::kStopAllSpeak: {
            Member& chair = *m_members.front();
            chair.client->SendBody(Command(kStopAllSpeak, chair.id));
            if (chair.Answers()) {
                EXPECT_EQ(chair.seen[kStopAllSpeakNotify], 1)
                    << "failure " << k << ": a stop of all answered, not announced";
            }
            // The speaker gives its floor back as it reads the order, while
            // memory is short still.
            for (auto& member : m_members)
                if (member.get() != &chair && !member->closed)
                    member->Answers();
            break;
        }
        case Operation::kDeviceInfo: {
            Member& reporter = *m_members.back();
            reporter.client->SendBody(Command(kCmdAvInfo, reporter.id, {1, 1, 2, 1}));
            // Answered, its report was made: it was told of it and, the
            // report its first, given the banner again.
            if (reporter.Answers()) {
                EXPECT_EQ(reporter.own, (Shown{0, 1, 1, 2, 1}))
                    << "failure " << k << ": a report answered, not announced";
                EXPECT_EQ(reporter.seen[kBanner], 2)
                    << "failure " << k << ": a first report without the banner";
            }
            break;
        }
        case Operation::kBannerSet:
        case Operation::kBannerClear: {
            Member& chair = *m_members.front();
            const bool clears = c.operation == Operation::kBannerClear;
            const std::vector<uint8_t> payload = clears ? U32s({0}) : BannerPayload("after");
            const BannerRecord expected = clears ? BannerRecord() : BannerRecord(payload);
            chair.client->SendBody(Command(kSetBanner, chair.id, payload));
            if (chair.Answers()) {
                EXPECT_TRUE(chair.banner == expected) << "failure " << k << ": the banner answered, "
                                                      << Text(chair.banner) << " shown to its sender";
            }
            break;
        }
        case Operation::kCameraControl:
        case Operation::kSelectVideoDevice:
        case Operation::kSetVideoWidth:
        case Operation::kSendData: {
            Member& sender = *m_members.front();
            const Addressed addressed = ToOthers(c.operation);
            sender.client->SendBody(Command(addressed.command, sender.id, addressed.payload));
            sender.Answers();
            Delivered(k, sender, addressed);
            break;
        }
        case Operation::kGetMcuInfo:
            m_members.front()->Answers();
            break;
        case Operation::kVideoRequest:
            viewer.client->SendBody(Command(kCmdRequestVideo, viewer.id, U32s({source.id})));
            viewer.Answers();
            source.Answers();
            break;
        case Operation::kVideoStop:
            viewer.client->SendBody(Command(kCmdStopVideo, viewer.id, U32s({source.id, 0})));
            viewer.videoResult = -1;
            viewer.Answers();
            source.Answers();
            break;
        case Operation::kSourceDeparture:
            source.client.reset();
            source.video.Close();
            source.closed = true;
            break;
        case Operation::kViewOpen: {
            viewer.video.SendTo(Control(1, kConf, viewer.id, 2), kLoopbackHost, viewer.viewPort);
            // Answered, or given up for the failure it met: the channel's
            // thread answers nothing then.
            bool answered = false;
            EXPECT_TRUE(WaitUntil([&] {
                answered = answered || NextMessage(viewer.video, 10).has_value();
                return answered || g_failures.load() != failuresBefore;
            })) << "failure "
                << k << ": the view's open neither answered nor given up";
            break;
        }
        case Operation::kStop:
            break;
        case Operation::kChatToAll:
        case Operation::kChatToOne: {
            Member& sender = *m_members.front();
            const bool toAll = c.operation == Operation::kChatToAll;
            const uint32_t addressee = toAll ? 0 : m_members.back()->id;
            std::vector<uint8_t> payload = U32s({addressee, 0, 0x00FF8000, 5});
            payload.insert(payload.end(), {'h', 'e', 'l', 'l', 'o'});
            sender.client->SendBody(Command(kChat, sender.id, payload));
            sender.Answers();
            // A chat given up ends its sender; one that reached some is
            // queued for every addressee still connected.
            for (auto& member : m_members) {
                if (member.get() == &sender || !member->Answers())
                    continue;
                const bool addressed = toAll || member->id == addressee;
                if (addressed && sender.closed)
                    continue;
                EXPECT_EQ(member->seen[kChatMsg], addressed ? 1 : 0)
                    << "failure " << k << ": chats member " << member->id << " read";
            }
            break;
        }
        }
        Settle(k);
        const size_t users = Connected().size();
        const bool empty = users == 0;
        // The operation ends when the pools hold all it gave back.
        const bool ended = WaitUntil([&] {
            return Manager().UserCount() == users &&
                   Manager().FreeMeetingUsers() + users == CMcuManager::kMeetingUsers &&
                   Manager().ConferenceCount() == (empty ? 0u : 1u) &&
                   Manager().FreeConferences() + (empty ? 0u : 1u) == CMcuManager::kConferences;
        });
        g_failIn = 0;
        const bool failed = g_failures.load() != failuresBefore;
        // A member ended for a frame that found no memory may be closed only
        // now; the others are to be told of it too.
        for (bool closing = true; closing;) {
            closing = false;
            for (auto& member : m_members)
                if (!member->closed && !member->Answers()) {
                    EXPECT_TRUE(member->closed)
                        << "failure " << k << ": member " << member->id << " unanswered";
                    member->closed = true;
                    closing = true;
                }
            Settle(k);
        }
        if (c.operation == Operation::kFloorTake || c.operation == Operation::kFloorGive)
            FloorAgreed(k, *m_members.back());
        // The video as those still in know it is the video the server relays;
        // a departed source's takes nothing of the process with it.
        if (c.operation == Operation::kSourceDeparture) {
            const bool othersIn = std::none_of(m_members.begin(), m_members.end() - 1,
                                               [](const auto& member) { return member->closed; });
            NoVideo(k, beforeLast, othersIn, "before the source");
        }
        // An open taken or given up: the viewer's stop closes the channel it
        // alone watched, and the source is told.
        if (c.operation == Operation::kViewOpen && !viewer.closed && !source.closed) {
            Unwatches(k, viewer, source, beforeVideo);
            Watches(k, viewer, source);
            Unwatches(k, viewer, source, beforeVideo);
        }
        if (c.operation == Operation::kVideoRequest || c.operation == Operation::kVideoStop) {
            // A video stopped, refused, or left by its viewer or its source
            // holds nothing of its channel, and a source still in is not
            // asked to send.
            if (c.operation == Operation::kVideoStop || viewer.videoResult != 0 || viewer.closed ||
                source.closed) {
                const std::string state = "the viewer " + std::string(viewer.closed ? "ended" : "in") +
                                          ", answered " + std::to_string(viewer.videoResult) +
                                          ", the source " + (source.closed ? "ended" : "in");
                if (!source.closed) {
                    EXPECT_EQ(source.sendTo, 0)
                        << "failure " << k << ": the source still asked to send; " << state;
                }
                NoVideo(k, beforeVideo, AllIn(), "before the video; " + state);
            }
            if (!viewer.closed && !source.closed) {
                Watches(k, viewer, source);
                Unwatches(k, viewer, source, beforeVideo);
            }
        }
        if (c.operation == Operation::kViewerOfThreeLeaves)
            ViewerGone(k, beforeLast);
        EXPECT_TRUE(ended) << "failure " << k << ": " << Manager().UserCount() << " participants counted, "
                           << users << " connected; " << Manager().ConferenceCount() << " conferences open; "
                           << Manager().FreeMeetingUsers() << " participants and "
                           << Manager().FreeConferences() << " conferences pooled";

        // A newcomer is shown those connected, as every member still in shows them.
        auto newcomer = Join(true);
        if (newcomer) {
            EXPECT_EQ(newcomer->Ids(), Connected()) << "failure " << k;
            ViewsAgree(k, *newcomer);
            m_members.push_back(std::move(newcomer));
            Settle(k);
        } else {
            ADD_FAILURE() << "failure " << k << ": a newcomer was refused";
        }

        // Once all have left, the server holds what it held before.
        m_members.clear();
        EXPECT_TRUE(WaitUntil([&] {
            return Manager().UserCount() == 0 && Manager().ConferenceCount() == 0 &&
                   Manager().FreeMeetingUsers() == CMcuManager::kMeetingUsers &&
                   Manager().FreeConferences() == CMcuManager::kConferences && Holdings() == m_held;
        })) << "failure "
            << k << ": " << Manager().UserCount() << " participants counted, " << Manager().ConferenceCount()
            << " conferences open, " << Holdings().Text() << " held, " << m_held.Text() << " before";
        return failed;
    }

    ManualClock m_clock;
    VideoRelay m_video{m_clock};
    std::optional<ConferenceServer> m_server;
    uint16_t m_port = 0;
    // What the process holds with the server idle.
    Holdings m_held;
    std::vector<std::unique_ptr<Member>> m_members;
    // Where each of the three sources was asked to send, for its frames after its viewer left.
    std::array<uint16_t, 3> m_sourcePorts{};
};
} // namespace

TEST_P(ShortageSweepTest, WhatAShortageGivesUpLeavesNothingBehind)
{
    const Case& c = GetParam();
    long k = 1;
    for (; k <= kMostSteps; ++k) {
        const bool failed = Step(c, k);
        if (HasFailure() || !failed)
            break;
    }
    EXPECT_LT(k, kMostSteps) << "the operation never ran with nothing failing";
    RecordProperty("steps", static_cast<int>(k));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ShortageSweepTest,
    ::testing::Values(
        Case{"Login", Operation::kLogin, 2}, Case{"LeaveByClose", Operation::kLeaveByClose, 3},
        Case{"LeaveByReset", Operation::kLeaveByReset, 3},
        Case{"LeaveByLogout", Operation::kLeaveByLogout, 3},
        Case{"ConferenceClose", Operation::kConferenceClose, 1}, Case{"Kick", Operation::kKick, 3},
        Case{"ChatToAll", Operation::kChatToAll, 3}, Case{"ChatToOne", Operation::kChatToOne, 3},
        Case{"FloorTake", Operation::kFloorTake, 3}, Case{"FloorGive", Operation::kFloorGive, 3},
        Case{"FloorStop", Operation::kFloorStop, 3}, Case{"FloorWithdraw", Operation::kFloorWithdraw, 3},
        Case{"StopAllSpeak", Operation::kStopAllSpeak, 3}, Case{"DeviceInfo", Operation::kDeviceInfo, 3},
        Case{"BannerSet", Operation::kBannerSet, 3}, Case{"BannerClear", Operation::kBannerClear, 3},
        Case{"CameraControl", Operation::kCameraControl, 3},
        Case{"SelectVideoDevice", Operation::kSelectVideoDevice, 3},
        Case{"SetVideoWidth", Operation::kSetVideoWidth, 3}, Case{"SendData", Operation::kSendData, 3},
        Case{"GetMcuInfo", Operation::kGetMcuInfo, 3}, Case{"VideoRequest", Operation::kVideoRequest, 3},
        Case{"VideoStop", Operation::kVideoStop, 3}, Case{"SourceDeparture", Operation::kSourceDeparture, 3},
        Case{"ViewOpen", Operation::kViewOpen, 3},
        Case{"ViewerOfThreeLeaves", Operation::kViewerOfThreeLeaves, 5}, Case{"Stop", Operation::kStop, 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });
