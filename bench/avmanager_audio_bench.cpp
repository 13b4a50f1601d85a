// Audio/video manager, audio side: CPU per 20 ms block of the capture path
// (process, encode, send to a loopback server) next to the processor called
// directly; of the playback path (one packet per source written, then the mix
// read) with 1 and 8 sources next to the source group called directly; and the
// CPU share of a connected channel with nothing to do.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "AudioManager.h"
#include "KVAudio.h"

namespace {
constexpr int kRate = 16000;
constexpr unsigned kBlockBytes = 640;
constexpr int kG7221Codec = 7;

class BenchManager final : public CAudioManager
{
public:
    using CAudioManager::CaptureEntry;
};

std::vector<int16_t> ToneBlock(size_t index)
{
    std::vector<int16_t> pcm(kBlockBytes / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * double(index * pcm.size() + i) / kRate));
    return pcm;
}

// A loopback socket standing for the server; what arrives is left to the kernel to drop.
struct Sink
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    Sink()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Sink() { ::close(fd); }
};

WAVEFORMATEX Pcm16k()
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = kRate;
    f.nAvgBytesPerSec = kRate * 2;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    return f;
}

// Encoded packets of a tone, to feed the sources.
std::vector<std::vector<uint8_t>> Packets(size_t count)
{
    void* processor = KVAudio_Processer_Create(Pcm16k());
    int codec = kG7221Codec;
    KVAudio_Processer_SetParam(processor, 10, &codec);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t i = 0; packets.size() < count; ++i) {
        auto pcm = ToneBlock(i);
        std::vector<uint8_t> out(4032);
        AUDIO_STREAM_HEAD head;
        head.pcm = reinterpret_cast<uint8_t*>(pcm.data());
        head.pcmBytes = head.bytesPerFrame = kBlockBytes;
        head.out = out.data();
        head.outCapacity = 4032;
        if (KVAudio_Processer_Process(processor, head) && head.outLength) {
            out.resize(head.outLength);
            packets.push_back(out);
        }
    }
    KVAudio_Processer_Destroy(processor);
    return packets;
}

void BM_CapturePath(benchmark::State& state)
{
    Sink sink;
    BenchManager manager;
    manager.Init(1, kRate);
    manager.Processer_SetParam(10, kG7221Codec);
    manager.Connect(1, 7, "127.0.0.1", sink.port);
    manager.SetSendAudio(1);
    std::vector<std::vector<int16_t>> blocks;
    for (size_t i = 0; i < 50; ++i)
        blocks.push_back(ToneBlock(i));
    std::vector<int16_t> work(kBlockBytes / 2);
    size_t i = 0;
    for (auto _ : state) {
        // The processor works in place, as on the device's buffer.
        work = blocks[i++ % blocks.size()];
        BenchManager::CaptureEntry(static_cast<CAudioEngine*>(&manager), 0, reinterpret_cast<uint8_t*>(work.data()),
                                   kBlockBytes);
    }
    manager.Disconnect();
    manager.Release();
}
BENCHMARK(BM_CapturePath);

void BM_ProcesserDirect(benchmark::State& state)
{
    void* processor = KVAudio_Processer_Create(Pcm16k());
    int codec = kG7221Codec;
    KVAudio_Processer_SetParam(processor, 10, &codec);
    std::vector<std::vector<int16_t>> blocks;
    for (size_t i = 0; i < 50; ++i)
        blocks.push_back(ToneBlock(i));
    std::vector<int16_t> work(kBlockBytes / 2);
    std::vector<uint8_t> out(4032);
    size_t i = 0;
    for (auto _ : state) {
        work = blocks[i++ % blocks.size()];
        AUDIO_STREAM_HEAD head;
        head.pcm = reinterpret_cast<uint8_t*>(work.data());
        head.pcmBytes = head.bytesPerFrame = kBlockBytes;
        head.out = out.data();
        head.outCapacity = 4032;
        benchmark::DoNotOptimize(KVAudio_Processer_Process(processor, head));
    }
    KVAudio_Processer_Destroy(processor);
}
BENCHMARK(BM_ProcesserDirect);

void BM_PlaybackPath(benchmark::State& state)
{
    const int sources = static_cast<int>(state.range(0));
    const auto packets = Packets(50);
    BenchManager manager;
    manager.Init(1, kRate);
    for (int s = 1; s <= sources; ++s)
        manager.AddSource(static_cast<uint32_t>(s));
    std::vector<uint8_t> packet, mix(kBlockBytes);
    uint32_t sequence = 0;
    for (auto _ : state) {
        ++sequence;
        for (int s = 1; s <= sources; ++s) {
            packet = packets[sequence % packets.size()];
            manager.CAudioEngine::WriteSource(static_cast<uint32_t>(s), sequence, packet.data(),
                                              static_cast<unsigned>(packet.size()));
        }
        benchmark::DoNotOptimize(manager.ReadData(mix.data(), kBlockBytes));
    }
    manager.Release();
}
BENCHMARK(BM_PlaybackPath)->Arg(1)->Arg(8);

void BM_SourceGroupDirect(benchmark::State& state)
{
    const int sources = static_cast<int>(state.range(0));
    const auto packets = Packets(50);
    void* group = KVAudio_SourceGroup_Create(kRate);
    KVAudio_SourceGroup_EnableCalEnergy(group, 1);
    for (int s = 1; s <= sources; ++s)
        KVAudio_SourceGroup_AddSource(group, static_cast<uint32_t>(s));
    std::vector<uint8_t> packet, mix(kBlockBytes);
    uint32_t sequence = 0;
    for (auto _ : state) {
        ++sequence;
        for (int s = 1; s <= sources; ++s) {
            packet = packets[sequence % packets.size()];
            KVAudio_SourceGroup_WriteSource(group, static_cast<uint32_t>(s), sequence, packet.data(),
                                            static_cast<unsigned>(packet.size()));
        }
        benchmark::DoNotOptimize(KVAudio_SourceGroup_ReadData(group, mix.data(), kBlockBytes));
    }
    KVAudio_SourceGroup_Destroy(group);
}
BENCHMARK(BM_SourceGroupDirect)->Arg(1)->Arg(8);

// Process CPU time over one second of wall time with the channel connected
// and idle: the thread should sleep until its next tick.
void BM_IdleChannel(benchmark::State& state)
{
    Sink sink;
    BenchManager manager;
    manager.Init(1, kRate);
    manager.Connect(1, 7, "127.0.0.1", sink.port);
    double cpuShare = 0;
    for (auto _ : state) {
        timespec a, b;
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
        cpuShare = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
    }
    state.counters["cpu_percent"] = cpuShare * 100;
    manager.Disconnect();
    manager.Release();
}
BENCHMARK(BM_IdleChannel)->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
