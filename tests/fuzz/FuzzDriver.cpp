// Stand-in for libFuzzer's main where the build has no libFuzzer: replays every
// file of the corpus folders named on the command line, then feeds random inputs
// and mutations of the corpus entries until the time cap. A crash or sanitizer
// report ends the process, just as it would under libFuzzer; the input that
// caused it is written to the artifact folder first, so it can join the corpus.
// The same seed gives the same stream of inputs, so a run in CI can be replayed.
#include <chrono>
#include <dlfcn.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// Present when a sanitizer runtime is linked; lets the driver save the input before the process dies.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace
{
using Input = std::vector<uint8_t>;

const Input* g_current = nullptr;
std::string g_artifacts = ".";

void SaveCurrentInput()
{
    if (g_current == nullptr)
        return;
    uint64_t hash = 1469598103934665603ull; // FNV-1a names the file by content, so a repeat overwrites itself
    for (uint8_t b : *g_current)
        hash = (hash ^ b) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "crash-%016llx", static_cast<unsigned long long>(hash));
    const std::filesystem::path path = std::filesystem::path(g_artifacts) / name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(g_current->data(), 1, g_current->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz driver: failing input (%zu bytes) saved to %s\n", g_current->size(), path.c_str());
    }
}

void RunOne(const Input& in)
{
    g_current = &in;
    LLVMFuzzerTestOneInput(in.data(), in.size());
    g_current = nullptr;
}

void LoadCorpus(const std::filesystem::path& dir, std::vector<Input>& corpus)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

void Mutate(Input& in, std::mt19937& rng)
{
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        switch (rng() % 5) {
        case 0: // flip a bit
            if (!in.empty())
                in[rng() % in.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1: // set a byte to an interesting value
            if (!in.empty()) {
                static const uint8_t kValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xEE};
                in[rng() % in.size()] = kValues[rng() % sizeof kValues];
            }
            break;
        case 2: // insert random bytes
            in.insert(in.begin() + static_cast<long>(in.empty() ? 0 : rng() % (in.size() + 1)),
                      1 + rng() % 16, static_cast<uint8_t>(rng()));
            break;
        case 3: // truncate
            if (!in.empty())
                in.resize(rng() % in.size());
            break;
        default: // overwrite four bytes with a random word
            if (in.size() >= 4) {
                const uint32_t v = static_cast<uint32_t>(rng());
                std::memcpy(&in[rng() % (in.size() - 3)], &v, 4);
            }
            break;
        }
    }
}
// g++ links AddressSanitizer and UBSan as two runtimes, each dying through its
// own copy of the callback, so both are told.
void SaveInputOnDeath()
{
    using SetDeathCallback = void (*)(void (*)(void));
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(SaveCurrentInput);
    if (void* ubsan = dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        if (auto set = reinterpret_cast<SetDeathCallback>(dlsym(ubsan, "__sanitizer_set_death_callback")))
            set(SaveCurrentInput);
        dlclose(ubsan);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    double seconds = 5;
    uint32_t seed = std::random_device{}();
    std::vector<Input> corpus;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--seed=", 7) == 0)
            seed = static_cast<uint32_t>(std::strtoul(argv[i] + 7, nullptr, 10));
        else if (std::strncmp(argv[i], "--artifacts=", 12) == 0)
            g_artifacts = argv[i] + 12;
        else
            LoadCorpus(argv[i], corpus);
    }
    SaveInputOnDeath();
    std::printf("fuzz driver: %zu corpus entries, seed %u, %.1f s\n", corpus.size(), seed, seconds);
    std::fflush(stdout);
    for (const Input& in : corpus)
        RunOne(in);

    std::mt19937 rng(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0;
    Input in;
    while (std::chrono::steady_clock::now() < end) {
        for (int batch = 0; batch < 64; ++batch, ++runs) {
            if (!corpus.empty() && rng() % 4 != 0) {
                in = corpus[rng() % corpus.size()];
                Mutate(in, rng);
            } else {
                in.resize(rng() % 4096);
                for (auto& b : in)
                    b = static_cast<uint8_t>(rng());
            }
            RunOne(in);
        }
    }
    std::printf("fuzz driver: %llu runs, no failure\n", static_cast<unsigned long long>(runs));
    return 0;
}
