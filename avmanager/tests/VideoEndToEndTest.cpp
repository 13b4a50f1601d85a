// Video through the real server on loopback, both participants in this
// process: A sends the test-pattern camera, B asks for it and draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "MemoryWindowHost.h"
#include "ServerParticipant.h"
#include "VelkronProcess.h"
#include "VideoManagerR.h"
#include "VideoManagerS.h"
#include "WaitUntil.h"

namespace {
using namespace std::chrono_literals;

constexpr VideoWindowId kWindow = 0x7300;
constexpr unsigned kNotifyMessage = 0x400 + 103;
// Test-pattern formats: pixel format row (YUY2, I420, RGB24) * 18 + size row * 3 + rate row.
constexpr int kI420Vga30 = 1 * 18 + 3 * 3 + 2;
constexpr int kI420Hd30 = 1 * 18 + 5 * 3 + 2;
constexpr int kMpeg4 = 1;

int TestPatternDevice()
{
    return static_cast<int>(VIDEO_CapDS_GetDevicesCount()) - 1;
}

// The heads of the frames B's render accepted, in the order it took them.
class Heads
{
public:
    static void Callback(void* context, uint8_t* frame, unsigned long length)
    {
        auto* self = static_cast<Heads*>(context);
        VIDEO_FRAME_HEAD head;
        if (!VIDEO_FRAME_HEAD::Read({frame, length}, head))
            return;
        std::lock_guard guard(self->m_lock);
        self->m_heads.push_back(head);
    }
    std::vector<VIDEO_FRAME_HEAD> Copy()
    {
        std::lock_guard guard(m_lock);
        return m_heads;
    }
    size_t Keys()
    {
        std::lock_guard guard(m_lock);
        return static_cast<size_t>(
            std::count_if(m_heads.begin(), m_heads.end(), [](const auto& h) { return h.IsKey(); }));
    }

private:
    std::mutex m_lock;
    std::vector<VIDEO_FRAME_HEAD> m_heads;
};

class VideoThroughServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.AddWindow(kWindow, {0, 0, 640, 480}, {false, false, 32});
        VIDEO_SetWindowHost(&host);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.WaitStarted());
        std::string error;
        ASSERT_TRUE(a.Login(server.tcpPort, "A", error)) << error;
        ASSERT_TRUE(b.Login(server.tcpPort, "B", error)) << error;
        UserAvInfo info;
        info.hasVideo = 1;
        info.videoDeviceCount = 1;
        ASSERT_TRUE(a.Send(info));
    }
    void TearDown() override
    {
        CVideoManagerR::StopPreview(receiver);
        sender.StopSend();
        sender.StopCapture();
        VIDEO_SetWindowHost(nullptr);
    }

    // A captures; B asks for A's video, A starts sending on the server's
    // command and B opens its receiver on the port the server names.
    void Connect(int format, int kbps, int width, int height)
    {
        ASSERT_EQ(sender.StartCapture(TestPatternDevice(), format, kMpeg4, 0, kbps, width, height), 1);
        RequestVideo request;
        request.sourceUserID = a.Id();
        ASSERT_TRUE(b.Send(request));
        const auto startSend = a.WaitFor<StartSendVideo>();
        ASSERT_TRUE(startSend);
        ASSERT_EQ(sender.StartSend(a.ConfId(), a.Id(), "127.0.0.1", startSend->recvPort), 1);
        const auto startRecv = b.WaitFor<StartRecvVideo>();
        ASSERT_TRUE(startRecv);
        ASSERT_EQ(startRecv->result, 0);
        ASSERT_EQ(startRecv->sourceUserID, a.Id());

        receiver = CVideoManagerR::StartPreview(9, kWindow, kNotifyMessage, &log);
        ASSERT_NE(receiver, nullptr);
        receiver->SetRecord(1, &heads, Heads::Callback);
        uint16_t port = 0;
        ASSERT_EQ(receiver->BindLocalPort(b.ConfId(), b.Id(), a.Id(), port), 1);
        ASSERT_EQ(receiver->SendTo("127.0.0.1", startRecv->sendPort), 1);
    }

    Logger log{Logger::kDebugger, 1};
    MemoryWindowHost host;
    Velkron server;
    ServerParticipant a, b;
    CVideoManagerS sender{&log};
    CVideoManagerR* receiver = nullptr;
    Heads heads;
};

// Each frame follows the one before it: a later frame of its key-frame group,
// or a frame of a later group. Frames may be missing (a full queue drops them,
// and a key frame lost on the way leaves its group's frames without it), never
// reordered.
void ExpectInOrder(const std::vector<VIDEO_FRAME_HEAD>& heads)
{
    for (size_t i = 1; i < heads.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& before = heads[i - 1];
        const auto& now = heads[i];
        if (now.IsKey())
            EXPECT_EQ(now.FSeq, 0);
        if (now.KeyFSeq == before.KeyFSeq) {
            EXPECT_FALSE(now.IsKey());
            EXPECT_GT(now.FSeq, before.FSeq);
        } else {
            // Group numbers count up and wrap; a few groups lost at most.
            const uint8_t groupsOn = uint8_t(now.KeyFSeq - before.KeyFSeq);
            EXPECT_LT(groupsOn, 8) << "group " << int(before.KeyFSeq) << " then " << int(now.KeyFSeq);
        }
    }
}

TEST_F(VideoThroughServer, FramesArriveInOrderWithKeyFramesAtTheInterval)
{
    Connect(kI420Vga30, 512, 640, 480);
    const int interval = sender.GetParam().nKeyFrameInterval;
    EXPECT_EQ(interval, 18) << "512 kbit/s: 18 frames a second, a key frame each second";
    ASSERT_TRUE(WaitUntil([&] { return heads.Keys() >= 4; }, 240s)) << heads.Copy().size() << " frames";
    const auto got = heads.Copy();
    ExpectInOrder(got);
    // Whole groups between two key frames hold the interval's frames.
    std::map<uint8_t, int> lastOfGroup;
    for (const auto& h : got)
        lastOfGroup[h.KeyFSeq] = std::max<int>(lastOfGroup[h.KeyFSeq], h.FSeq);
    int wholeGroups = 0;
    for (const auto& [key, last] : lastOfGroup) {
        EXPECT_LT(last, interval) << "group " << int(key);
        wholeGroups += last == interval - 1;
    }
    EXPECT_GE(wholeGroups, 1);
    EXPECT_EQ(got.front().Width, 640);
    EXPECT_EQ(got.front().Height, 480);
    ASSERT_TRUE(WaitUntil([&] { return !host.Frames(kWindow).empty(); }));
    EXPECT_EQ(host.Frames(kWindow).back().source.right, 640);
}

TEST_F(VideoThroughServer, KeyFramesOfLargePicturesAtTheHighestRateArrive)
{
    Connect(kI420Hd30, 4000, 1280, 720);
    EXPECT_EQ(sender.GetParam().nFrameRate, 20);
    // Three key frames take a few dozen HD pictures encoded; a loaded machine
    // with the sanitizers encodes them a few a second.
    ASSERT_TRUE(WaitUntil([&] { return heads.Keys() >= 3; }, 240s)) << heads.Copy().size() << " frames";
    const auto got = heads.Copy();
    ExpectInOrder(got);
    EXPECT_EQ(got.front().Width, 1280);
    EXPECT_EQ(got.front().Height, 720);
    ASSERT_TRUE(WaitUntil([&] { return !host.Frames(kWindow).empty(); }));
}
} // namespace
