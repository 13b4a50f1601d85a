// The video path of a call: the test-pattern camera through the
// capture-and-encode object, and received frames through the render table
// into the memory host, each beside plain libswscale + libavcodec on the same
// pictures and frames. Sizes are the camera's 640x480 and 1280x720 (YUY2).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "Clock.h"
#include "ColorConverter.h"
#include "DSCapture.h"
#include "MemoryWindowHost.h"
#include "TestPatternCamera.h"
#include "VideoCapEncDS.h"
#include "VideoFrameHead.h"
#include "VideoRenderManager.h"

namespace {

// Test-pattern formats: pixel format row (YUY2, I420, RGB24) * 18 + size row * 3 + rate row (25 fps).
constexpr int32_t kYuy2Cif = 2 * 3 + 1;
constexpr int32_t kYuy2Vga = 3 * 3 + 1;
constexpr int32_t kYuy2Hd = 5 * 3 + 1;
constexpr int kQuality = 60;
constexpr int kBitRate = 1000000;
constexpr int kKeyInterval = 100;

int32_t CameraDevice()
{
    return static_cast<int32_t>(CDSCapture::GetDevicesCount()) - 1;
}

VIDEO_CAPENC_PARAM Param(int32_t format)
{
    VIDEO_CAPENC_PARAM param;
    param.unDevice = CameraDevice();
    param.unFormat = format;
    param.unEncoder = 1;
    param.nFrameRate = 25;
    param.nQualityLevel = kQuality;
    param.nBitRate = kBitRate;
    param.nKeyFrameInterval = kKeyInterval;
    return param;
}

// Step mode for every camera these benchmarks start.
struct StepMode
{
    StepMode() { TestPatternCamera::SetStepMode(true); }
    ~StepMode() { TestPatternCamera::SetStepMode(false); }
};

// The camera's pictures as it delivers them.
class PictureGrabber : public CDSCapture
{
public:
    ~PictureGrabber() override { StopCapture(); }
    void OnCaptureData(double, uint8_t* buffer, int32_t length) override
    {
        pictures.emplace_back(buffer, buffer + length);
    }
    std::vector<std::vector<uint8_t>> pictures;
};

std::vector<std::vector<uint8_t>> CameraPictures(int32_t format, int count, BITMAPINFOHEADER& header)
{
    StepMode step;
    PictureGrabber grabber;
    if (!grabber.StartCapture({CameraDevice(), format, 1}))
        return {};
    for (int i = 0; i < count; ++i)
        grabber.StepCapture();
    header = grabber.GetCaptureFormat();
    grabber.StopCapture();
    return std::move(grabber.pictures);
}

struct FrameCollector
{
    std::atomic<uint64_t> count{0};
    std::vector<std::vector<uint8_t>> frames;
    bool keep = false;

    static int32_t OnFrame(void* user, unsigned char* frame, unsigned long length, unsigned char)
    {
        auto* self = static_cast<FrameCollector*>(user);
        if (self->keep)
            self->frames.emplace_back(frame, frame + length);
        self->count.fetch_add(1);
        return 0;
    }
};

void StepAndWait(CVideoCapEncDS& capture)
{
    capture.StepCapture();
    while (capture.GetFreeCount() != 1)
        std::this_thread::yield();
}

// Encoded frames, head in front, as the capture-and-encode object delivers them.
std::vector<std::vector<uint8_t>> EncodedFrames(int32_t format, int count)
{
    StepMode step;
    // A clock that stands still: no rate measurement, every picture encoded.
    ManualClock clock(1000);
    FrameCollector collector;
    collector.keep = true;
    CVideoCapEncDS capture(&collector, &FrameCollector::OnFrame, nullptr, clock);
    capture.EnableDataCallback(1);
    if (capture.StartCaptureEncode(Param(format)) != 1)
        return {};
    for (int i = 0; i < count; ++i)
        StepAndWait(capture);
    capture.StopCapture();
    return std::move(collector.frames);
}

void CaptureEncode(benchmark::State& state, int32_t format)
{
    StepMode step;
    ManualClock clock(1000);
    FrameCollector collector;
    CVideoCapEncDS capture(&collector, &FrameCollector::OnFrame, nullptr, clock);
    capture.EnableDataCallback(1);
    if (capture.StartCaptureEncode(Param(format)) != 1) {
        state.SkipWithError("the test-pattern camera did not start");
        return;
    }
    for (auto _ : state)
        StepAndWait(capture);
    capture.StopCapture();
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(collector.count.load()),
                                                    benchmark::Counter::kIsRate);
}

// The camera's own share of the above: drawing the pattern and handing it over.
void TestPatternOnly(benchmark::State& state, int32_t format)
{
    StepMode step;
    PictureGrabber grabber;
    if (!grabber.StartCapture({CameraDevice(), format, 1})) {
        state.SkipWithError("the test-pattern camera did not start");
        return;
    }
    for (auto _ : state) {
        grabber.StepCapture();
        grabber.pictures.clear();
    }
    grabber.StopCapture();
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same camera pictures through libswscale (YUY2 to I420) and libavcodec's
// mpeg4 encoder set up as the capture-and-encode object sets its own.
void SwsMpeg4Encode(benchmark::State& state, int32_t format)
{
    BITMAPINFOHEADER header;
    const auto pictures = CameraPictures(format, 25, header);
    const int width = header.biWidth, height = std::abs(header.biHeight);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, 25};
    context->framerate = AVRational{25, 1};
    context->gop_size = kKeyInterval;
    context->max_b_frames = 0;
    context->thread_count = 1;
    context->qmin = 31 - kQuality * 29 / 100;
    context->qmax = 31;
    context->bit_rate = kBitRate;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUYV422, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (pictures.empty() || avcodec_open2(context, codec, nullptr) < 0 || av_frame_get_buffer(frame, 0) < 0 ||
        !sws) {
        state.SkipWithError("libavcodec/libswscale setup failed");
    } else {
        int64_t pts = 0;
        uint64_t frames = 0;
        for (auto _ : state) {
            const auto& picture = pictures[static_cast<size_t>(pts) % pictures.size()];
            const uint8_t* src[] = {picture.data()};
            const int srcStride[] = {width * 2};
            av_frame_make_writable(frame);
            sws_scale(sws, src, srcStride, 0, height, frame->data, frame->linesize);
            frame->pts = pts++;
            avcodec_send_frame(context, frame);
            while (avcodec_receive_packet(context, packet) == 0) {
                ++frames;
                av_packet_unref(packet);
            }
        }
        state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    }
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

// The memory host, counting presents so that writers can wait for them.
class CountingHost : public MemoryWindowHost
{
public:
    bool Present(VideoWindowId id, const uint8_t* picture, const PictureFormat& format, const VideoRect& source,
                 const VideoRect& destination) override
    {
        const bool ok = MemoryWindowHost::Present(id, picture, format, source, destination);
        presented.fetch_add(1);
        return ok;
    }
    std::atomic<uint64_t> presented{0};
};

// The memory host minus its history: each window keeps only its latest
// picture, in a buffer reused from frame to frame, so that what is measured
// is the render and not the growth of the host's record.
class LatestPictureHost : public CountingHost
{
public:
    bool Present(VideoWindowId id, const uint8_t* picture, const PictureFormat& format, const VideoRect&,
                 const VideoRect&) override
    {
        const size_t bytes = ColorConverter::PictureBytes(format.header);
        {
            std::lock_guard lock(m_lock);
            std::vector<uint8_t>& latest = m_latest[id];
            latest.resize(bytes);
            std::memcpy(latest.data(), picture, bytes);
        }
        presented.fetch_add(1);
        return true;
    }

private:
    std::mutex m_lock;
    std::map<VideoWindowId, std::vector<uint8_t>> m_latest;
};

struct HostInstall
{
    explicit HostInstall(VideoWindowHost* host) { SetVideoWindowHost(host); }
    ~HostInstall() { SetVideoWindowHost(nullptr); }
};

void WaitPresented(const CountingHost& host, uint64_t n)
{
    while (host.presented.load() < n)
        std::this_thread::yield();
}

// Until n frames were presented or none came for a second (a render that
// fell behind drops frames rather than queue them).
void WaitPresentedOrIdle(const CountingHost& host, uint64_t n)
{
    uint64_t last = host.presented.load();
    auto idleSince = std::chrono::steady_clock::now();
    while (last < n && std::chrono::steady_clock::now() - idleSince < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (const uint64_t now = host.presented.load(); now != last) {
            last = now;
            idleSince = std::chrono::steady_clock::now();
        }
    }
}

// Write -> decode -> convert -> present, keeping at most eight frames in the
// render's queue of ten so that none is dropped.
template <class Host>
void RenderWrite(benchmark::State& state, int32_t format)
{
    constexpr VideoWindowId kWindow = 1;
    const auto frames = EncodedFrames(format, 50);
    if (frames.empty()) {
        state.SkipWithError("no encoded frames");
        return;
    }
    VIDEO_FRAME_HEAD head;
    VIDEO_FRAME_HEAD::Read(frames[0], head);
    const VideoRect client{0, 0, static_cast<int32_t>(head.Width), static_cast<int32_t>(head.Height)};
    Host host;
    HostInstall install(&host);
    host.AddWindow(kWindow, client, {false, false, 32});
    VideoRenderManager renders;
    const uint32_t id = renders.Create(kWindow);
    uint64_t written = 0;
    for (auto _ : state) {
        const auto& frame = frames[written % frames.size()];
        while (written - host.presented.load() >= 8)
            std::this_thread::yield();
        renders.Write(id, frame.data(), static_cast<uint32_t>(frame.size()));
        ++written;
        if (written % frames.size() == 0) {
            // The host keeps every picture: let it go between rounds.
            WaitPresented(host, written);
            state.PauseTiming();
            host.RemoveWindow(kWindow);
            host.AddWindow(kWindow, client, {false, false, 32});
            state.ResumeTiming();
        }
    }
    WaitPresented(host, written);
    renders.Destroy(id);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(host.presented.load()), benchmark::Counter::kIsRate);
}

void RenderIntoMemoryHost(benchmark::State& state, int32_t format)
{
    RenderWrite<CountingHost>(state, format);
}

void RenderIntoLatestPicture(benchmark::State& state, int32_t format)
{
    RenderWrite<LatestPictureHost>(state, format);
}

// The same frames through avcodec_send_packet/avcodec_receive_frame and sws_scale to BGRA.
void Mpeg4SwsDecode(benchmark::State& state, int32_t format)
{
    const auto frames = EncodedFrames(format, 50);
    if (frames.empty()) {
        state.SkipWithError("no encoded frames");
        return;
    }
    VIDEO_FRAME_HEAD head;
    VIDEO_FRAME_HEAD::Read(frames[0], head);
    const int width = head.Width, height = head.Height;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    SwsContext* sws = nullptr;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        state.SkipWithError("libavcodec setup failed");
    } else {
        uint64_t sent = 0, decoded = 0;
        for (auto _ : state) {
            const auto& frame = frames[sent++ % frames.size()];
            av_new_packet(packet, static_cast<int>(frame.size() - VIDEO_FRAME_HEAD::kSize));
            std::memcpy(packet->data, frame.data() + VIDEO_FRAME_HEAD::kSize, frame.size() - VIDEO_FRAME_HEAD::kSize);
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(context, picture) == 0) {
                sws = sws_getCachedContext(sws, picture->width, picture->height,
                                           static_cast<AVPixelFormat>(picture->format), width, height,
                                           AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* dst[] = {bgra.data()};
                const int dstStride[] = {width * 4};
                sws_scale(sws, picture->data, picture->linesize, 0, picture->height, dst, dstStride);
                ++decoded;
            }
        }
        state.counters["frames/s"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
    }
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&context);
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// n renders, each fed CIF frames at 25 per second (paced by the wall clock)
// for two seconds, into windows that keep their latest picture; the counter
// is the process's CPU time per stream as a share of one core.
void RendersCpu(benchmark::State& state)
{
    const int renderCount = static_cast<int>(state.range(0));
    constexpr int kFrames = 50;
    const auto frames = EncodedFrames(kYuy2Cif, kFrames);
    if (frames.size() != kFrames) {
        state.SkipWithError("no encoded frames");
        return;
    }
    LatestPictureHost host;
    HostInstall install(&host);
    VideoRenderManager renders;
    std::vector<uint32_t> ids;
    for (int i = 0; i < renderCount; ++i) {
        host.AddWindow(static_cast<VideoWindowId>(i + 1), {0, 0, 352, 288}, {false, false, 32});
        ids.push_back(renders.Create(static_cast<VideoWindowId>(i + 1)));
    }
    double cpu = 0;
    for (auto _ : state) {
        const uint64_t before = host.presented.load();
        const double start = ProcessCpuSeconds();
        auto next = std::chrono::steady_clock::now();
        for (const auto& frame : frames) {
            for (uint32_t id : ids)
                renders.Write(id, frame.data(), static_cast<uint32_t>(frame.size()));
            next += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(next);
        }
        WaitPresentedOrIdle(host, before + static_cast<uint64_t>(kFrames) * ids.size());
        cpu += ProcessCpuSeconds() - start;
    }
    for (uint32_t id : ids)
        renders.Destroy(id);
    const double seconds = static_cast<double>(state.iterations()) * kFrames / 25.0;
    state.counters["cpu%/stream"] = 100.0 * cpu / seconds / renderCount;
    state.counters["written"] = static_cast<double>(state.iterations()) * kFrames * renderCount;
    state.counters["presented"] = static_cast<double>(host.presented.load());
}

} // namespace

BENCHMARK_CAPTURE(CaptureEncode, 640x480, kYuy2Vga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CaptureEncode, 1280x720, kYuy2Hd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(TestPatternOnly, 640x480, kYuy2Vga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(TestPatternOnly, 1280x720, kYuy2Hd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SwsMpeg4Encode, 640x480, kYuy2Vga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SwsMpeg4Encode, 1280x720, kYuy2Hd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RenderIntoMemoryHost, 640x480, kYuy2Vga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RenderIntoMemoryHost, 1280x720, kYuy2Hd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RenderIntoLatestPicture, 640x480, kYuy2Vga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RenderIntoLatestPicture, 1280x720, kYuy2Hd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Mpeg4SwsDecode, 640x480, kYuy2Vga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Mpeg4SwsDecode, 1280x720, kYuy2Hd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RendersCpu)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
