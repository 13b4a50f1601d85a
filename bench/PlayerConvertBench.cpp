// Converting a recording to WMV. A conversion normally runs in real time by
// design (the played audio clocks it); here its pipeline is driven unpaced:
// the records are handed to the playback panes by a manual clock moved one
// picture (1/15 s) at a time, the mix is pulled by the benchmark, the panes
// are composed once per picture, and the file writer gets that audio and
// picture on the benchmark's thread (the converter's thread would drop audio
// handed to it faster than real time, and with it its pictures).
// Beside it, in the same run, ffmpeg transcodes the same streams (the video as
// .m4v, the mix as WAV) to wmv2/wmav2 at 800 x 600, 15 fps. The recording is
// made by the fixture tool (real audio and MPEG-4 video through the recorder
// exports) once per run.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "AudioDevice.h"
#include "Dorvan.h"
#include "PaneFrameSource.h"
#include "PlayAudioMixer.h"
#include "PlayLayoutWnd.h"
#include "QtVideoWindowHost.h"
#include "VcrFileReader.h"
#include "VcrRecord.h"
#include "VideoExports.h"
#include "WmvFileWriter.h"

namespace {
constexpr int kFps = 15;

struct Record
{
    uint32_t stream;
    uint32_t time;
    std::vector<uint8_t> bytes;
};

struct Fixture
{
    std::filesystem::path dir;
    std::string recording;
    std::vector<Record> records; // by time, equal times in stream order
    uint32_t duration = 0;
    std::string error;
};

Fixture& TheFixture()
{
    static Fixture f = [] {
        Fixture f;
        char pattern[] = "/tmp/convert-bench-XXXXXX";
        f.dir = mkdtemp(pattern) ? pattern : "";
        const pid_t pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            execl(VCR_FIXTURE_PROGRAM, VCR_FIXTURE_PROGRAM, f.dir.c_str(), "10000", nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        for (const auto& e : std::filesystem::directory_iterator(f.dir)) {
            if (e.path().extension() == ".vcr")
                f.recording = e.path().string();
        }
        CVcrFileReader reader;
        if (f.recording.empty() || !reader.Open(f.recording)) {
            f.error = "the fixture tool made no recording";
            return f;
        }
        f.duration = reader.Header().duration;
        std::vector<uint8_t> block;
        for (const VCRBLOCKENTRY& entry : reader.BlockIndex().Entries()) {
            if (!reader.ReadBlock(entry, block))
                continue;
            CVcrRecordWalker walker(block.data(), block.size());
            VcrRecordView view;
            while (walker.Next(view))
                f.records.push_back({entry.streamType, view.time, {view.data, view.data + view.length}});
        }
        std::stable_sort(f.records.begin(), f.records.end(), [](const Record& a, const Record& b) {
            return a.time != b.time ? a.time < b.time : a.stream < b.stream;
        });
        return f;
    }();
    return f;
}

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_player_convert";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool HandOver(CPlayLayoutWnd& layout, const Record& r)
{
    const uint8_t* d = r.bytes.data();
    const auto n = static_cast<uint32_t>(r.bytes.size());
    switch (r.stream) {
    case VCR_STREAM_AUDIO:
        return layout.OnAudioRecord(d, n);
    case VCR_STREAM_VIDEO:
        return layout.OnVideoRecord(d, n);
    case VCR_STREAM_BOARD:
        return layout.OnBoardRecord(d, n);
    case VCR_STREAM_COMMAND:
        return layout.OnCommandRecord(d, n);
    default:
        return layout.OnChatRecord(d, n);
    }
}

void WriteWav(const std::string& path, const std::vector<int16_t>& pcm)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    const auto le32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto le16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    le32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    le32(16);
    le16(1);
    le16(1);
    le32(16000);
    le32(32000);
    le16(2);
    le16(16);
    std::fwrite("data", 1, 4, f);
    le32(data);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
}

// One conversion of the whole recording; the mix it wrote, when asked for.
int64_t ConvertUnpaced(const Fixture& f, const std::string& out, std::vector<int16_t>* mix)
{
    QtVideoWindowHost& host = *[] {
        static QtVideoWindowHost* h = new QtVideoWindowHost;
        VIDEO_SetWindowHost(h);
        return h;
    }();
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    CPlayLayoutWnd layout(host, nullptr);
    layout.CreatePanes(&owner, true);
    // Only the benchmark pulls the mix.
    Audio_StopPlay();
    layout.Frames()->Stop();
    layout.Reset();
    const VIDEOFORMAT video{{0, 0, 800, 600}, 800, 600, 24, kFps};
    const WAVEFORMATEX audio{1, 1, 16000, 32000, 2, 16, 0};
    WmvFileWriter writer;
    if (!writer.Open(out, video, audio))
        return 0;
    std::vector<uint8_t> picture(WmvFileWriter::PictureSize(video));

    size_t next = 0;
    int64_t frames = 0;
    std::vector<uint8_t> pcm;
    for (uint64_t samples = 0; samples < uint64_t(f.duration) * 16; ++frames) {
        const auto clock = static_cast<uint32_t>((frames + 1) * 1000 / kFps);
        while (next < f.records.size() && f.records[next].time <= clock)
            HandOver(layout, f.records[next++]);
        const uint64_t upTo = uint64_t(frames + 1) * 16000 / kFps;
        pcm.resize((upTo - samples) * 2);
        layout.Mixer()->Pull(pcm.data(), pcm.size());
        if (mix)
            mix->insert(mix->end(), reinterpret_cast<int16_t*>(pcm.data()),
                        reinterpret_cast<int16_t*>(pcm.data() + pcm.size()));
        samples = upTo;
        QCoreApplication::processEvents();
        layout.Frames()->Compose();
        writer.WriteAudio(pcm.data(), static_cast<uint32_t>(pcm.size()));
        if (layout.FrameSource()->GrabFrame(video, picture.data(), static_cast<uint32_t>(picture.size())))
            writer.WriteVideo(picture.data(), static_cast<uint32_t>(picture.size()), frames);
    }
    writer.Close();
    layout.DestroyPanes();
    return frames;
}

void BM_ConvertUnpaced(benchmark::State& state)
{
    Fixture& f = TheFixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    App();
    Audio_Init(0, 16000);
    int64_t frames = 0;
    const std::string out = (f.dir / "x.wmv").string();
    for (auto _ : state)
        frames += ConvertUnpaced(f, out, nullptr);
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(
        double(frames) / kFps, benchmark::Counter::kIsRate); // seconds converted per second
}

void BM_FfmpegTranscode(benchmark::State& state)
{
    Fixture& f = TheFixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    App();
    Audio_Init(0, 16000);
    // The same streams as files: video 1 as MPEG-4 elementary stream, the mix as WAV.
    const std::string m4v = (f.dir / "video1.m4v").string(), wav = (f.dir / "mix.wav").string();
    std::vector<uint8_t> es;
    for (const Record& r : f.records) {
        if (r.stream == VCR_STREAM_VIDEO && r.bytes.size() > 11 && r.bytes[0] == 1 && r.bytes[1] == 0 &&
            r.bytes[2] == 0 && r.bytes[3] == 0)
            es.insert(es.end(), r.bytes.begin() + 11, r.bytes.end());
    }
    FILE* file = std::fopen(m4v.c_str(), "wb");
    std::fwrite(es.data(), 1, es.size(), file);
    std::fclose(file);
    std::vector<int16_t> mix;
    ConvertUnpaced(f, (f.dir / "mix.wmv").string(), &mix);
    WriteWav(wav, mix);
    const std::string command = "ffmpeg -v error -y -f m4v -r 15 -i '" + m4v + "' -i '" + wav +
                                "' -c:v wmv2 -s 800x600 -r 15 -c:a wmav2 -ar 16000 -ac 1 '" +
                                (f.dir / "ffmpeg.wmv").string() + "'";
    int64_t frames = 0;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        frames += int64_t(f.duration) * kFps / 1000;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(double(frames) / kFps, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_ConvertUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FfmpegTranscode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
