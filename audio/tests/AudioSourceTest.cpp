#include "AudioSource.h"
#include "AudioSourceGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "AudioProcesser.h"

namespace {
WAVEFORMATEX Output(uint32_t rate)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    f.nAvgBytesPerSec = rate * 2;
    return f;
}

// A packet of a pass-through row (0: 16 kHz, 1: 8 kHz) whose samples are all 'value'.
std::vector<uint8_t> PcmPacket(uint8_t head, int16_t value, size_t samples = 320)
{
    std::vector<uint8_t> p(1 + samples * 2);
    p[0] = head;
    for (size_t i = 0; i < samples; ++i)
        std::memcpy(&p[1 + 2 * i], &value, 2);
    return p;
}

std::vector<int16_t> ReadSamples(AudioSource& s, size_t samples)
{
    std::vector<int16_t> v(samples);
    EXPECT_EQ(s.Read(reinterpret_cast<uint8_t*>(v.data()), static_cast<uint32_t>(samples * 2)), samples * 2);
    return v;
}

struct Source
{
    explicit Source(uint32_t rate = 16000) : source(Output(rate), nullptr, clock) {}
    int Write(uint32_t seq, const std::vector<uint8_t>& p)
    {
        return source.Write(seq, p.data(), (uint32_t)p.size());
    }
    ManualClock clock{1000};
    AudioSource source;
};
} // namespace

// Row 0 is a stream like any other; its first packet only sets the stream up,
// and playing starts with the third queued payload (5 % of 60).
TEST(AudioSourceTest, SecondPacketPlaysOnceThreeAreQueued)
{
    Source s;
    EXPECT_EQ(s.Write(1, PcmPacket(0x00, 1000)), 0);
    EXPECT_EQ(s.Write(2, PcmPacket(0x00, 2000)), 1);
    EXPECT_EQ(s.Write(3, PcmPacket(0x00, 3000)), 1);
    EXPECT_EQ(ReadSamples(s.source, 320), std::vector<int16_t>(320, 0));
    EXPECT_FALSE(s.source.IsPlaying());
    EXPECT_EQ(s.Write(4, PcmPacket(0x00, 4000)), 1);
    EXPECT_TRUE(s.source.IsPlaying());
    for (int16_t expected : {2000, 3000, 4000})
        EXPECT_EQ(ReadSamples(s.source, 320), std::vector<int16_t>(320, expected));
    // Underrun: silence, and filling again.
    EXPECT_EQ(ReadSamples(s.source, 320), std::vector<int16_t>(320, 0));
    EXPECT_FALSE(s.source.IsPlaying());
}

TEST(AudioSourceTest, ReorderedPacketsPlayInOrderAndRaiseTheThreshold)
{
    Source s;
    for (uint32_t seq : {1u, 2u, 4u, 3u, 5u})
        s.Write(seq, PcmPacket(0x00, static_cast<int16_t>(seq * 100)));
    for (int16_t expected : {200, 300, 400, 500})
        EXPECT_EQ(ReadSamples(s.source, 320)[0], expected);

    // A packet 4 below the last received: threshold 4 x 2.5 at the next update.
    for (uint32_t seq = 6; seq <= 10; ++seq)
        s.Write(seq, PcmPacket(0x00, 1));
    s.Write(6, PcmPacket(0x00, 1)); // 4 below the last received (already queued: not played twice)
    EXPECT_EQ(s.source.Threshold(), 5);
    s.clock.Advance(5000);
    s.Write(11, PcmPacket(0x00, 1));
    EXPECT_EQ(s.source.Threshold(), 10);

    // Late packets are not losses: the last sequence stays at the newest.
    FEC_NET_STATE state{};
    EXPECT_EQ(s.source.GetNetState(&state, nullptr, 0), 1);
    EXPECT_EQ(state.lastSequence, 11u);
    EXPECT_EQ(state.lossPercent, 0);
    EXPECT_EQ(state.maxLoss, 1); // the gap at 4 before 3 came in
}

// A sender that starts counting again far below is not one huge reorder: its
// packets are neither late nor lost, and the threshold stays.
TEST(AudioSourceTest, SenderRestartIsNotAReorder)
{
    Source s;
    for (uint32_t seq = 5000; seq <= 5010; ++seq)
        s.Write(seq, PcmPacket(0x00, 1));
    for (uint32_t seq = 1; seq <= 10; ++seq)
        s.Write(seq, PcmPacket(0x00, 1));
    s.clock.Advance(5000);
    s.Write(11, PcmPacket(0x00, 1));
    EXPECT_EQ(s.source.Threshold(), 5);
    FEC_NET_STATE state{};
    ASSERT_EQ(s.source.GetNetState(&state, nullptr, 0), 1);
    EXPECT_EQ(state.lastSequence, 11u);
    EXPECT_EQ(state.lossPercent, 0);
}

TEST(AudioSourceTest, NetStateCountsLossAndWritesWithinTheTextBuffer)
{
    Source s;
    FEC_NET_STATE state{};
    std::memset(&state, 0, sizeof state);
    char text[8];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(s.source.GetNetState(&state, text, sizeof text), 0);
    EXPECT_EQ(state.lossPercent, 0);
    EXPECT_EQ(text[0], 'x');

    // 1 starts the stream; of 2..101 every fifth is lost: 80 received, 20 lost.
    for (uint32_t seq = 1; seq <= 101; ++seq)
        if (seq == 1 || seq % 5 != 0)
            s.Write(seq, PcmPacket(0x00, 1));
    char longText[256];
    EXPECT_EQ(s.source.GetNetState(&state, text, sizeof text), 1);
    EXPECT_EQ(text[7], '\0');
    EXPECT_EQ(s.source.GetNetState(&state, longText, sizeof longText), 1);
    EXPECT_EQ(state.lossPercent, 20);
    EXPECT_EQ(state.maxLoss, 1);
    EXPECT_EQ(state.lastSequence, 101u);
    // Nothing was read: the full queue shed a quarter at the 61st and the 76th payload.
    EXPECT_EQ(state.queued, 50u) << longText;
}

TEST(AudioSourceTest, VolumeScalesTruncatingAndSaturates)
{
    struct Case
    {
        int volume;
        int16_t in;
        int16_t out;
    };
    for (Case c : {Case{40, -3, -1}, Case{40, 1001, 500}, Case{80, -32768, -32768}, Case{160, 20000, 32767},
                   Case{160, -20000, -32768}, Case{0, 1234, 0}}) {
        Source s;
        s.source.SetVolume(c.volume);
        for (uint32_t seq = 1; seq <= 4; ++seq)
            s.Write(seq, PcmPacket(0x00, c.in));
        EXPECT_EQ(ReadSamples(s.source, 320)[5], c.out) << c.volume << " " << c.in;
    }
}

TEST(AudioSourceTest, EmptyAndBrokenPacketsAreDropped)
{
    Source s;
    std::unique_ptr<uint8_t[]> nothing(new uint8_t[0]);
    EXPECT_EQ(s.source.Write(1, nothing.get(), 0), 0);
    EXPECT_EQ(s.source.Write(1, nullptr, 5), 0);
    // A head byte naming no codec row leaves the source silent.
    for (uint32_t seq = 1; seq <= 5; ++seq)
        EXPECT_EQ(s.Write(seq, PcmPacket(0x1F, 100)), 0);
    EXPECT_EQ(ReadSamples(s.source, 320), std::vector<int16_t>(320, 0));
    // A FEC stream's payload shorter than one FEC packet.
    const std::vector<uint8_t> shortFec = {0x26, 1, 2, 3};
    s.Write(10, shortFec);
    EXPECT_EQ(s.Write(11, shortFec), -1);
}

TEST(AudioSourceTest, NewHeadByteStartsANewStream)
{
    Source s;
    for (uint32_t seq = 1; seq <= 5; ++seq)
        s.Write(seq, PcmPacket(0x00, 7));
    // Row 1 (8 kHz) into the 16 kHz output: converted, and the queue starts over.
    for (uint32_t seq = 100; seq <= 104; ++seq)
        s.Write(seq, PcmPacket(0x01, 8000, 160));
    FEC_NET_STATE state{};
    s.source.GetNetState(&state, nullptr, 0);
    EXPECT_EQ(state.queued, 4u);
    EXPECT_EQ(state.lastSequence, 104u);
    std::vector<int16_t> out;
    for (int i = 0; i < 4; ++i) {
        auto block = ReadSamples(s.source, 320);
        out.insert(out.end(), block.begin(), block.end());
    }
    // After the filter's delay the constant comes through at its level.
    for (size_t i = 200; i < 1000; ++i)
        ASSERT_NEAR(out[i], 8000, 80) << i;
}

// A queue that stays deep for more than five drift checks in a row (30 s, once
// the ten seconds of statistics all show it) is trimmed to five payloads; the
// delay does not come back by itself.
TEST(AudioSourceTest, LastingDelayIsTrimmed)
{
    Source s;
    uint32_t seq = 1;
    for (; seq <= 21; ++seq)
        s.Write(seq, PcmPacket(0x00, 1));
    FEC_NET_STATE state{};
    uint32_t deepest = 0;
    for (int tick = 0; tick < 2500; ++tick) {
        s.clock.Advance(20);
        s.Write(seq++, PcmPacket(0x00, 1));
        ReadSamples(s.source, 320);
        // Now and then the network stalls one packet and catches up.
        if (tick % 50 == 0)
            ReadSamples(s.source, 320);
        if (tick % 50 == 1)
            s.Write(seq++, PcmPacket(0x00, 1));
        s.source.GetNetState(&state, nullptr, 0);
        deepest = std::max(deepest, state.queued);
        if (tick == 1400) {
            EXPECT_GE(state.queued, 19u) << "trimmed too early";
        }
    }
    EXPECT_GE(deepest, 19u);
    EXPECT_LE(state.queued, 6u);
}

namespace {
// An 8 kHz pass-through FEC stream whose frame i holds the value i + 1, so
// that what plays tells which frames came through.
struct FecStream
{
    explicit FecStream(int mode)
    {
        WAVEFORMATEX capture = Output(8000);
        processer = std::make_unique<AudioProcesser>(capture, nullptr);
        int codec = 1;
        processer->SetParam(AudioProcesser::kCodec, &codec);
        processer->SetParam(AudioProcesser::kFecMode, &mode);
    }
    std::vector<uint8_t> Next(int16_t value)
    {
        std::vector<int16_t> pcm(160, value);
        std::vector<uint8_t> out(4032);
        AUDIO_STREAM_HEAD head;
        head.pcm = reinterpret_cast<uint8_t*>(pcm.data());
        head.pcmBytes = 320;
        head.out = out.data();
        head.outCapacity = 4032;
        EXPECT_EQ(processer->Process(head), 1);
        out.resize(head.outLength);
        return out;
    }
    std::unique_ptr<AudioProcesser> processer;
};
} // namespace

// 20 % random loss: FEC rebuilds the lost frames, and what plays is every
// frame in order apart from the tail still waiting in the window.
TEST(AudioSourceTest, FecRepairsRandomLoss)
{
    FecStream sender(1);
    Source s(8000);
    std::mt19937 rng(2024);
    std::bernoulli_distribution lose(0.2);
    const int frames = 600;
    int lost = 0;
    std::vector<int> played;
    for (int i = 0; i < frames; ++i) {
        const auto packet = sender.Next(static_cast<int16_t>(i + 1));
        if (i > 0 && lose(rng))
            ++lost;
        else
            s.Write(static_cast<uint32_t>(i + 1), packet);
        const auto block = ReadSamples(s.source, 160);
        if (block[0] != 0)
            played.push_back(block[0] - 1);
    }
    for (int i = 0; i < 40; ++i) {
        const auto block = ReadSamples(s.source, 160);
        if (block[0] != 0)
            played.push_back(block[0] - 1);
    }
    EXPECT_GT(lost, frames / 8);
    ASSERT_FALSE(played.empty());
    // The first packet only set the stream up; FEC brings its frame back too.
    EXPECT_EQ(played.front(), 0);
    for (size_t i = 1; i < played.size(); ++i)
        ASSERT_EQ(played[i], played[i - 1] + 1) << i;
    EXPECT_GE(played.size(), static_cast<size_t>(frames - 2 * 6));
    FEC_NET_STATE state{};
    ASSERT_EQ(s.source.GetNetState(&state, nullptr, 0), 1);
    EXPECT_EQ(state.lossPercent, 0); // loss left after repair
    std::printf("lost on the network: %d of %d, played: %zu\n", lost, frames, played.size());
}

// Callers may read blocks far larger than 1472 bytes; with FEC the start
// condition (five blocks staged) then needs more than the default staging room.
TEST(AudioSourceTest, LargeReadsWithFecPlayEveryFrame)
{
    FecStream sender(2);
    Source s(8000);
    std::vector<int> played;
    for (int i = 0; i < 800; ++i) {
        s.Write(static_cast<uint32_t>(i + 1), sender.Next(static_cast<int16_t>(i + 1)));
        if (i % 10 == 9) {
            const auto block = ReadSamples(s.source, 1600); // 3200 bytes, ten frames
            for (size_t j = 0; j < block.size(); j += 160)
                if (block[j] != 0)
                    played.push_back(block[j]);
        }
    }
    ASSERT_GT(played.size(), 600u);
    for (size_t i = 1; i < played.size(); ++i)
        ASSERT_EQ(played[i], played[i - 1] + 1) << i;
}

TEST(AudioSourceGroupTest, RatesSourcesAndSilence)
{
    ManualClock clock;
    for (int rate : {8000, 16000, 22050}) {
        AudioSourceGroup g(nullptr, clock);
        EXPECT_TRUE(g.Init(rate));
        EXPECT_EQ(g.OutputFormat().nAvgBytesPerSec, static_cast<uint32_t>(2 * rate));
    }
    AudioSourceGroup g(nullptr, clock);
    EXPECT_FALSE(g.Init(44100));
    EXPECT_EQ(g.AddSource(1), 0); // not created
    ASSERT_TRUE(g.Init(16000));

    std::vector<uint8_t> buffer(1000, 0x55);
    EXPECT_EQ(g.ReadData(buffer.data(), 1000), 1000u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(1000, 0));

    EXPECT_EQ(g.AddSource(7), 1);
    EXPECT_EQ(g.AddSource(7), 0);
    EXPECT_EQ(g.SourceIsExist(7), 1);
    EXPECT_EQ(g.SourceIsExist(8), 0);
    EXPECT_EQ(g.GetSourceVolume(7), 80);
    EXPECT_EQ(g.GetSourceVolume(8), 0);
    const auto p = PcmPacket(0x00, 5);
    EXPECT_EQ(g.WriteSource(8, 1, p.data(), (uint32_t)p.size()), 0);
    EXPECT_EQ(g.WriteSource(7, 1, p.data(), (uint32_t)p.size()),
              1); // kept by the group, dropped by the source
    EXPECT_EQ(g.WriteSource(7, 2, p.data(), 0), 1);
    EXPECT_EQ(g.GetSourceEnergy(7), 0);
    EXPECT_EQ(g.GetEnergy(), 0);
    EXPECT_EQ(g.RemoveSource(7), 1);
    EXPECT_EQ(g.RemoveSource(7), 0);
    g.Stop();
    EXPECT_EQ(g.AddSource(1), 0);
}

TEST(AudioSourceGroupTest, MixSaturatesAcrossSources)
{
    ManualClock clock;
    AudioSourceGroup g(nullptr, clock);
    ASSERT_TRUE(g.Init(16000));
    g.AddSource(1);
    g.AddSource(2);
    g.AddSource(3); // never writes: takes part as silence
    for (uint32_t seq = 1; seq <= 4; ++seq) {
        const auto a = PcmPacket(0x00, 30000);
        const auto b = PcmPacket(0x00, static_cast<int16_t>(seq == 4 ? -100 : 10000));
        g.WriteSource(1, seq, a.data(), (uint32_t)a.size());
        g.WriteSource(2, seq, b.data(), (uint32_t)b.size());
    }
    std::vector<int16_t> out(320);
    for (int16_t expected : {32767, 32767, 29900}) {
        ASSERT_EQ(g.ReadData(reinterpret_cast<uint8_t*>(out.data()), 640), 640u);
        EXPECT_EQ(out[10], expected);
    }
}

namespace {
double Amplitude(const std::vector<int16_t>& x, double hz, double rate)
{
    const double w = 2 * M_PI * hz / rate;
    double re = 0, im = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        re += x[n] * std::cos(w * static_cast<double>(n));
        im -= x[n] * std::sin(w * static_cast<double>(n));
    }
    return 2 * std::sqrt(re * re + im * im) / static_cast<double>(x.size());
}

// A talker through the capture chain: a tone, one 20 ms packet per call.
struct Sender
{
    Sender(int codec, int fecMode, double hz, double amplitude)
        : processer(Output(16000), nullptr), hz(hz), amplitude(amplitude)
    {
        EXPECT_EQ(processer.SetParam(10, &codec), 1);
        EXPECT_EQ(processer.SetParam(7, &fecMode), 1);
    }

    // The next block's packet (empty when the call gave none).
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
        EXPECT_EQ(processer.Process(head), 1);
        out.resize(head.outLength);
        return out;
    }

    AudioProcesser processer;
    double hz;
    double amplitude;
    size_t phase = 0;
};
} // namespace

// Every group rate plays every codec rate: 8 and 16 kHz streams into 8000 and
// 22050 Hz groups come out as the tone that went in.
TEST(AudioSourceGroupTest, EveryGroupRatePlaysEveryCodecRate)
{
    for (int rate : {8000, 16000, 22050}) {
        for (int codec : {4, 6}) {
            Sender sender(codec, 0, 400, 8000);
            ManualClock clock;
            AudioSourceGroup group(nullptr, clock);
            ASSERT_TRUE(group.Init(rate));
            group.AddSource(1);
            const size_t blockSamples = static_cast<size_t>(rate) / 50;
            std::vector<int16_t> out, block(blockSamples);
            uint32_t seq = 0;
            for (int i = 0; i < 150; ++i) {
                const std::vector<uint8_t> packet = sender.Next();
                if (!packet.empty())
                    group.WriteSource(1, ++seq, packet.data(), static_cast<uint32_t>(packet.size()));
                group.ReadData(reinterpret_cast<uint8_t*>(block.data()),
                               static_cast<uint32_t>(blockSamples * 2));
                out.insert(out.end(), block.begin(), block.end());
            }
            const std::vector<int16_t> tail(out.end() - rate, out.end());
            EXPECT_NEAR(Amplitude(tail, 400, rate), 8000, 1600) << rate << " " << codec;
        }
    }
}

// Two senders, one with FEC, their packets shuffled and partly lost on the
// way, mixed by one group: both tones come out at their levels. The group's
// clock moves 20 ms a packet, as the network delivers them, not as fast or as
// slowly as the machine runs the loop (its reorder and drift adaptations are
// timed).
TEST(AudioSourceGroupTest, TwoSendersMixedThroughOneGroup)
{
    Sender a(7, 0, 500, 6000);  // G.722.1 32 kbit/s, no FEC
    Sender b(6, 1, 1250, 3000); // G.722.1 24 kbit/s, FEC 6 + 6
    ManualClock clock{1000};
    AudioSourceGroup group(nullptr, clock);
    ASSERT_TRUE(group.Init(16000));
    ASSERT_EQ(group.AddSource(11), 1);
    ASSERT_EQ(group.AddSource(22), 1);

    struct InFlight
    {
        uint32_t source;
        uint32_t sequence;
        std::vector<uint8_t> packet;
    };
    std::mt19937 rng(99);
    std::bernoulli_distribution loseA(0.03), loseB(0.15);
    std::vector<InFlight> flight;
    std::vector<int16_t> out;
    for (uint32_t tick = 1; tick <= 300; ++tick) {
        auto pa = a.Next();
        auto pb = b.Next();
        if (!loseA(rng) || tick == 1)
            flight.push_back({11, tick, pa});
        if (!loseB(rng) || tick == 1)
            flight.push_back({22, tick, pb});
        // The network reorders within a few packets.
        if (flight.size() >= 6) {
            std::shuffle(flight.begin(), flight.end(), rng);
            for (size_t i = 0; i < 2 && !flight.empty(); ++i) {
                InFlight& f = flight.back();
                EXPECT_EQ(group.WriteSource(f.source, f.sequence, f.packet.data(),
                                            static_cast<uint32_t>(f.packet.size())),
                          1);
                flight.pop_back();
            }
        }
        std::vector<int16_t> block(320);
        ASSERT_EQ(group.ReadData(reinterpret_cast<uint8_t*>(block.data()), 640), 640u);
        out.insert(out.end(), block.begin(), block.end());
        clock.Advance(20);
    }
    // The last two seconds, well after both sources started playing.
    const std::vector<int16_t> tail(out.end() - 32000, out.end());
    const double levelA = Amplitude(tail, 500, 16000);
    const double levelB = Amplitude(tail, 1250, 16000);
    EXPECT_NEAR(levelA, 6000, 6000 * 0.25);
    EXPECT_NEAR(levelB, 3000, 3000 * 0.25);
    EXPECT_LT(Amplitude(tail, 3000, 16000), 300);

    FEC_NET_STATE state{};
    char text[200];
    EXPECT_EQ(group.GetNetState(22, &state, text, sizeof text), 1);
    std::printf("%s\nA %.0f B %.0f\n", text, levelA, levelB);
}
