#include "AudioEngine.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "AvTestSupport.h"
#include "CodecTable.h"
#include "KVAudio.h"
#include "WaitUntil.h"

namespace {
using namespace std::chrono_literals;

// An engine that keeps the sequence and size of every frame it would send.
class RecordingEngine final : public CAudioEngine
{
public:
    using CAudioEngine::CAudioEngine;
    using CAudioEngine::CaptureEntry;
    using CAudioEngine::GetNetState;

    std::vector<uint32_t> Sequences()
    {
        std::lock_guard guard(m_framesLock);
        return m_sequences;
    }

protected:
    int OnEncodedFrame(uint8_t* frame, unsigned length) override
    {
        std::lock_guard guard(m_framesLock);
        m_sequences.push_back(GetSequence());
        frame[-1] = 0xAB; // the head room is the caller's
        return static_cast<int>(length);
    }

private:
    std::mutex m_framesLock;
    std::vector<uint32_t> m_sequences;
};

struct Played
{
    std::vector<int16_t> pcm;
    // Reads the virtual playback until `samples` are there.
    bool Collect(size_t samples)
    {
        return WaitUntil([&] {
            int16_t block[320];
            const unsigned got = AudioVirtual_ReadPlayback(block, sizeof block);
            pcm.insert(pcm.end(), block, block + got / 2);
            return pcm.size() >= samples;
        });
    }
};

TEST(AudioEngine, PlayLocalHearsTheOwnVoiceAsSourceZeroWithTheSequenceSent)
{
    ASSERT_EQ(AudioVirtual_SetCaptureTone(440, 8000), 1);
    RecordingEngine engine;
    ASSERT_EQ(engine.Init(1, 16000), 1);
    ASSERT_EQ(engine.Processer_SetParam(10, kG7221Codec), 1);
    engine.SetPlayLocal(1);
    EXPECT_EQ(engine.SourceIsExist(0), 1);
    ASSERT_NE(engine.StartPlay(VirtualPlayback()), 0);
    ASSERT_NE(engine.StartCapture(VirtualCapture()), 0);

    Played played;
    ASSERT_TRUE(played.Collect(16000 * 2));
    engine.StopCapture();
    const auto sequences = engine.Sequences();
    ASSERT_GE(sequences.size(), 10u);
    for (size_t i = 0; i < sequences.size(); ++i)
        ASSERT_EQ(sequences[i], i + 1) << "the first frame carries 1, each next one more";
    FEC_NET_STATE state;
    ASSERT_TRUE(engine.GetNetState(0, state));
    EXPECT_EQ(state.lastSequence, sequences.back()) << "source 0 got the frames with their sent numbers";

    // Past the first second the mix is the captured tone.
    const std::span<const int16_t> late(played.pcm.data() + 16000, 16000);
    EXPECT_GT(ToneSnrDb(late, 440, 16000), 10);
    EXPECT_GT(TonePower(late, 440, 16000), 100 * TonePower(late, 660, 16000));
    engine.Release();
}

TEST(AudioEngine, ABlockTooShortForAFrameMakesNoPacketAndKeepsTheSequence)
{
    RecordingEngine engine;
    ASSERT_EQ(engine.Init(1, 16000), 1);
    ASSERT_EQ(engine.Processer_SetParam(10, kG7221Codec), 1);
    int calls = 0;
    engine.SetCapCallback(&calls, [](void* ctx, uintptr_t, uint8_t*, unsigned long) -> long {
        ++*static_cast<int*>(ctx);
        return 0;
    });
    std::vector<int16_t> pcm(320, 1000);
    auto* bytes = reinterpret_cast<uint8_t*>(pcm.data());
    EXPECT_EQ(RecordingEngine::CaptureEntry(&engine, 0, bytes, 100), 100);
    EXPECT_EQ(engine.GetSequence(), 0u);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(engine.Sequences().empty());
    EXPECT_EQ(RecordingEngine::CaptureEntry(&engine, 0, bytes, 0), 0) << "an empty block";
    EXPECT_EQ(RecordingEngine::CaptureEntry(nullptr, 0, bytes, 640), 0) << "no engine";
    // The rest of the frame completes it.
    for (int i = 0; i < 4 && engine.GetSequence() == 0; ++i)
        RecordingEngine::CaptureEntry(&engine, 0, bytes, 640);
    EXPECT_EQ(engine.GetSequence(), 1u);
    EXPECT_EQ(calls, 1);
    engine.Release();
}

TEST(AudioEngine, InitAgainKeepsTheSourcesAndSwapsTheProcessorWhileCaptureRuns)
{
    KeptLines lines;
    Logger log(Logger::kDebugger, 0);
    RecordingEngine engine(&log);
    ASSERT_EQ(engine.Init(1, 16000), 1);
    ASSERT_EQ(engine.Processer_SetParam(10, kG7221Codec), 1);
    ASSERT_EQ(engine.AddSource(7), 1);
    EXPECT_EQ(engine.AddSource(7), 0) << "the group refuses a second one";
    ASSERT_EQ(engine.Processer_SetParam(7, 3), 1);
    ASSERT_NE(engine.StartCapture(VirtualCapture()), 0);
    ASSERT_TRUE(WaitUntil([&] { return engine.GetSequence() >= 3; }));

    ASSERT_EQ(engine.Init(1, 16000), 1);
    int fec = -1;
    ASSERT_EQ(engine.Processer_GetParam(7, fec), 1);
    EXPECT_EQ(fec, 0) << "a new processor with its own settings";
    EXPECT_EQ(engine.SourceIsExist(7), 1) << "the group and its sources stay";
    ASSERT_EQ(engine.Processer_SetParam(10, kG7221Codec), 1);
    const uint32_t before = engine.GetSequence();
    ASSERT_TRUE(WaitUntil([&] { return engine.GetSequence() >= before + 3; })) << "capture goes on";

    EXPECT_EQ(engine.Init(1, 44100), 0);
    EXPECT_EQ(lines.Count("CAudioEngine::Init unsupported sample rate 44100\r\n"), 1u);
    EXPECT_EQ(engine.SourceIsExist(7), 1);
    WAVEFORMATEX format;
    engine.GetPlayFormat(format);
    EXPECT_EQ(format.nSamplesPerSec, 16000u) << "a refused rate changes nothing";
    EXPECT_EQ(format.nAvgBytesPerSec, 32000u);
    engine.Release();
}

// Release while both device threads run: they stop before the group goes.
TEST(AudioEngine, ReleaseWhileCaptureAndPlaybackRun)
{
    RecordingEngine engine;
    ASSERT_EQ(engine.Init(1, 8000), 1);
    ASSERT_EQ(engine.Processer_SetParam(10, kG7221Codec), 1);
    engine.SetPlayLocal(1);
    ASSERT_EQ(engine.AddSource(5), 1);
    std::atomic<int> played{0};
    engine.SetPlayCallback(&played, [](void* ctx, uintptr_t, uint8_t*, unsigned long) -> long {
        ++*static_cast<std::atomic<int>*>(ctx);
        return 0;
    });
    ASSERT_NE(engine.StartPlay(VirtualPlayback()), 0);
    ASSERT_NE(engine.StartCapture(VirtualCapture()), 0);
    ASSERT_TRUE(WaitUntil([&] { return played.load() >= 3; }));
    engine.Release();
    const int after = played.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(played.load(), after);
    EXPECT_EQ(engine.SourceIsExist(5), 0);
}
} // namespace
