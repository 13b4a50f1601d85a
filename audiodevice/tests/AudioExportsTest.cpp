#include "AudioDevice.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "TempDir.h"
#include "WaitUntil.h"

namespace {

using namespace std::chrono_literals;

struct Sink
{
    std::mutex lock;
    std::vector<int16_t> got;
    std::atomic<int> calls{0};
    void* seenContext = nullptr;

    static long Capture(void* ctx, unsigned long, uint8_t* data, unsigned long bytes)
    {
        auto* self = static_cast<Sink*>(ctx);
        std::lock_guard l(self->lock);
        self->seenContext = ctx;
        const auto* s = reinterpret_cast<const int16_t*>(data);
        self->got.insert(self->got.end(), s, s + bytes / 2);
        ++self->calls;
        return static_cast<long>(bytes);
    }
    static long Play(void* ctx, unsigned long, uint8_t* data, unsigned long bytes)
    {
        auto* self = static_cast<Sink*>(ctx);
        auto* s = reinterpret_cast<int16_t*>(data);
        for (unsigned long i = 0; i < bytes / 2; ++i)
            s[i] = 4321;
        ++self->calls;
        return static_cast<long>(bytes);
    }
};

std::string Name(int (*get)(unsigned, char*, unsigned), int index)
{
    char buf[128];
    return get(static_cast<unsigned>(index), buf, sizeof buf) ? buf : "";
}

TEST(AudioExportsTest, VirtualDeviceRoundTripThroughTheCSurface)
{
    ASSERT_EQ(Audio_Init(1, 16000), 1);
    const int caps = Audio_GetCapDevicesCount();
    const int plays = Audio_GetPlayDevicesCount();
    ASSERT_GE(caps, 1);
    ASSERT_GE(plays, 1);
    EXPECT_EQ(Name(Audio_GetCapDeviceName, caps - 1), "Virtual Capture");
    EXPECT_EQ(Name(Audio_GetPlayDeviceName, plays - 1), "Virtual Playback");
    Audio_SetAEC(0);
    Audio_SetVolumeControl(0);

    std::vector<int16_t> voice(960);
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] = static_cast<int16_t>(i - 480);
    ASSERT_EQ(AudioVirtual_InjectCapture(voice.data(), static_cast<unsigned>(voice.size() * 2)), 1);
    Sink capture;
    ASSERT_NE(Audio_StartCapture(caps - 1, &capture, Sink::Capture), 0);
    ASSERT_TRUE(WaitUntil([&] { return capture.calls.load() >= 3; }));
    Audio_StopCapture();
    const int afterStop = capture.calls.load();
    {
        std::lock_guard l(capture.lock);
        EXPECT_EQ(capture.seenContext, &capture);
        ASSERT_GE(capture.got.size(), voice.size());
        EXPECT_TRUE(std::equal(voice.begin(), voice.end(), capture.got.begin()));
    }

    Sink play;
    ASSERT_NE(Audio_StartPlay(plays - 1, &play, Sink::Play), 0);
    std::vector<int16_t> played(320);
    ASSERT_TRUE(WaitUntil([&] { return AudioVirtual_ReadPlayback(played.data(), 640) == 640; }));
    EXPECT_EQ(played[0], 4321);
    EXPECT_EQ(played[319], 4321);
    Audio_StopPlay();

    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(capture.calls.load(), afterStop);
    Audio_Release();
    EXPECT_EQ(Audio_StartCapture(0, &capture, Sink::Capture), 0);
    EXPECT_EQ(Audio_GetCapDevicesCount(), 0);
}

TEST(AudioExportsTest, EnvironmentNamesTheFileThePlaybackIsWrittenTo)
{
    TempDir dir;
    const std::string path = dir / "played.wav";
    ::setenv(AUDIO_PLAYBACK_WAV_ENV, path.c_str(), 1);
    ASSERT_EQ(Audio_Init(1, 16000), 1);
    ::unsetenv(AUDIO_PLAYBACK_WAV_ENV);
    Sink play;
    ASSERT_NE(Audio_StartPlay(Audio_GetPlayDevicesCount() - 1, &play, Sink::Play), 0);
    ASSERT_TRUE(WaitUntil([&] { return play.calls.load() >= 3; }));
    Audio_StopPlay();
    AudioVirtual_SetPlaybackWav(nullptr);
    Audio_Release();

    // The canonical 44-byte head: rate at 24, data size at 40, then the samples.
    const std::string wav = ReadAll(path);
    ASSERT_GE(wav.size(), 44u + 3 * 320 * 2);
    const auto u8 = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(wav[i])); };
    const auto le32 = [&](size_t i) { return u8(i) | u8(i + 1) << 8 | u8(i + 2) << 16 | u8(i + 3) << 24; };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(24), 16000u);
    EXPECT_EQ(le32(40), wav.size() - 44);
    EXPECT_EQ(u8(44) | u8(45) << 8, 4321u);
}

TEST(AudioExportsTest, BadArgumentsAreRefused)
{
    EXPECT_EQ(Audio_Init(1, 0), 0);
    EXPECT_EQ(AudioVirtual_SetCaptureWav("/nonexistent/file.wav"), 0);
    EXPECT_EQ(AudioVirtual_SetCaptureWav(nullptr), 0);
    EXPECT_EQ(AudioVirtual_InjectCapture(nullptr, 2), 0);
    EXPECT_EQ(AudioVirtual_SetCaptureTone(440, 40000), 0);
    EXPECT_EQ(AudioVirtual_SetCaptureTone(440, 8000), 1);
    EXPECT_EQ(AudioVirtual_ReadPlayback(nullptr, 64), 0u);
    ASSERT_EQ(Audio_Init(1, 16000), 1);
    char name[8];
    EXPECT_EQ(Audio_GetCapDeviceName(1000, name, sizeof name), 0);
    EXPECT_EQ(Audio_StartPlay(1000, nullptr, Sink::Play), 0);
    Audio_Release();
}

} // namespace
