// The video area showing n remote test-pattern streams (352 x 288, 25 fps):
// the video library's renders decode each stream and present it into the
// area's window through the Qt window host, and the area, offscreen, paints
// each cell's picture; beside it the same renders present into the memory
// host, which only keeps the pictures. The streams come from the test-pattern
// camera's encoder, written straight into the renders (no network), so the
// difference is what the area's window costs. Counters: frames presented per
// second, area paints per second, CPU time per stream as a share of one core.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "CameraControl.h"
#include "ClientSettings.h"
#include "Clock.h"
#include "CmdManager.h"
#include "DSCapture.h"
#include "DlgRight.h"
#include "IRecorder.h"
#include "LoginParams.h"
#include "MemoryWindowHost.h"
#include "QtVideoWindowHost.h"
#include "TestPatternCamera.h"
#include "UserManager.h"
#include "VideoCapEncDS.h"
#include "VideoRenderManager.h"

namespace {

constexpr int kFrames = 50;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_video_area";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

struct FrameCollector
{
    std::vector<std::vector<uint8_t>> frames;
    static int32_t OnFrame(void* user, unsigned char* frame, unsigned long length, unsigned char)
    {
        static_cast<FrameCollector*>(user)->frames.emplace_back(frame, frame + length);
        return 0;
    }
};

// 50 CIF frames of the test-pattern camera, MPEG-4, head in front.
std::vector<std::vector<uint8_t>> CifFrames()
{
    TestPatternCamera::SetStepMode(true);
    ManualClock clock(1000);
    FrameCollector collector;
    CVideoCapEncDS capture(&collector, &FrameCollector::OnFrame, nullptr, clock);
    capture.EnableDataCallback(1);
    VIDEO_CAPENC_PARAM param;
    param.unDevice = static_cast<int32_t>(CDSCapture::GetDevicesCount()) - 1;
    param.unFormat = 2 * 3 + 1; // YUY2 352 x 288 at 25 fps
    param.unEncoder = 1;
    param.nFrameRate = 25;
    param.nQualityLevel = 60;
    param.nBitRate = 512000;
    param.nKeyFrameInterval = 100;
    if (capture.StartCaptureEncode(param) == 1) {
        for (int i = 0; i < kFrames; ++i) {
            capture.StepCapture();
            while (capture.GetFreeCount() != 1)
                std::this_thread::yield();
        }
        capture.StopCapture();
    }
    TestPatternCamera::SetStepMode(false);
    return std::move(collector.frames);
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class CountingQtHost : public QtVideoWindowHost
{
public:
    bool Present(VideoWindowId id, const uint8_t* picture, const PictureFormat& format,
                 const VideoRect& source, const VideoRect& destination) override
    {
        presented.fetch_add(1);
        return QtVideoWindowHost::Present(id, picture, format, source, destination);
    }
    std::atomic<uint64_t> presented{0};
};

class CountingMemoryHost : public MemoryWindowHost
{
public:
    bool Present(VideoWindowId, const uint8_t*, const PictureFormat&, const VideoRect&,
                 const VideoRect&) override
    {
        // Only counted: keeping every picture would measure memory growth.
        presented.fetch_add(1);
        return true;
    }
    std::atomic<uint64_t> presented{0};
};

// The area's receivers as renders of the video library: what the media
// manager does for them, without its network side.
class RenderAv final : public IAvManager
{
public:
    explicit RenderAv(VideoRenderManager& renders) : m_renders(renders) {}
    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 0; }
    int AddSource(uint32_t) override { return 0; }
    int DelSource(uint32_t) override { return 0; }
    int StartSend(int, int, const char*, uint16_t) override { return 0; }
    void StopSend() override {}
    void SetVideoWidth(int, int) override {}
    Receiver RmgrStartPreview(void* user, WindowId window, uint32_t) override
    {
        const uint32_t id = m_renders.Create(window);
        if (!id)
            return nullptr;
        tokens.push_back(reinterpret_cast<uintptr_t>(user));
        ids.push_back(id);
        return reinterpret_cast<Receiver>(uintptr_t{id});
    }
    void RmgrStopPreview(Receiver& r) override
    {
        m_renders.Destroy(Id(r));
        r = nullptr;
    }
    int RmgrBindLocalPort(Receiver, int, int, int, uint16_t& port) override
    {
        port = 10002;
        return 1;
    }
    void RmgrSetPreviewPos(Receiver r, const Rect& rect) override
    {
        m_renders.SetWindowPos(Id(r), {rect.left, rect.top, rect.right, rect.bottom});
    }
    void RmgrOnEraseBk(Receiver r) override { m_renders.OnEraseBk(Id(r)); }
    std::vector<uintptr_t> tokens;
    std::vector<uint32_t> ids;

private:
    static uint32_t Id(Receiver r) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r)); }
    VideoRenderManager& m_renders;
};

struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Writes every stream's frames at 25 per second for two seconds per iteration.
template <class Pump>
double FeedStreams(benchmark::State& state, VideoRenderManager& renders, const std::vector<uint32_t>& ids,
                   const std::vector<std::vector<uint8_t>>& frames, Pump pump)
{
    double cpu = 0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        auto next = std::chrono::steady_clock::now();
        for (const auto& frame : frames) {
            for (uint32_t id : ids)
                renders.Write(id, frame.data(), static_cast<uint32_t>(frame.size()));
            next += std::chrono::milliseconds(40);
            while (std::chrono::steady_clock::now() < next) {
                pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        cpu += ProcessCpuSeconds() - start;
    }
    return cpu;
}

void AreaOverQtHost(benchmark::State& state)
{
    App();
    const int streams = static_cast<int>(state.range(0));
    const auto frames = CifFrames();
    if (frames.size() != kFrames) {
        state.SkipWithError("no encoded frames");
        return;
    }
    CountingQtHost host;
    SetVideoWindowHost(&host);
    {
        VideoRenderManager renders;
        RenderAv av(renders);
        LoginParams login;
        login.userId = 1;
        CCmdManager commands(login);
        CUserManager users;
        IRecorder* recorder = nullptr;
        struct NoRecorder : IRecorder
        {
            int AddAudio(int) override { return 0; }
            int DelAudio(int) override { return 0; }
            int WriteAudioData(const uint8_t*, int, int, uint32_t) override { return 0; }
        } none;
        recorder = &none;
        ClientSettings settings;
        CDlgRight::Context context{users,   commands, av,      *recorder, login,   settings, host,
                                   nullptr, nullptr,  nullptr, nullptr,   nullptr, nullptr,  {}};
        CDlgRight area(context);
        area.resize(1280, 960);
        area.show();
        area.SetSplitCount(streams <= 1 ? 4 : streams <= 4 ? 4 : streams <= 9 ? 9 : 16);
        for (int i = 0; i < streams; ++i) {
            users.AddUser(static_cast<uint32_t>(i + 2), "stream", 2);
            area.AddUserVideo("stream", static_cast<uint32_t>(i + 2));
        }
        for (uintptr_t token : av.tokens)
            area.OnVideoNotify(token, 0);
        PaintCounter paints;
        area.installEventFilter(&paints);
        const double cpu = FeedStreams(state, renders, av.ids, frames, [] { QApplication::processEvents(); });
        const double seconds = static_cast<double>(state.iterations()) * kFrames / 25.0;
        state.counters["frames/s"] = static_cast<double>(host.presented.load()) / seconds;
        state.counters["paints/s"] = paints.paints / seconds;
        state.counters["cpu%/stream"] = 100.0 * cpu / seconds / streams;
        area.CloseAllVideos();
    }
    SetVideoWindowHost(nullptr);
}

void RendersIntoMemoryHost(benchmark::State& state)
{
    const int streams = static_cast<int>(state.range(0));
    const auto frames = CifFrames();
    if (frames.size() != kFrames) {
        state.SkipWithError("no encoded frames");
        return;
    }
    CountingMemoryHost host;
    SetVideoWindowHost(&host);
    {
        VideoRenderManager renders;
        std::vector<uint32_t> ids;
        for (int i = 0; i < streams; ++i) {
            host.AddWindow(static_cast<VideoWindowId>(i + 1), {0, 0, 320, 240}, {false, false, 32});
            ids.push_back(renders.Create(static_cast<VideoWindowId>(i + 1)));
            renders.SetWindowPos(ids.back(), {0, 0, 320, 240});
        }
        const double cpu = FeedStreams(state, renders, ids, frames, [] {});
        const double seconds = static_cast<double>(state.iterations()) * kFrames / 25.0;
        state.counters["frames/s"] = static_cast<double>(host.presented.load()) / seconds;
        state.counters["cpu%/stream"] = 100.0 * cpu / seconds / streams;
        for (uint32_t id : ids)
            renders.Destroy(id);
    }
    SetVideoWindowHost(nullptr);
}

} // namespace

BENCHMARK(AreaOverQtHost)
    ->Arg(1)
    ->Arg(4)
    ->Arg(9)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RendersIntoMemoryHost)
    ->Arg(1)
    ->Arg(4)
    ->Arg(9)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
