#include "AlsaMixerBackend.h"
#include "AlsaTestSupport.h"
#include "HDMixer.h"
#include "InputLineVolume.h"
#include "InputSourceVolume.h"
#include "InputVolume.h"
#include "MasterOutputVolume.h"

#include <gtest/gtest.h>

namespace {

class AlsaCard : public ::testing::Test
{
protected:
    void SetUp() override { MixerTestApp(); }
    MixerContext Context() { return AlsaMixerContext(&captured.log); }
    CapturedLog captured;
};

TEST_F(AlsaCard, MachineWithoutSoundCardGetsUnavailableObjectsAndNoLog)
{
    if (MachineHasSoundCard())
        GTEST_SKIP() << "/proc/asound/cards lists a sound card: this checks a machine without one";
    CMasterOutputVolume master(Context(), 0);
    CInputVolume input(Context());
    CInputSourceVolume source(Context(), 0, 0);
    CInputLineVolume line(Context(), 0);
    CHDMixer hd(Context());
    EXPECT_FALSE(master.IsAvailable());
    EXPECT_FALSE(input.IsAvailable());
    EXPECT_FALSE(source.IsAvailable());
    EXPECT_FALSE(line.SelectRecordSource("Microphone"));
    EXPECT_FALSE(hd.Open());
    EXPECT_FALSE(EnumerateInputSources(
        Context(), [](unsigned, const MixerLine&, void*) { return true; }, 0, nullptr));
    EXPECT_TRUE(captured.lines.empty()) << captured.lines.front();
}

TEST_F(AlsaCard, ListsChangesAndRestoresTheSpeakersAndHearsAmixer)
{
    if (!MachineHasSoundCard())
        GTEST_SKIP() << "no sound card in /proc/asound/cards: the virtual mixer tests cover ALSA here";
    AlsaMixerBackend backend;
    ASSERT_EQ(backend.Open(0, {}), kMixerOk);
    for (unsigned d = 0; d < backend.GetDestinationCount(); ++d) {
        MixerLine line;
        ASSERT_EQ(backend.GetDestination(d, line), kMixerOk);
        std::vector<MixerControl> controls;
        ASSERT_EQ(backend.GetLineControls(line.lineId, controls), kMixerOk);
        std::printf("destination %u: %s (type %u, %u sources, %zu controls)\n", d, line.name.c_str(),
                    line.componentType, line.sourceCount, controls.size());
    }
    backend.Close();

    CMasterOutputVolume master(Context(), 0);
    if (!master.IsAvailable())
        GTEST_SKIP() << "the card has no playback volume";
    const uint32_t before = master.GetVolume();
    const uint32_t other = before == master.GetMinVolume() ? master.GetMaxVolume() : master.GetMinVolume();
    master.SetVolume(other);
    EXPECT_EQ(master.GetVolume(), other);
    master.SetVolume(before);
    EXPECT_EQ(master.GetVolume(), before);

    std::vector<uint32_t> heard;
    master.SetNotifySink([](uint32_t v, void* u) { static_cast<std::vector<uint32_t>*>(u)->push_back(v); },
                         &heard);
    MixerLine speakers;
    AlsaMixerBackend names;
    ASSERT_EQ(names.Open(0, {}), kMixerOk);
    ASSERT_EQ(names.GetDestination(0, speakers), kMixerOk);
    Amixer("amixer", {"-q", "sset", QString::fromStdString(speakers.name), QString::number(other)});
    EXPECT_TRUE(PumpUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.front(), other);
    master.SetVolume(before);
}

} // namespace
