// Seeking in playback: a one-hour recording (one audio source at 50 packets/s,
// four videos at 15 frames/s, a chat line every 10 s, layout ops) is generated
// once per run; then, for 200 random targets, the time from SetCurTime to the
// first audio or video record handed over at the target, p50 and p99, next to
// a plain pread of the video block holding the target in the same run; and the
// time from StartPlay to the first record handed over (opening the file).
//
// The play thread runs on a frozen manual clock whose waits jump to the due
// time, so what is measured is reading, skipping, and replaying layout and chat
// from the start, never waiting for the clock.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>

#include "RecordPlayer.h"
#include "VcrFileReader.h"
#include "VcrFileWriter.h"
#include "VcrLayoutOp.h"
#include "VcrRecord.h"

namespace {
constexpr uint32_t kHourMs = 3600 * 1000;
constexpr uint32_t kAudioBytes = 40;  // one 20 ms packet at 16 kbit/s
constexpr uint32_t kVideoBytes = 500; // one frame
constexpr int kTargets = 200;

using SteadyTime = std::chrono::steady_clock::time_point;

double Micros(SteadyTime from, SteadyTime to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// Fills stream buffers the way the recorder does and flushes a block when the
// next record would not fit.
class HourWriter
{
public:
    explicit HourWriter(CVcrFileWriter& writer) : m_writer(writer) {}

    bool Add(uint32_t stream, uint32_t time, const std::vector<uint8_t>& body)
    {
        std::vector<uint8_t>& buffer = m_buffers[stream - 1];
        const size_t size = VCRRECORD::kHeadSize + body.size();
        if (buffer.size() + size > kVcrStreams[stream - 1].bufferSize && !Flush(stream))
            return false;
        if (buffer.empty())
            m_blockTime[stream - 1] = time;
        uint8_t head[VCRRECORD::kHeadSize];
        VCRRECORD{time, static_cast<uint32_t>(body.size())}.WriteHead(head);
        buffer.insert(buffer.end(), head, head + sizeof head);
        buffer.insert(buffer.end(), body.begin(), body.end());
        return true;
    }
    bool FlushAll()
    {
        for (uint32_t stream = 1; stream <= kVcrStreamCount; ++stream) {
            if (!Flush(stream))
                return false;
        }
        return true;
    }

private:
    bool Flush(uint32_t stream)
    {
        std::vector<uint8_t>& buffer = m_buffers[stream - 1];
        if (buffer.empty())
            return true;
        const bool ok = m_writer.AppendBlock(stream, m_blockTime[stream - 1], buffer.data(),
                                             static_cast<uint32_t>(buffer.size()));
        buffer.clear();
        return ok;
    }

    CVcrFileWriter& m_writer;
    std::vector<uint8_t> m_buffers[kVcrStreamCount];
    uint32_t m_blockTime[kVcrStreamCount] = {};
};

std::vector<uint8_t> WithPrefix(std::initializer_list<uint32_t> prefix, uint32_t payload, uint8_t fill)
{
    std::vector<uint8_t> body;
    for (uint32_t v : prefix) {
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    body.resize(body.size() + payload, fill);
    return body;
}

std::vector<uint8_t> Op(VcrLayoutOp op)
{
    uint8_t bytes[VcrLayoutOp::kMaxSize];
    return std::vector<uint8_t>(bytes, bytes + op.Encode(bytes));
}

struct HourRecording
{
    std::filesystem::path dir;
    std::string path;
    ~HourRecording()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const HourRecording& Hour()
{
    static HourRecording hour = [] {
        HourRecording h;
        h.dir = std::filesystem::temp_directory_path() / ("quillon-play-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(h.dir);
        h.path = (h.dir / "hour.vcr").string();
        ManualClock clock;
        CVcrFileWriter writer(clock);
        if (!writer.Create(h.path, "one hour"))
            return h;
        clock.Advance(kHourMs);
        HourWriter blocks(writer);
        bool ok = blocks.Add(VCR_STREAM_COMMAND, 0, Op({VCR_CMD_ADDAUDIO, 1}));
        for (uint32_t id = 1; id <= 4; ++id)
            ok = ok && blocks.Add(VCR_STREAM_COMMAND, 0, Op({VCR_CMD_ADDVIDEO, id}));
        uint32_t sequence = 0;
        for (uint32_t t = 0; ok && t < kHourMs; ++t) {
            if (t % 20 == 0)
                ok = blocks.Add(VCR_STREAM_AUDIO, t, WithPrefix({1, sequence++}, kAudioBytes, 0xA5));
            // 15 frames a second for each of the four videos, a little apart.
            for (uint32_t id = 1; ok && id <= 4; ++id) {
                if ((t + id) * 15 / 1000 != (t + id - 1) * 15 / 1000)
                    ok = blocks.Add(VCR_STREAM_VIDEO, t,
                                    WithPrefix({id}, kVideoBytes, static_cast<uint8_t>(id)));
            }
            if (ok && t % 10000 == 5000)
                ok = blocks.Add(VCR_STREAM_CHAT, t, WithPrefix({0x0000FF}, 40, 'x'));
            if (ok && t % 300000 == 150000) {
                ok = blocks.Add(VCR_STREAM_COMMAND, t, Op({VCR_CMD_MAINVIDEO, 1 + t / 300000 % 4})) &&
                     blocks.Add(VCR_STREAM_COMMAND, t, Op({VCR_CMD_SPLITVIDEOWND, 0, 0, 4}));
            }
        }
        if (!ok || !blocks.FlushAll())
            return h;
        writer.Close();
        return h;
    }();
    return hour;
}

class FrozenWaiter final : public IPlayWaiter
{
public:
    explicit FrozenWaiter(ManualClock& clock) : m_clock(clock) {}
    void WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, uint32_t ms,
                 const std::function<bool()>& wake) override
    {
        if (!wake())
            m_clock.Advance(ms);
    }

private:
    ManualClock& m_clock;
};

// Notes when the first audio or video record at or after the target is handed
// over, and pauses playback there.
class SeekLayout final : public IPlayLayout
{
public:
    CRecordPlayer* player = nullptr;

    void Arm(uint32_t target)
    {
        std::lock_guard lock(m_lock);
        m_target = target;
        m_armed = true;
    }
    SteadyTime WaitForHandOver()
    {
        std::unique_lock lock(m_lock);
        m_done.wait(lock, [this] { return !m_armed; });
        return m_at;
    }

    bool CreatePanes(QObject*, bool) override { return true; }
    void DestroyPanes() override {}
    void Reset() override {}
    void SetWindowRect(const QRect&) override {}
    bool OnAudioRecord(const uint8_t* d, uint32_t) override { return Media(d); }
    bool OnVideoRecord(const uint8_t* d, uint32_t) override { return Media(d); }
    bool OnBoardRecord(const uint8_t*, uint32_t) override { return true; }
    bool OnCommandRecord(const uint8_t*, uint32_t) override { return true; }
    bool OnChatRecord(const uint8_t*, uint32_t) override { return true; }

private:
    bool Media(const uint8_t*)
    {
        std::lock_guard lock(m_lock);
        if (m_armed && player->GetCurTime() >= m_target) {
            m_at = std::chrono::steady_clock::now();
            m_armed = false;
            player->Pause();
            m_done.notify_all();
        }
        return true;
    }

    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_armed = false;
    uint32_t m_target = 0;
    SteadyTime m_at;
};

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

void BM_SeekToFirstRecord(benchmark::State& state)
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "bench_recorder";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    const std::string& path = Hour().path;
    CVcrFileReader file;
    if (path.empty() || !file.Open(path)) {
        state.SkipWithError("cannot write the one-hour recording");
        return;
    }
    const std::vector<VCRBLOCKENTRY> video = file.StreamBlocks(VCR_STREAM_VIDEO);
    file.Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> block(262144);
    std::mt19937 random(20261214);
    std::vector<double> seek, plain, open;
    for (auto _ : state) {
        ManualClock clock;
        FrozenWaiter waiter(clock);
        SeekLayout layout;
        QObject owner;
        CRecordPlayer player(layout, RecordPlayerEnv{&clock, &waiter, nullptr, {}});
        layout.player = &player;
        layout.Arm(0);
        const SteadyTime started = std::chrono::steady_clock::now();
        if (!player.StartPlay(&owner, path)) {
            state.SkipWithError("cannot play the recording");
            break;
        }
        open.push_back(Micros(started, layout.WaitForHandOver()));
        for (int i = 0; i < kTargets; ++i) {
            const uint32_t target = std::uniform_int_distribution<uint32_t>(0, kHourMs - 1000)(random);
            layout.Arm(target);
            const SteadyTime asked = std::chrono::steady_clock::now();
            player.SetCurTime(target);
            player.Resume();
            seek.push_back(Micros(asked, layout.WaitForHandOver()));

            auto holder =
                std::upper_bound(video.begin(), video.end(), target,
                                 [](uint32_t t, const VCRBLOCKENTRY& e) { return t < e.blockTime; });
            const VCRBLOCKENTRY& entry = holder == video.begin() ? video.front() : *(holder - 1);
            const SteadyTime read = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(::pread(fd, block.data(), entry.length, entry.offset));
            plain.push_back(Micros(read, std::chrono::steady_clock::now()));
        }
        player.Stop();
    }
    ::close(fd);
    if (seek.empty())
        return;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["seek_p50_us"] = Percentile(seek, 0.50);
    state.counters["seek_p99_us"] = Percentile(seek, 0.99);
    state.counters["pread_p50_us"] = Percentile(plain, 0.50);
    state.counters["pread_p99_us"] = Percentile(plain, 0.99);
    state.counters["seek_p50_over_pread"] = Percentile(seek, 0.50) / Percentile(plain, 0.50);
    state.counters["open_p50_us"] = Percentile(open, 0.50);
}
BENCHMARK(BM_SeekToFirstRecord)->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
