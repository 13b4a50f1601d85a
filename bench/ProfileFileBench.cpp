// Settings writes (platform/ProfileFile): a save of 24 values, as pavistra
// writes its settings back at start and exit, made as one write (WriteStrings)
// and as one write a value (the save before), beside the write of a single
// value measured in the same run: each reports its time as a multiple of it
// ("x_single_write", the single write measured between its iterations).
// Every write reads the file, writes a temporary file,
// syncs it, renames it over the file and syncs the folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ProfileFile.h"

namespace {
constexpr const char* kSection = "SOFTWARE\\Brenfold\\Quillon\\TermClient\\Config";
constexpr int kValues = 24;

class BenchFolder
{
public:
    BenchFolder()
        : m_dir(std::filesystem::temp_directory_path() /
                ("quillon-profile-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_dir);
        // The terminal's file after a first start: its 24 values.
        ProfileFile file(Path());
        std::vector<std::string> keys, texts;
        for (int i = 0; i < kValues; ++i) {
            keys.push_back("Value" + std::to_string(i));
            texts.push_back(std::to_string(i));
        }
        std::vector<ProfileValue> values;
        for (int i = 0; i < kValues; ++i)
            values.push_back({kSection, keys[i], texts[i]});
        file.WriteStrings(values);
    }
    ~BenchFolder() { std::filesystem::remove_all(m_dir); }
    std::string Path() const { return (m_dir / "TermClient.ini").string(); }

private:
    std::filesystem::path m_dir;
};

// Runs `save` as the benchmark's body and reports its time against a single
// write measured between its iterations (outside the timing), so that both
// see the same load of the machine.
template <typename Save> void Measure(benchmark::State& state, Save save)
{
    const BenchFolder folder;
    int round = 0;
    double saves = 0, singles = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!save(folder.Path(), ++round))
            state.SkipWithError("a write failed");
        const auto saved = std::chrono::steady_clock::now();
        state.PauseTiming();
        const auto single = std::chrono::steady_clock::now();
        ProfileFile(folder.Path()).WriteString(kSection, "Value0", std::to_string(round));
        singles += std::chrono::duration<double>(std::chrono::steady_clock::now() - single).count();
        saves += std::chrono::duration<double>(saved - start).count();
        state.ResumeTiming();
    }
    state.counters["single_write_ms"] = singles * 1000 / state.iterations();
    state.counters["x_single_write"] = saves / singles;
}

void BM_SingleValueWrite(benchmark::State& state)
{
    Measure(state, [](const std::string& path, int round) {
        return ProfileFile(path).WriteString(kSection, "Value0", std::to_string(round));
    });
}
BENCHMARK(BM_SingleValueWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save24ValuesAsOneWrite(benchmark::State& state)
{
    Measure(state, [](const std::string& path, int round) {
        std::vector<std::string> keys, texts;
        for (int i = 0; i < kValues; ++i) {
            keys.push_back("Value" + std::to_string(i));
            texts.push_back(std::to_string(round + i));
        }
        std::vector<ProfileValue> values;
        for (int i = 0; i < kValues; ++i)
            values.push_back({kSection, keys[i], texts[i]});
        return ProfileFile(path).WriteStrings(values);
    });
}
BENCHMARK(BM_Save24ValuesAsOneWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save24ValuesAsOneWriteEach(benchmark::State& state)
{
    Measure(state, [](const std::string& path, int round) {
        ProfileFile file(path);
        bool written = true;
        for (int i = 0; i < kValues; ++i)
            written =
                file.WriteString(kSection, "Value" + std::to_string(i), std::to_string(round + i)) && written;
        return written;
    });
}
BENCHMARK(BM_Save24ValuesAsOneWriteEach)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
