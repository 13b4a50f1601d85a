#include "KVAudio.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ModulePath.h"

namespace {
WAVEFORMATEX Pcm(uint32_t rate, uint16_t channels = 1)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<uint16_t>(2 * channels);
    f.wBitsPerSample = 16;
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}
} // namespace

TEST(KVAudioTest, NullHandlesAreSafe)
{
    void* none = nullptr;
    int value = 3;
    AUDIO_STREAM_HEAD head;
    unsigned char buffer[64] = {1};
    FEC_NET_STATE state{};
    EXPECT_EQ(KVAudio_Processer_SetParam(none, 10, &value), 0);
    EXPECT_EQ(KVAudio_Processer_GetParam(none, 10, &value), 0);
    EXPECT_EQ(KVAudio_Processer_Process(none, head), 0);
    KVAudio_Processer_Destroy(none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(KVAudio_SourceGroup_AddSource(none, 1), 0);
    EXPECT_EQ(KVAudio_SourceGroup_RemoveSource(none, 1), 0);
    EXPECT_EQ(KVAudio_SourceGroup_SourceIsExist(none, 1), 0);
    EXPECT_EQ(KVAudio_SourceGroup_WriteSource(none, 1, 1, buffer, sizeof buffer), 0);
    EXPECT_EQ(KVAudio_SourceGroup_ReadData(none, buffer, sizeof buffer), 0u);
    KVAudio_SourceGroup_SetSourceVolume(none, 1, 40);
    EXPECT_EQ(KVAudio_SourceGroup_GetSourceVolume(none, 1), 0);
    KVAudio_SourceGroup_EnableSourceCalEnergy(none, 1, 1);
    EXPECT_EQ(KVAudio_SourceGroup_GetSourceEnergy(none, 1), 0);
    KVAudio_SourceGroup_EnableCalEnergy(none, 1);
    EXPECT_EQ(KVAudio_SourceGroup_GetEnergy(none), 0);
    KVAudio_SourceGroup_EnableLocal(none, 1);
    EXPECT_EQ(KVAudio_SourceGroup_GetNetState(none, 1, &state, nullptr, 0), 0);
    KVAudio_SourceGroup_Destroy(none);
    EXPECT_EQ(none, nullptr);
}

TEST(KVAudioTest, TableQueriesAndRefusedCreations)
{
    EXPECT_EQ(KVAudio_GetEncodeFormatCount(1), 3);
    EXPECT_EQ(KVAudio_GetEncodeFormatCount(0), 12);
    unsigned char id = 99;
    char name[64];
    EXPECT_EQ(KVAudio_GetEncodeFormatName(3, id, name, sizeof name, 1), 0u);
    EXPECT_EQ(KVAudio_GetEncodeFormatName(2, id, name, sizeof name, 1), std::strlen("AMR-WB, 6.60 kbps"));
    EXPECT_EQ(id, 8);
    EXPECT_EQ(KVAudio_GetEncodeBlockSize(8), 640u);
    EXPECT_EQ(KVAudio_GetEncodeBlockSize(200), 640u);
    EXPECT_EQ(KVAudio_GetEncodeBlockSize(4), 480u);
    WAVEFORMATEX f;
    EXPECT_EQ(KVAudio_GetEncodeFormatIn(4, f), 1);
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(KVAudio_GetEncodeFormatIn(12, f), 0);

    EXPECT_EQ(KVAudio_SourceGroup_Create(44100), nullptr);
    EXPECT_EQ(KVAudio_Processer_Create(Pcm(16000, 2)), nullptr);
    EXPECT_EQ(KVAudio_Processer_Create(Pcm(0)), nullptr);

    void* group = KVAudio_SourceGroup_Create(22050);
    ASSERT_NE(group, nullptr);
    KVAudio_SourceGroup_Destroy(group);
    EXPECT_EQ(group, nullptr);
}

namespace {
struct Sender
{
    Sender(int codec, int fecMode, double hz, double amplitude) : hz(hz), amplitude(amplitude)
    {
        handle = KVAudio_Processer_Create(Pcm(16000));
        EXPECT_EQ(KVAudio_Processer_SetParam(handle, 10, &codec), 1);
        EXPECT_EQ(KVAudio_Processer_SetParam(handle, 7, &fecMode), 1);
    }
    ~Sender() { KVAudio_Processer_Destroy(handle); }

    // The next 20 ms block's packet (empty when the call gave none).
    std::vector<uint8_t> Next()
    {
        std::vector<int16_t> pcm(320);
        for (auto& s : pcm)
            s = static_cast<int16_t>(amplitude *
                                     std::sin(2 * M_PI * hz * static_cast<double>(phase++) / 16000));
        std::vector<uint8_t> out(4032);
        AUDIO_STREAM_HEAD head;
        head.pcm = reinterpret_cast<uint8_t*>(pcm.data());
        head.pcmBytes = 640;
        head.out = out.data();
        head.outCapacity = 4032;
        EXPECT_EQ(KVAudio_Processer_Process(handle, head), 1);
        out.resize(head.outLength);
        return out;
    }

    void* handle;
    double hz;
    double amplitude;
    size_t phase = 0;
};

// Amplitude of the hz component of x (Goertzel).
double Amplitude(const std::vector<int16_t>& x, double hz, double rate)
{
    const double w = 2 * M_PI * hz / rate;
    double re = 0, im = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        re += x[n] * std::cos(w * n);
        im -= x[n] * std::sin(w * n);
    }
    return 2 * std::sqrt(re * re + im * im) / static_cast<double>(x.size());
}
} // namespace

// Through the exports, one talker's packets in order come out of a group at
// its level. (Loss and reordering are the group's own tests, on a clock of
// their own: the timed adaptations here would run on the machine's.)
TEST(KVAudioTest, ASenderIsHeardThroughAGroup)
{
    Sender a(7, 0, 500, 6000); // G.722.1 32 kbit/s, no FEC
    void* group = KVAudio_SourceGroup_Create(16000);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(KVAudio_SourceGroup_AddSource(group, 11), 1);
    std::vector<int16_t> out;
    for (uint32_t tick = 1; tick <= 100; ++tick) {
        auto packet = a.Next();
        EXPECT_EQ(KVAudio_SourceGroup_WriteSource(group, 11, tick, packet.data(),
                                                  static_cast<unsigned>(packet.size())),
                  1);
        std::vector<int16_t> block(320);
        ASSERT_EQ(KVAudio_SourceGroup_ReadData(group, reinterpret_cast<unsigned char*>(block.data()), 640),
                  640u);
        out.insert(out.end(), block.begin(), block.end());
    }
    const std::vector<int16_t> tail(out.end() - 16000, out.end());
    EXPECT_NEAR(Amplitude(tail, 500, 16000), 6000, 6000 * 0.25);
    KVAudio_SourceGroup_Destroy(group);
    EXPECT_EQ(group, nullptr);
}

// Loaded from a folder of its own, the library writes its log there, not in
// the current folder.
TEST(KVAudioTest, LogLandsInTheLibraryFolder)
{
    const std::filesystem::path original =
        ModuleFolder(reinterpret_cast<const void*>(&KVAudio_GetEncodeBlockSize));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sonwick-log-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "log");
    std::filesystem::copy_file(original / "libsonwick.so", dir / "libsonwick-copy.so");
    void* lib = ::dlopen((dir / "libsonwick-copy.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    ::dlclose(lib);
    std::ifstream in(dir / "log" / "Sonwick.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<DllMain>,Loaded KVSonwick.dll\n"), std::string::npos) << text.str();
    std::filesystem::remove_all(dir);
}
