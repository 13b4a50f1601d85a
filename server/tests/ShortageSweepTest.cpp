// Each operation of a conference with its k-th allocation or thread creation
// failing, for k = 1, 2, ... until the operation runs with none failing: after
// each, what the operation gave up has left nothing behind. A program of its
// own, since it puts its own operator new and pthread_create in place of the
// library's.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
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
    kChat = 2088,
    kLogout = 2116,
    kKicked = 6217,
    kChatMsg = 6245,
    kGetMcuInfo = 2211,
    kMcuInfo = 2212,
};

size_t Entries(const char* folder)
{
    DIR* dir = opendir(folder);
    if (!dir)
        return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
    return count;
}

// What a participant's client knows: its id and the others it has been shown.
struct Member
{
    std::unique_ptr<TestClient> client;
    uint32_t id = 0;
    std::set<uint32_t> view;
    // Its video as its client knows it: the last answer to its request (its
    // result, -1 before any, and the port to open on), and where it was last
    // asked to send its own (0 before it was, and once told to stop). The
    // session it sends and receives frames on, opened when it takes part in
    // a video.
    int videoResult = -1;
    uint16_t viewPort = 0;
    uint16_t sendTo = 0;
    RtpSession video;
    // How many frames of each command it has read, and of each floor notice
    // (whose, which state).
    std::map<uint16_t, int> seen;
    std::map<std::pair<uint32_t, uint32_t>, int> floor;
    bool closed = false;

    // Reads one frame into the view; false when the connection ended or
    // nothing came in time (`closed` tells which).
    bool Take(int timeoutMs = kWaitMs)
    {
        const auto packet = client->Recv(timeoutMs);
        if (!packet) {
            closed = client->WaitClosed(0);
            return false;
        }
        ++seen[Get16(*packet, 0)];
        if (packet->size() >= 24 && Get16(*packet, 0) == kSpeakStatus)
            ++floor[{Get32(*packet, 16), Get32(*packet, 20)}];
        if (packet->size() >= 20 && Get16(*packet, 0) == kLoginInfo && Get32(*packet, 16) != id)
            view.insert(Get32(*packet, 16));
        if (packet->size() >= 20 && Get16(*packet, 0) == kQuitInfo)
            view.erase(Get32(*packet, 16));
        if (packet->size() == 28 && Get16(*packet, 0) == kCmdStartRecvVideo) {
            videoResult = (*packet)[16];
            viewPort = Get16(*packet, 24);
        }
        if (packet->size() == 20 && Get16(*packet, 0) == kCmdStartSendVideo)
            sendTo = Get16(*packet, 16);
        if (Get16(*packet, 0) == kCmdStopSendVideo)
            sendTo = 0;
        answered = answered || Get16(*packet, 0) == kMcuInfo;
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
    // The first member asks for the last's video, stops watching it, or
    // watches it as the last leaves.
    kVideoRequest,
    kVideoStop,
    kSourceDeparture,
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
               operation == Operation::kSourceDeparture || operation == Operation::kStop;
    }
};

// The process's threads and open descriptors, the test's own among them.
struct Holdings
{
    size_t threads = Entries("/proc/self/task");
    size_t descriptors = Entries("/proc/self/fd");
    bool operator==(const Holdings&) const = default;
    std::string Text() const
    {
        return std::to_string(threads) + " threads, " + std::to_string(descriptors) + " descriptors";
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
        // What a first login and departure make once for good is made before the sweep.
        ASSERT_TRUE(Join());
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
    // members in read its notice.
    std::unique_ptr<Member> Join()
    {
        auto member = std::make_unique<Member>();
        member->client = std::make_unique<TestClient>(m_port);
        member->client->SendBody(LoginBody(kConf, "m" + std::to_string(m_members.size()), "secret"));
        if (!ReadReply(*member))
            return nullptr;
        return member;
    }

    // The login's answer: true when admitted, with the view its reply lists.
    static bool ReadReply(Member& member)
    {
        const auto reply = member.client->Recv(kWaitMs);
        if (!reply || reply->size() < kReplyHead || Get16(*reply, 0) != 0) {
            member.closed = !reply || member.client->WaitClosed(kWaitMs);
            return false;
        }
        member.id = Get32(*reply, 10);
        for (size_t at = kReplyHead; at + kUserRecord <= reply->size(); at += kUserRecord)
            member.view.insert(Get32(*reply, at));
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
                    if (member->view == others)
                        break;
                    if (!member->Take()) {
                        if (member->closed) {
                            changed = true;
                        } else {
                            ADD_FAILURE() << "failure " << k << ": member " << member->id << " is shown "
                                          << Text(member->view) << ", connected are " << Text(others);
                            return;
                        }
                        break;
                    }
                }
            }
        }
    }

    static std::string Text(const std::set<uint32_t>& ids)
    {
        std::string text = "{";
        for (uint32_t id : ids)
            text += " " + std::to_string(id);
        return text + " }";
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
        VideoPacketHeader header;
        header.confId = kConf;
        header.userId = header.userId2 = source.id;
        const std::vector<uint8_t> frame = BuildVideoMessage(header, std::vector<uint8_t>(500, k & 0xFF));
        source.video.SendTo(frame, kLoopbackHost, source.sendTo);
        const auto relayed = NextMessage(viewer.video, kWaitMs);
        EXPECT_TRUE(relayed && relayed->size() == frame.size() &&
                    (*relayed)[VideoPacketHeader::kSize] == (k & 0xFF))
            << "failure " << k << ": the source's frame not relayed";
    }

    // Once nothing fails: the viewer stops watching, the source is told to
    // stop sending, and the process holds what it held before the video.
    void Unwatches(long k, Member& viewer, Member& source, const Holdings& before)
    {
        viewer.client->SendBody(Command(kCmdStopVideo, viewer.id, U32s({source.id, 0})));
        viewer.videoResult = -1;
        ASSERT_TRUE(viewer.Answers() && source.Answers()) << "failure " << k;
        EXPECT_EQ(source.sendTo, 0) << "failure " << k << ": the source not told to stop";
        EXPECT_TRUE(WaitUntil([&] { return Holdings() == before; }))
            << "failure " << k << ": " << Holdings().Text() << " held, " << before.Text()
            << " before the video";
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
    void AnnounceVideo(Member& source)
    {
        source.client->SendBody(Command(kCmdAvInfo, source.id, {1, 1, 1, 0}));
        for (auto& member : m_members)
            EXPECT_TRUE(member->Answers());
        source.video.Open(FreePort(SOCK_DGRAM), 0);
        m_members.front()->video.Open(FreePort(SOCK_DGRAM), 0);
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
            if (c.operation != Operation::kVideoRequest)
                Watches(0, viewer, source);
            if (HasFatalFailure())
                return false;
        }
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
        const bool othersIn = std::all_of(m_members.begin(), m_members.end() - 1,
                                          [](const auto& member) { return !member->closed; });
        if (c.operation == Operation::kSourceDeparture && othersIn) {
            // The viewer's session, the test's own, was opened after.
            viewer.video.Close();
            EXPECT_TRUE(WaitUntil([&] { return Holdings() == beforeLast; }))
                << "failure " << k << ": " << Holdings().Text() << " held, " << beforeLast.Text()
                << " before the source";
        }
        if ((c.operation == Operation::kVideoRequest || c.operation == Operation::kVideoStop) && othersIn &&
            !source.closed) {
            // A request refused keeps nothing of the channel it could not open.
            if (c.operation == Operation::kVideoRequest && viewer.videoResult != 0) {
                EXPECT_TRUE(WaitUntil([&] { return Holdings() == beforeVideo; }))
                    << "failure " << k << ": " << Holdings().Text() << " held after the refusal, "
                    << beforeVideo.Text() << " before the video";
            }
            if (c.operation == Operation::kVideoStop) {
                EXPECT_EQ(source.sendTo, 0) << "failure " << k << ": the source not told to stop";
                EXPECT_TRUE(WaitUntil([&] { return Holdings() == beforeVideo; }))
                    << "failure " << k << ": " << Holdings().Text() << " held after the stop, "
                    << beforeVideo.Text() << " before the video";
            }
            Watches(k, viewer, source);
            Unwatches(k, viewer, source, beforeVideo);
        }
        EXPECT_TRUE(ended) << "failure " << k << ": " << Manager().UserCount() << " participants counted, "
                           << users << " connected; " << Manager().ConferenceCount() << " conferences open; "
                           << Manager().FreeMeetingUsers() << " participants and "
                           << Manager().FreeConferences() << " conferences pooled";

        // A newcomer is shown those connected.
        auto newcomer = Join();
        if (newcomer) {
            std::set<uint32_t> others = Connected();
            EXPECT_EQ(newcomer->view, others) << "failure " << k;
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
        Case{"VideoRequest", Operation::kVideoRequest, 3}, Case{"VideoStop", Operation::kVideoStop, 3},
        Case{"SourceDeparture", Operation::kSourceDeparture, 3}, Case{"Stop", Operation::kStop, 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });
