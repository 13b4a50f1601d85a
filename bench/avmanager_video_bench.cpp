// Audio/video manager, video side.
//
// Latency: the test-pattern camera at 640x480 through A's send manager, the
// real server program and B's receiver into a window, beside the same encoded
// frames written straight to a render of their own in the same run. A
// picture's clock starts when the capture object shows it in A's preview,
// which it does as it takes the picture from the camera, before encoding it;
// it stops when the picture decoded from it is presented. Pictures are matched
// by the frame number the test pattern draws into them.
//
// Drops: encoded 640x480 frames (a key frame every 25) fed to the send
// manager's frame callback at 30 per second while its send thread is held up
// for a given time after each frame it sends, as on a slow network; the
// counters are the frames fed, the frames that reached the server's port and
// the share the five-buffer queue dropped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PatternFrameNumber.h"
#include "RenderTestSupport.h"
#include "ServerParticipant.h"
#include "VelkronProcess.h"
#include "VideoManagerR.h"
#include "VideoManagerS.h"

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr VideoWindowId kPreview = 1, kDirect = 2, kThroughServer = 3;
constexpr int kWidth = 640, kHeight = 480;
// Test-pattern formats: pixel format row (YUY2, I420, RGB24) * 18 + size row * 3 + rate row.
constexpr int kI420Vga30 = 1 * 18 + 3 * 3 + 2;


// Windows that keep nothing but when each numbered picture was presented.
class TimedHost final : public VideoWindowHost
{
public:
    bool Exists(VideoWindowId id) override { return id >= kPreview && id <= kThroughServer; }
    bool ClientRect(VideoWindowId, VideoRect& rect) override
    {
        rect = {0, 0, kWidth, kHeight};
        return true;
    }
    bool AcceptedFormats(VideoWindowId, VideoAcceptedFormats& formats) override
    {
        formats = {false, false, 32};
        return true;
    }
    bool Present(VideoWindowId id, const uint8_t* picture, const PictureFormat& format, const VideoRect&,
                 const VideoRect&) override
    {
        const auto now = Clock::now();
        const int number = PatternFrameNumber(picture, format);
        std::lock_guard guard(lock);
        if (number < 0) {
            ++unreadable;
            return true;
        }
        if (id == kPreview) {
            captured.emplace(number, now);
            return true;
        }
        const auto it = captured.find(number);
        if (it != captured.end())
            latencyMs[id].push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
        return true;
    }
    void Notify(VideoWindowId, uint32_t, uintptr_t, intptr_t) override {}

    std::mutex lock;
    std::map<int, Clock::time_point> captured;
    std::map<VideoWindowId, std::vector<double>> latencyMs;
    uint64_t unreadable = 0;
};

// The send manager's record callback: each encoded frame also goes straight to a render.
void WriteStraight(void* render, uint8_t* frame, unsigned long length)
{
    VIDEO_Render_Write(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(render)), frame,
                       static_cast<uint32_t>(length));
}

void Percentiles(benchmark::State& state, const char* name, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters[std::string(name) + "_p50_ms"] = ms[ms.size() / 2];
    state.counters[std::string(name) + "_p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters[std::string(name) + "_frames"] = static_cast<double>(ms.size());
    state.counters[std::string(name) + "_max_ms"] = ms.back();
    state.counters[std::string(name) + "_min_ms"] = ms.front();
}

void CaptureToPresentThroughServer(benchmark::State& state)
{
    const auto seconds = std::chrono::seconds(state.range(0));
    const int kbps = static_cast<int>(state.range(1));
    TimedHost host;
    VIDEO_SetWindowHost(&host);
    Velkron server;
    ServerParticipant a, b;
    std::string error;
    if (!server.Start() || !server.WaitStarted() || !a.Login(server.tcpPort, "A", error) ||
        !b.Login(server.tcpPort, "B", error)) {
        state.SkipWithError(("server or login failed: " + error).c_str());
        VIDEO_SetWindowHost(nullptr);
        return;
    }
    UserAvInfo info;
    info.hasVideo = 1;
    info.videoDeviceCount = 1;
    a.Send(info);

    CVideoManagerS sender;
    CVideoManagerR* receiver = nullptr;
    const uint32_t direct = VIDEO_Render_Create(kDirect);

    for (auto _ : state) {
        const int device = static_cast<int>(VIDEO_CapDS_GetDevicesCount()) - 1;
        if (sender.StartCapture(device, kI420Vga30, 1, 0, kbps, kWidth, kHeight) != 1 ||
            !sender.StartPreview(nullptr, kPreview, 0)) {
            state.SkipWithError("no test-pattern capture");
            break;
        }
        sender.SetRecord(1, reinterpret_cast<void*>(static_cast<uintptr_t>(direct)), WriteStraight);
        RequestVideo request;
        request.sourceUserID = a.Id();
        b.Send(request);
        const auto startSend = a.WaitFor<StartSendVideo>();
        const auto startRecv = b.WaitFor<StartRecvVideo>();
        if (!startSend || !startRecv || startRecv->result != 0) {
            state.SkipWithError("the server did not start the video");
            break;
        }
        sender.StartSend(a.ConfId(), a.Id(), "127.0.0.1", startSend->recvPort);
        receiver = CVideoManagerR::StartPreview(0, kThroughServer, 0);
        uint16_t port = 0;
        receiver->BindLocalPort(b.ConfId(), b.Id(), a.Id(), port);
        receiver->SendTo("127.0.0.1", startRecv->sendPort);
        std::this_thread::sleep_for(seconds);
    }
    CVideoManagerR::StopPreview(receiver);
    sender.SetRecord(0, nullptr, nullptr);
    sender.StopSend();
    sender.StopCapture();
    VIDEO_Render_Destroy(direct);
    VIDEO_SetWindowHost(nullptr);
    // Through the server, the pictures before the receiver's open are missing.
    std::lock_guard guard(host.lock);
    Percentiles(state, "server", host.latencyMs[kThroughServer]);
    Percentiles(state, "direct", host.latencyMs[kDirect]);
    state.counters["unreadable"] = static_cast<double>(host.unreadable);
}

// Holds the thread it is delivered to for the time set. A real-time signal, so
// that each sent frame costs one stall even when several leave in a burst.
const int kStallSignal = SIGRTMIN;
std::atomic<long> g_stallNs{0};
std::atomic<uint64_t> g_stalls{0};
void Stall(int)
{
    g_stalls.fetch_add(1);
    const long ns = g_stallNs.load();
    timespec t{ns / 1000000000L, ns % 1000000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

// The server's port: counts the messages that arrive.
class CountingPort
{
public:
    CountingPort()
    {
        m_session.Open(40000, INADDR_LOOPBACK);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_session.Descriptor(), POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                m_session.Receive();
                RtpMessage message;
                while (m_session.GetMessage(message)) {
                    ++count;
                    // The next frame leaves no sooner than the stall after this one.
                    if (const pid_t thread = stallThread.load())
                        ::syscall(SYS_tgkill, ::getpid(), thread, kStallSignal);
                }
            }
        });
    }
    ~CountingPort()
    {
        m_stop = true;
        m_thread.join();
    }
    uint16_t Port() const { return m_session.GetPort(); }
    std::atomic<uint64_t> count{0};
    std::atomic<pid_t> stallThread{0};

private:
    RtpSession m_session;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void SendQueueDrops(benchmark::State& state)
{
    const long stallMs = state.range(0);
    constexpr int kFrames = 150;
    Mpeg4FrameSource source(kWidth, kHeight);
    // Each frame with the 64 bytes on either side that the video library leaves.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<bool> keys;
    for (int i = 0; i < kFrames; ++i) {
        const auto frame = source.Next();
        if (frame.empty())
            break;
        VIDEO_FRAME_HEAD head;
        VIDEO_FRAME_HEAD::Read(frame, head);
        keys.push_back(head.IsKey());
        std::vector<uint8_t> block(kVideoFrameMargin);
        block.insert(block.end(), frame.begin(), frame.end());
        block.resize(block.size() + kVideoFrameMargin);
        frames.push_back(std::move(block));
    }
    if (frames.size() != kFrames) {
        state.SkipWithError("no encoded frames");
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = Stall;
    // The send thread's own calls go on once the stall is over.
    action.sa_flags = SA_RESTART;
    sigaction(kStallSignal, &action, nullptr);
    g_stallNs = stallMs * 1000000L;

    uint64_t fed = 0, arrived = 0;
    for (auto _ : state) {
        CountingPort port;
        CVideoManagerS sender;
        if (sender.StartSend(1, 7, "127.0.0.1", port.Port()) != 1) {
            state.SkipWithError("no send stream");
            break;
        }
        if (stallMs > 0)
            port.stallThread = static_cast<pid_t>(sender.GetThreadId());
        auto next = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            auto copy = frames[static_cast<size_t>(i)];
            CVideoManagerS::OnVideoData(&sender, copy.data() + kVideoFrameMargin,
                                        copy.size() - 2 * kVideoFrameMargin, keys[static_cast<size_t>(i)]);
            next += 33ms;
            std::this_thread::sleep_until(next);
        }
        // What is still queued may leave: five frames at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + 6 * stallMs));
        port.stallThread = 0;
        sender.StopSend();
        std::this_thread::sleep_for(50ms);
        fed += kFrames;
        arrived += port.count.load();
    }
    signal(kStallSignal, SIG_DFL);
    state.counters["fed"] = static_cast<double>(fed);
    state.counters["stalls"] = static_cast<double>(g_stalls.exchange(0));
    state.counters["sent"] = static_cast<double>(arrived);
    state.counters["dropped_percent"] = fed ? 100.0 * static_cast<double>(fed - arrived) / double(fed) : 0;
}
} // namespace

BENCHMARK(CaptureToPresentThroughServer)
    ->Args({10, 1024})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SendQueueDrops)
    ->Arg(0)
    ->Arg(20)
    ->Arg(40)
    ->Arg(50)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
