#include "AlsaMixerBackend.h"
#include "AlsaTestSupport.h"
#include "InputLineVolume.h"
#include "InputSourceVolume.h"
#include "MasterOutputVolume.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The process's ALSA world: one configuration whose default control device
// is the virtual mixer plugin over a state file, and a null recording device.
class VirtualMixer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        const std::string conf = folder->filePath("asound.conf").toStdString();
        std::ofstream(conf) << "ctl_type.quillon_virtual { lib \"" VIRTUAL_MIXER_PLUGIN "\" }\n"
                            << "ctl.!default { type quillon_virtual state \""
                            << folder->filePath("state").toStdString() << "\" }\n"
                            << "pcm.!default { type null }\n";
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        MixerTestApp();
        // Every test starts from the card's first values.
        QFile::remove(folder->filePath("state"));
    }
    MixerContext Context() { return AlsaMixerContext(&captured.log); }
    std::string Amixer(const QStringList& arguments) { return ::Amixer(AMIXER_PROGRAM, arguments); }
    // The raw values amixer reports for a simple control's capture or playback.
    std::vector<int> AmixerValues(const char* control, const char* direction)
    {
        const std::string text = Amixer({"sget", control});
        const std::string marker = std::string(": ") + direction + " ";
        std::vector<int> values;
        // Channel lines only: "  Front Left: Playback 40 [46%] [on]", not "Limits:".
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            if (text.rfind("Limits", at) == std::string::npos ||
                text.rfind("Limits", at) < text.rfind('\n', at))
                values.push_back(std::atoi(text.c_str() + at + marker.size()));
        return values;
    }

    static QTemporaryDir* folder;
    CapturedLog captured;
};

QTemporaryDir* VirtualMixer::folder = nullptr;

TEST_F(VirtualMixer, BackendMapsTheCardsElementsOntoLines)
{
    AlsaMixerBackend backend;
    ASSERT_EQ(backend.GetDeviceCount(), 1u);
    unsigned mapper = 99;
    EXPECT_EQ(backend.GetWaveInMapperMixer(mapper), kMixerOk);
    EXPECT_EQ(mapper, 0u);
    ASSERT_EQ(backend.Open(0, {}), kMixerOk);
    ASSERT_EQ(backend.GetDestinationCount(), 2u);
    MixerLine speakers, waveIn, first, second;
    ASSERT_EQ(backend.GetDestination(0, speakers), kMixerOk);
    ASSERT_EQ(backend.GetDestination(1, waveIn), kMixerOk);
    EXPECT_EQ(speakers.componentType, kMixerDstSpeakers);
    EXPECT_EQ(speakers.name, "Master");
    EXPECT_EQ(speakers.channels, 2u);
    EXPECT_EQ(waveIn.componentType, kMixerDstWaveIn);
    EXPECT_EQ(waveIn.name, "Capture");
    ASSERT_EQ(waveIn.sourceCount, 2u);
    ASSERT_EQ(backend.GetSource(1, 0, first), kMixerOk);
    ASSERT_EQ(backend.GetSource(1, 1, second), kMixerOk);
    // ALSA orders its elements by its own weights: "Line" before "Mic".
    EXPECT_EQ(first.name, "Line");
    EXPECT_EQ(first.componentType, kMixerSrcUndefined);
    EXPECT_EQ(second.name, "Mic");
    EXPECT_EQ(second.componentType, kMixerSrcMicrophone);
    EXPECT_EQ(second.channels, 1u);
    EXPECT_NE(backend.GetSource(1, 2, first), kMixerOk);

    std::vector<MixerControl> controls;
    ASSERT_EQ(backend.GetLineControls(speakers.lineId, controls), kMixerOk);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].type, kMixerCtlVolume);
    EXPECT_EQ(controls[0].maximum, 87);
    EXPECT_EQ(controls[1].type, kMixerCtlMute);
    std::vector<int32_t> values;
    ASSERT_EQ(backend.GetValues(controls[1], values), kMixerOk);
    EXPECT_EQ(values, (std::vector<int32_t>{0, 0})) << "the switch is on: not muted";

    ASSERT_EQ(backend.GetLineControls(waveIn.lineId, controls), kMixerOk);
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].type, kMixerCtlVolume);
    EXPECT_EQ(controls[0].maximum, 63);
    EXPECT_EQ(controls[1].type, kMixerCtlBoolean);
    EXPECT_EQ(controls[2].type, kMixerCtlMux);
    std::vector<MixerListItem> items;
    ASSERT_EQ(backend.GetListItems(controls[2], items), kMixerOk);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].lineId, items[0].name == "Line" ? first.lineId : second.lineId);
    EXPECT_EQ(items[1].lineId, items[1].name == "Line" ? first.lineId : second.lineId);
    ASSERT_EQ(backend.GetValues(controls[2], values), kMixerOk);
    EXPECT_EQ(values[items[0].name == "Line" ? 0 : 1], 1) << "the card starts recording from Line";
    EXPECT_EQ(backend.SetValues(controls[2], {0, 0}), kMixerErrInvalValue) << "nothing selected is refused";
    EXPECT_EQ(backend.SetValues(controls[2], {1, 1}), kMixerErrInvalValue);
    EXPECT_EQ(backend.SetValues(controls[0], {64, 64}), kMixerErrInvalValue) << "above the maximum";
}

TEST_F(VirtualMixer, VolumeClassesDriveTheCardAsAmixerSeesIt)
{
    CMasterOutputVolume master(Context(), 0);
    ASSERT_TRUE(master.IsAvailable());
    EXPECT_EQ(master.GetVolume(), 40u);
    EXPECT_EQ(master.GetMaxVolume(), 87u);
    const uint32_t before = master.GetVolume();
    master.SetVolume(60);
    EXPECT_EQ(AmixerValues("Master", "Playback"), (std::vector<int>{60, 60}));
    master.SetVolume(88); // above the maximum: nothing changes
    EXPECT_EQ(AmixerValues("Master", "Playback"), (std::vector<int>{60, 60}));
    master.SetVolume(before);
    EXPECT_EQ(AmixerValues("Master", "Playback"), (std::vector<int>{40, 40}));
    EXPECT_TRUE(master.SetMute(true));
    EXPECT_NE(Amixer({"sget", "Master"}).find("[off]"), std::string::npos);
    master.EnableLine();
    EXPECT_EQ(master.GetMute(), 0u);
    EXPECT_EQ(Amixer({"sget", "Master"}).find("[off]"), std::string::npos);

    // The left panel's microphone: the first microphone source line.
    int micIndex = -1;
    EXPECT_TRUE(EnumerateInputSources(
        Context(),
        [](unsigned index, const MixerLine& line, void* user) {
            if (line.componentType != kMixerSrcMicrophone)
                return true;
            *static_cast<int*>(user) = int(index);
            return false;
        },
        0, &micIndex));
    ASSERT_GE(micIndex, 0);
    CInputSourceVolume mic(Context(), 0, unsigned(micIndex));
    ASSERT_TRUE(mic.IsAvailable());
    EXPECT_EQ(mic.GetLineName(), "Mic");
    EXPECT_EQ(mic.GetVolume(), 20u);
    mic.SetVolume(31);
    EXPECT_EQ(AmixerValues("Mic", "Capture"), (std::vector<int>{31}));

    // The record source, by the panel's names: the line's own name first.
    CInputLineVolume line(Context(), 0);
    EXPECT_FALSE(line.SelectRecordSource("Microphone"));
    EXPECT_TRUE(line.SelectRecordSource(mic.GetLineName()));
    EXPECT_NE(Amixer({"cget", "name=Capture Source"}).find(": values=0"), std::string::npos);
    EXPECT_TRUE(line.SelectRecordSource("Line"));
    EXPECT_NE(Amixer({"cget", "name=Capture Source"}).find(": values=1"), std::string::npos);
    mic.EnableLine();
    EXPECT_NE(Amixer({"cget", "name=Capture Source"}).find(": values=0"), std::string::npos)
        << "enabling the microphone line selects it for recording";
    EXPECT_TRUE(captured.Contains(
        ".InputXxxVolume: Enabling Line: Line control \"Capture Source\" has been enabled.\n"));
}

struct Heard
{
    std::vector<uint32_t> volumes, mutes;
};

TEST_F(VirtualMixer, ChangesMadeWithAmixerReachTheSinks)
{
    Heard speaker, microphone;
    CMasterOutputVolume master(Context(), 0);
    CInputSourceVolume mic(Context(), 0, 1);
    ASSERT_TRUE(master.IsAvailable());
    ASSERT_TRUE(mic.IsAvailable());
    master.SetNotifySink([](uint32_t v, void* u) { static_cast<Heard*>(u)->volumes.push_back(v); },
                         [](uint32_t m, void* u) { static_cast<Heard*>(u)->mutes.push_back(m); }, &speaker);
    mic.SetNotifySink([](uint32_t v, void* u) { static_cast<Heard*>(u)->volumes.push_back(v); }, &microphone);

    Amixer({"-q", "sset", "Master", "25"});
    EXPECT_TRUE(PumpUntil([&] { return !speaker.volumes.empty(); }));
    EXPECT_EQ(speaker.volumes, (std::vector<uint32_t>{25}));
    EXPECT_TRUE(speaker.mutes.empty()) << "the mute did not change";

    Amixer({"-q", "sset", "Master", "mute"});
    EXPECT_TRUE(PumpUntil([&] { return !speaker.mutes.empty(); }));
    EXPECT_EQ(speaker.mutes, (std::vector<uint32_t>{1}));

    Amixer({"-q", "sset", "Mic", "7"});
    EXPECT_TRUE(PumpUntil([&] { return !microphone.volumes.empty(); }));
    EXPECT_EQ(microphone.volumes, (std::vector<uint32_t>{7}));
    EXPECT_EQ(speaker.volumes.size(), 1u);
}

} // namespace
