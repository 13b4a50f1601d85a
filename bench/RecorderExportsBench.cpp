// Recording through libbrisel.so's exports as a conference feeds it: 16 audio
// sources at 50 packets a second and 4 videos at 25 frames a second of 8 KB.
// Unpaced, the producers give the recorder's throughput (with its flushes)
// beside a plain sequential write of the same bytes in the same run; paced at
// the conference's rate, the write latency the media threads see.
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Brisel.h"

namespace {
constexpr int kAudioSources = 16;
constexpr int kVideos = 4;
constexpr uint32_t kAudioPacket = 81; // G.722.1 at 32 kbit/s: 80 bytes a 20 ms block, and its head byte
constexpr uint32_t kVideoFrame = 8192;

using SteadyClock = std::chrono::steady_clock;

std::filesystem::path NewFolder(const char* name)
{
    auto d = std::filesystem::temp_directory_path() /
             ("quillon-brisel-bench-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(d);
    return d;
}

double Seconds(SteadyClock::time_point since)
{
    return std::chrono::duration<double>(SteadyClock::now() - since).count();
}

double WritePlain(const std::string& path, uint64_t bytes)
{
    const std::vector<uint8_t> chunk(262144, 0x5A);
    const auto start = SteadyClock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    for (uint64_t done = 0; done < bytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), bytes - done));
        if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            return -1;
        }
        done += n;
    }
    ::fdatasync(fd);
    ::close(fd);
    return Seconds(start);
}

double Percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    return v[i];
}

struct Run
{
    double seconds = 0;
    uint64_t fileBytes = 0;
    int refused = 0;
    std::vector<double> latencyUs;
};

// `conferenceSeconds` of the conference's media; paced: at its own rate.
Run Record(const std::filesystem::path& folder, int conferenceSeconds, bool paced)
{
    Run run;
    const int audioPackets = 50 * conferenceSeconds;
    const int videoFrames = 25 * conferenceSeconds;
    std::vector<std::vector<double>> latencies(kAudioSources + kVideos);
    std::atomic<int> refused{0};
    const auto start = SteadyClock::now();
    if (BSR_StartRecord("bench", folder.c_str()) != 1)
        return run;
    std::vector<std::thread> threads;
    auto producer = [&](int index, int count, uint32_t size, std::chrono::microseconds period) {
        std::vector<uint8_t> data(size, static_cast<uint8_t>(index));
        std::vector<double>& lat = latencies[static_cast<size_t>(index)];
        lat.reserve(static_cast<size_t>(count));
        const auto begin = SteadyClock::now();
        for (int i = 0; i < count; ++i) {
            if (paced)
                std::this_thread::sleep_until(begin + period * i);
            const auto t0 = SteadyClock::now();
            const int ok = index < kAudioSources
                               ? BSR_WriteAudioData(data.data(), int(size), index, uint32_t(i))
                               : BSR_WriteVideoData(data.data(), int(size), index);
            lat.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
            refused += ok != 1;
        }
    };
    for (int s = 0; s < kAudioSources; ++s)
        threads.emplace_back(producer, s, audioPackets, kAudioPacket, std::chrono::microseconds(20000));
    for (int v = 0; v < kVideos; ++v)
        threads.emplace_back(producer, kAudioSources + v, videoFrames, kVideoFrame,
                             std::chrono::microseconds(40000));
    for (auto& t : threads)
        t.join();
    BSR_StopRecord();
    run.seconds = Seconds(start);
    for (const auto& e : std::filesystem::directory_iterator(folder))
        run.fileBytes += e.file_size();
    run.refused = refused.load();
    for (auto& l : latencies)
        run.latencyUs.insert(run.latencyUs.end(), l.begin(), l.end());
    return run;
}

void BM_RecordConferenceUnpaced(benchmark::State& state)
{
    const auto folder = NewFolder("unpaced");
    Run run;
    double plain = 0;
    for (auto _ : state) {
        run = Record(folder, static_cast<int>(state.range(0)), false);
        plain = WritePlain((folder / "plain.bin").string(), run.fileBytes);
        if (run.fileBytes == 0 || plain < 0) {
            state.SkipWithError("cannot record in the temporary folder");
            break;
        }
        state.SetIterationTime(run.seconds);
    }
    const double mb = static_cast<double>(run.fileBytes) / 1e6;
    state.counters["file_MB"] = mb;
    state.counters["rec_MBps"] = mb / run.seconds;
    state.counters["plain_MBps"] = plain > 0 ? mb / plain : 0;
    state.counters["rec_over_plain_rate"] = plain > 0 ? (mb / run.seconds) / (mb / plain) : 0;
    state.counters["write_p50_us"] = Percentile(run.latencyUs, 0.50);
    state.counters["write_p99_us"] = Percentile(run.latencyUs, 0.99);
    state.counters["refused"] = run.refused;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
// 120 s of conference media.
BENCHMARK(BM_RecordConferenceUnpaced)
    ->Arg(120)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RecordConferencePaced(benchmark::State& state)
{
    const auto folder = NewFolder("paced");
    Run run;
    for (auto _ : state) {
        run = Record(folder, static_cast<int>(state.range(0)), true);
        state.SetIterationTime(run.seconds);
    }
    state.counters["file_MB"] = static_cast<double>(run.fileBytes) / 1e6;
    state.counters["write_p50_us"] = Percentile(run.latencyUs, 0.50);
    state.counters["write_p99_us"] = Percentile(run.latencyUs, 0.99);
    state.counters["refused"] = run.refused;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_RecordConferencePaced)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
