#include "VideoManagerR.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "AvTestSupport.h"
#include "FakeVideoServer.h"
#include "MemoryWindowHost.h"
#include "RenderTestSupport.h"
#include "WaitUntil.h"

namespace {
using namespace std::chrono_literals;

constexpr uint32_t kConf = 77, kOwn = 1234, kRemote = 42;
constexpr VideoWindowId kWindow = 0x7100;
constexpr unsigned kNotifyMessage = 0x400 + 103;
constexpr const char* kUnknown = "CVideoManagerR::ThreadProcEx receive unknow packet\r\n";
constexpr const char* kBadChecksum = "包校验出错\r\n";

void Put32(std::vector<uint8_t>& d, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Hand-laid messages: control (16 bytes, media 2) and a relayed video frame
// (14-byte head, the frame, the sum of its first 30 bytes).
std::vector<uint8_t> Control(uint8_t command, uint32_t user, uint32_t target)
{
    std::vector<uint8_t> d{command, 2};
    Put32(d, kConf);
    Put32(d, user);
    d.push_back(0);
    d.push_back(0);
    Put32(d, target);
    return d;
}
std::vector<uint8_t> Video(const std::vector<uint8_t>& frame, uint32_t userId2 = kRemote,
                           int32_t checksumError = 0)
{
    std::vector<uint8_t> d{20, 2};
    Put32(d, kConf);
    Put32(d, kRemote);
    Put32(d, userId2);
    d.insert(d.end(), frame.begin(), frame.end());
    uint32_t sum = 0xFFFFFFFF;
    if (frame.size() >= 30) {
        sum = 0;
        for (size_t i = 0; i < 30; ++i)
            sum += frame[i];
    }
    Put32(d, sum + static_cast<uint32_t>(checksumError));
    return d;
}

// The multicast side as the receiver sees it: an offer that the test sets,
// and what was registered, with whether the receiver's thread had ended when
// the registration went.
class FakeRoute final : public IVideoMulticastRoute
{
public:
    std::atomic<int> offer{-1};
    std::atomic<int> registers{0};
    std::atomic<int> lastServerId{0};
    std::atomic<CVideoManagerR*> registered{nullptr};
    std::atomic<int> unregisters{0};
    std::atomic<int> threadEndedAtUnregister{-1};

    int GetServerUser(uint8_t media, uint32_t sourceId) override
    {
        return media == kMediaVideo && sourceId == kRemote ? offer.load() : -1;
    }
    int Register(uint8_t, uint32_t, int serverId, CVideoManagerR* receiver) override
    {
        ++registers;
        lastServerId = serverId;
        registered = receiver;
        return 1;
    }
    int Unregister(uint8_t, uint32_t) override
    {
        ++unregisters;
        if (CVideoManagerR* receiver = registered.exchange(nullptr))
            threadEndedAtUnregister = receiver->IsStopped();
        return 1;
    }
};

// The port's thread reads what the receiver sent a moment after it went.
bool Receives(const FakeVideoPort& port, uint8_t type, size_t count)
{
    return WaitUntil([&] { return port.Count(type) == count; });
}

class VideoReceiver : public ::testing::Test
{
protected:
    ManualClock clock{5000};
    KeptLines lines;
    Logger log{Logger::kDebugger, 0};
    MemoryWindowHost host;
    FakeVideoPort server;
    FakeRoute route;
    RecordLog recorded;
    CVideoManagerR* receiver = nullptr;
    uint16_t port = 0;

    void SetUp() override
    {
        host.AddWindow(kWindow, {0, 0, 176, 144}, {false, false, 32});
        VIDEO_SetWindowHost(&host);
        receiver = CVideoManagerR::StartPreview(7, kWindow, kNotifyMessage, &log, clock, &route);
        ASSERT_NE(receiver, nullptr);
        receiver->SetRecord(1, &recorded, RecordLog::Callback);
    }
    void TearDown() override
    {
        CVideoManagerR::StopPreview(receiver);
        EXPECT_EQ(receiver, nullptr);
        VIDEO_SetWindowHost(nullptr);
    }
    void Bind()
    {
        ASSERT_EQ(receiver->BindLocalPort(kConf, kOwn, kRemote, port), 1);
        ASSERT_GE(port, CVideoManagerR::kBasePort);
        ASSERT_EQ(receiver->SendTo("127.0.0.1", server.Port()), 1);
        ASSERT_TRUE(WaitUntil([&] { return server.Count(3) >= 1; }));
    }
    // Returns once the receiver's thread has handled everything sent before.
    void Ping()
    {
        const size_t before = lines.Count(kUnknown);
        server.SendToClient({99}, port);
        ASSERT_TRUE(WaitUntil([&] { return lines.Count(kUnknown) == before + 1; }));
    }
    // One second on the clock, handled: the loop runs its timers before it
    // waits, so the second of two pings proves the new time was read.
    void Tick(uint32_t ms = 1000)
    {
        clock.Advance(ms);
        receiver->Wake();
        Ping();
        Ping();
    }
};

TEST_F(VideoReceiver, OpensOncePerSecondUntilTriesRunOutOrTheServerAnswers)
{
    Bind();
    EXPECT_EQ(server.Received(3)[0], Control(3, kOwn, 0)) << "register";
    EXPECT_EQ(server.Count(1), 0u) << "nothing before the first second";
    for (size_t second = 1; second <= 40; ++second) {
        Tick();
        // Three tries went out before the server was known.
        ASSERT_TRUE(WaitUntil([&] { return server.Count(1) == std::min<size_t>(second, 27); }))
            << "second " << second << " count " << server.Count(1) << " all " << server.Types().size();
    }
    EXPECT_EQ(server.Received(1)[0], Control(1, kOwn, kRemote));
    EXPECT_EQ(server.Count(2), 0u);
    EXPECT_EQ(lines.Count("CVideoManagerR::BindLocalPort 通过单播接收视频 42\r\n"), 1u);

    // Every 15 s a register. The port's thread may not have read the last
    // one yet: a datagram sent behind it from elsewhere is read after it.
    FakeVideoPort fence;
    fence.SendToClient({99}, server.Port());
    ASSERT_TRUE(Receives(server, 99, 1));
    const size_t registers = server.Count(3);
    Tick(15000);
    ASSERT_TRUE(WaitUntil([&] { return server.Count(3) == registers + 1; }));
}

TEST_F(VideoReceiver, TheOpenReplyEndsTheOpensAndStopSendsOnlyTheClose)
{
    Bind();
    Tick();
    Tick();
    ASSERT_TRUE(WaitUntil([&] { return server.Count(1) == 2; }));
    server.SendToClient(Control(17, 0, kRemote), port);
    Tick();
    Tick();
    EXPECT_EQ(server.Count(1), 2u);
    EXPECT_EQ(lines.Count("收到视频RemoteID = 42单播链路开通的回复 \r\n"), 1u);

    receiver->StopReceive();
    EXPECT_EQ(server.Count(1), 2u);
    ASSERT_TRUE(WaitUntil([&] { return server.Count(2) == 1; }));
    EXPECT_EQ(server.Received(2)[0], Control(2, kOwn, kRemote));
    EXPECT_EQ(lines.Count("CVideoManagerR::ThreadProcEx Recv User:42 Exit \r\n"), 1u);
}

TEST_F(VideoReceiver, StopWhileOpenTriesRemainSendsOpenThenCloseAndTheThreadEndsWith10013)
{
    Bind();
    Tick();
    receiver->StopReceive();
    ASSERT_TRUE(WaitUntil([&] { return server.Count(2) == 1; }));
    const auto types = server.Types();
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[types.size() - 2], 1);
    EXPECT_EQ(types.back(), 2);
    EXPECT_TRUE(Receives(server, 1, 2));
    EXPECT_EQ(lines.Count("CVideoManagerR::ThreadProcEx Recv User:42 Exit \r\n"), 1u);
    // The thread's body ends at once, with its code, whenever it finds the stop flag set.
    EXPECT_EQ(receiver->ThreadProcEx(), CVideoManagerR::kExitCode);
}

// A receiver bound again after StopReceive opens the new link and sends no
// leftover closes of the old one beside the opens.
TEST_F(VideoReceiver, BoundAgainAfterStopOnlyOpens)
{
    Bind();
    receiver->StopReceive();
    ASSERT_TRUE(Receives(server, 2, 1));
    // The destination outlives the stop: the three opens of the bind reach the server this time.
    const size_t opens = server.Count(1) + 3;
    Bind();
    ASSERT_TRUE(Receives(server, 1, opens));
    for (size_t second = 1; second <= 3; ++second) {
        Tick();
        ASSERT_TRUE(Receives(server, 1, opens + second));
    }
    EXPECT_EQ(server.Count(2), 1u);
}

TEST_F(VideoReceiver, DrawsOnlyCheckedFramesOfTheSourceFromTheServer)
{
    Mpeg4FrameSource source(176, 144);
    ASSERT_TRUE(source.Ok());
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 6; ++i)
        frames.push_back(source.Next());
    Bind();

    // The server's sending stream uses another port than the command named.
    FakeVideoPort sendPort(31000);
    sendPort.SendToClient(Video(frames[0]), port);
    sendPort.SendToClient(Video(frames[1]), port);
    ASSERT_TRUE(WaitUntil([&] { return recorded.Size() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return !host.Frames(kWindow).empty(); })) << "decoded and presented";
    Tick();
    EXPECT_TRUE(Receives(sendPort, 1, 1)) << "control messages follow the video's port";
    EXPECT_EQ(server.Count(1), 0u);

    // Not drawn: a bad checksum (logged), another source's id, a cut message.
    sendPort.SendToClient(Video(frames[2], kRemote, 1), port);
    sendPort.SendToClient(Video(frames[2], 9999), port);
    sendPort.SendToClient(std::vector<uint8_t>{20, 2, 0, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0, 0, 1, 2, 3}, port);
    // From another address, even on the server's port number: ignored
    // entirely, neither drawn, nor answered, nor a destination.
    FakeVideoPort stranger(server.Port(), 0x7F000002);
    ASSERT_NE(stranger.Port(), 0);
    const size_t unknownBefore = lines.Count(kUnknown);
    stranger.SendToClient(Video(frames[2]), port);
    stranger.SendToClient(Control(17, 0, kRemote), port);
    stranger.SendToClient({99}, port);
    sendPort.SendToClient(Video(frames[3]), port);
    ASSERT_TRUE(WaitUntil([&] { return recorded.Size() == 3; }));
    Ping();
    const auto drawn = recorded.Copy();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], frames[0]);
    EXPECT_EQ(drawn[1], frames[1]);
    EXPECT_EQ(drawn[2], frames[3]);
    EXPECT_EQ(lines.Count(kBadChecksum), 1u);
    EXPECT_EQ(lines.Count(kUnknown), unknownBefore + 1) << "only the ping's line";
    EXPECT_EQ(lines.Count("单播链路开通的回复"), 0u);
    Tick();
    EXPECT_TRUE(Receives(sendPort, 1, 2)) << "the forged reply did not end the opens";
    EXPECT_EQ(stranger.Count(1), 0u);

    // A frame naming another source still moves the destination to its port.
    FakeVideoPort otherPort(32000);
    otherPort.SendToClient(Video(frames[4], 9999), port);
    Ping();
    Tick();
    EXPECT_TRUE(Receives(otherPort, 1, 1));
    EXPECT_EQ(recorded.Size(), 3u);

    // Frames that came by multicast go straight to the render.
    auto multicast = frames[4];
    receiver->WriteFrame(multicast.data(), static_cast<unsigned>(multicast.size()));
    receiver->WriteFrame(multicast.data(), 0);
    ASSERT_TRUE(WaitUntil([&] { return recorded.Size() == 4; }));
    EXPECT_EQ(recorded.Copy()[3], frames[4]);
}

TEST_F(VideoReceiver, SwitchesBetweenUnicastAndMulticastOnTheRoute)
{
    route.offer = 5;
    Bind();
    EXPECT_EQ(route.registers.load(), 1);
    EXPECT_EQ(route.lastServerId.load(), 5);
    EXPECT_EQ(lines.Count("CVideoManagerR::BindLocalPort 通过组播接收视频 42 服务者ID\r\n"), 1u);
    Tick();
    EXPECT_EQ(server.Count(1), 0u) << "no open while the group carries the video";
    Mpeg4FrameSource source(176, 144);
    server.SendToClient(Video(source.Next()), port);
    ASSERT_TRUE(WaitUntil([&] { return recorded.Size() == 1; })) << "drawn all the same";
    EXPECT_EQ(lines.Count("应该从组播接收42用户的视频，现从单播接收到\r\n"), 1u);

    route.offer = -1;
    Tick();
    EXPECT_EQ(lines.Count("原来是从组播接收，现组播中没有数据，改从单播接收\r\n"), 1u);
    Tick();
    EXPECT_TRUE(Receives(server, 1, 1));

    route.offer = 6;
    Tick();
    EXPECT_EQ(lines.Count("当前是单播接收视频，定时检查到组播中有所要数据，改从组播接\r\n"), 1u);
    Tick();
    Tick();
    EXPECT_TRUE(Receives(server, 1, 2)) << "the check follows the second's requests";
    EXPECT_TRUE(Receives(server, 2, 2));
    EXPECT_EQ(route.registers.load(), 1) << "registered only on the close reply";
    server.SendToClient(Control(18, 0, kRemote), port);
    Tick();
    Tick();
    EXPECT_EQ(server.Count(2), 2u);
    EXPECT_EQ(route.registers.load(), 2);
    EXPECT_EQ(route.lastServerId.load(), 6);
    EXPECT_EQ(lines.Count("视频RemoteID = 42切换接收方式，由单播改组播\r\n"), 1u);
}

// The server answers each close at once; the receiver's thread must be gone
// before it leaves the route, or the answer registers it again and the
// multicast thread is left a freed receiver.
TEST_F(VideoReceiver, StopReceiveEndsTheThreadBeforeItLeavesTheRoute)
{
    route.offer = 5;
    Bind();
    for (int i = 0; i < 5; ++i) {
        server.SendToClient(Control(18, 0, kRemote), port);
        Tick();
    }
    EXPECT_EQ(route.registers.load(), 6);
    CVideoManagerR::StopPreview(receiver);
    EXPECT_EQ(route.unregisters.load(), 1);
    EXPECT_EQ(route.threadEndedAtUnregister.load(), 1);
    EXPECT_EQ(route.registered.load(), nullptr);
    EXPECT_EQ(server.Count(2), 0u) << "no close by unicast in multicast mode";
}

// SetRecord(0) returns only once a record callback in progress has returned:
// after it the recorder may go.
TEST_F(VideoReceiver, RecordOffWaitsForTheRunningCallback)
{
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false, release = false;
        std::atomic<bool> inside{false};
    } gate;
    auto callback = [](void* context, uint8_t*, unsigned long) {
        auto* g = static_cast<Gate*>(context);
        g->inside = true;
        std::unique_lock l(g->lock);
        g->entered = true;
        g->changed.notify_all();
        g->changed.wait(l, [&] { return g->release; });
        g->inside = false;
    };
    receiver->SetRecord(1, &gate, callback);
    Bind();
    Mpeg4FrameSource source(176, 144);
    server.SendToClient(Video(source.Next()), port);
    {
        std::unique_lock l(gate.lock);
        ASSERT_TRUE(gate.changed.wait_for(l, 10s, [&] { return gate.entered; }));
    }
    std::atomic<int> insideWhenOff{-1};
    std::thread off([&] {
        receiver->SetRecord(0, nullptr, nullptr);
        insideWhenOff = gate.inside.load();
    });
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard l(gate.lock);
        gate.release = true;
    }
    gate.changed.notify_all();
    off.join();
    EXPECT_EQ(insideWhenOff.load(), 0);
}

// Frames pouring in while the receiver is stopped and destroyed from the
// application thread: run under ThreadSanitizer by the tsan build.
TEST_F(VideoReceiver, StopPreviewRacesReceipt)
{
    Mpeg4FrameSource source(176, 144);
    std::vector<std::vector<uint8_t>> messages;
    for (int i = 0; i < 20; ++i)
        messages.push_back(Video(source.Next()));
    for (int round = 0; round < 5; ++round) {
        if (!receiver) {
            receiver = CVideoManagerR::StartPreview(7, kWindow, kNotifyMessage, &log, clock, &route);
            ASSERT_NE(receiver, nullptr);
            receiver->SetRecord(1, &recorded, RecordLog::Callback);
        }
        Bind();
        std::atomic<bool> stop{false};
        std::thread pour([&] {
            for (size_t i = 0; !stop; i = (i + 1) % messages.size())
                server.SendToClient(messages[i], port);
        });
        ASSERT_TRUE(WaitUntil([&] { return recorded.Size() > 0; }));
        std::thread ticks([&] {
            for (int i = 0; i < 20; ++i) {
                clock.Advance(500);
                receiver->Wake();
            }
        });
        ticks.join();
        CVideoManagerR::StopPreview(receiver);
        stop = true;
        pour.join();
        std::lock_guard l(recorded.lock);
        recorded.frames.clear();
    }
}

TEST(VideoReceiverStart, NoRenderNoReceiver)
{
    MemoryWindowHost host;
    VIDEO_SetWindowHost(&host);
    EXPECT_EQ(CVideoManagerR::StartPreview(1, 0x7199, kNotifyMessage), nullptr) << "no such window";
    VIDEO_SetWindowHost(nullptr);
    CVideoManagerR* none = nullptr;
    CVideoManagerR::StopPreview(none);
}

TEST(VideoReceiverStart, AnAddressThatDoesNotParseIsRefused)
{
    MemoryWindowHost host;
    host.AddWindow(kWindow, {0, 0, 176, 144}, {false, false, 32});
    VIDEO_SetWindowHost(&host);
    CVideoManagerR* receiver = CVideoManagerR::StartPreview(1, kWindow, kNotifyMessage);
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->SendTo("not an address", 5000), 0);
    EXPECT_EQ(receiver->SendTo(nullptr, 5000), 0);
    CVideoManagerR::StopPreview(receiver);
    VIDEO_SetWindowHost(nullptr);
}
} // namespace
