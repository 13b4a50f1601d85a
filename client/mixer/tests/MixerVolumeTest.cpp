#include "FakeMixerBackend.h"
#include "HDMixer.h"
#include "InputLineVolume.h"
#include "InputSourceVolume.h"
#include "InputVolume.h"
#include "MasterOutputVolume.h"
#include "MixerTestSupport.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace fakemixer;

namespace {

class MixerVolumeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MixerTestApp();
        BuildUsualCard(card);
    }
    MixerContext Context() { return FakeMixerContext(card, &captured.log); }
    FakeMixerMachine::Control& Ctl(uint32_t id) { return *card.Find(id); }
    std::vector<std::pair<uint32_t, std::vector<int32_t>>> Writes() { return card.writes; }

    FakeMixerMachine card;
    CapturedLog captured;
};

using Lines = std::vector<std::string>;

TEST_F(MixerVolumeTest, MachineWithoutMixerDevicesGetsUnavailableObjectsAndNoLog)
{
    card.deviceCount = 0;
    CMasterOutputVolume master(Context(), 0);
    CInputVolume input(Context());
    CInputSourceVolume source(Context(), 0, 1);
    CInputLineVolume line(Context(), 0);
    CHDMixer hd(Context());
    EXPECT_FALSE(master.IsAvailable());
    EXPECT_FALSE(input.IsAvailable());
    EXPECT_FALSE(source.IsAvailable());
    EXPECT_FALSE(line.SelectRecordSource("Microphone"));
    EXPECT_FALSE(hd.Open());
    EXPECT_FALSE(EnumerateInputSources(
        Context(), [](unsigned, const MixerLine&, void*) { return true; }, 0, nullptr));
    master.EnableLine();
    source.EnableLine();
    EXPECT_EQ(master.GetVolume(), kMixerNoValue);
    EXPECT_TRUE(captured.lines.empty()) << captured.lines.front();
    EXPECT_EQ(card.OpenCount(), 0);
}

TEST_F(MixerVolumeTest, BoundObjectsReadTheirControlsAndLogTheirLines)
{
    CMasterOutputVolume master(Context(), 0);
    CInputSourceVolume mic(Context(), 0, 1);
    CInputVolume input(Context());
    ASSERT_TRUE(master.IsAvailable());
    ASSERT_TRUE(mic.IsAvailable());
    ASSERT_TRUE(input.IsAvailable());
    EXPECT_EQ(master.GetVolume(), 30000u);
    EXPECT_EQ(mic.GetVolume(), 20000u);
    EXPECT_EQ(input.GetVolume(), 40000u);
    EXPECT_EQ(master.GetMinVolume(), 0u);
    EXPECT_EQ(master.GetMaxVolume(), 65535u);
    EXPECT_EQ(master.GetVolumeStep(), 65535u);
    EXPECT_EQ(mic.GetLineName(), "Microphone");
    EXPECT_EQ(mic.GetMicrophoneIndex(), 1);
    EXPECT_EQ(master.GetMute(), 1u);
    EXPECT_EQ(
        captured.lines,
        (Lines{
            ".MasterOutputVolume: Initializing for Source MasterOut Line ..\n",
            ".MasterOutputVolume: \"Master Volume\" Volume control for the Speakers Source Line adopted.\n",
            ".InputXxxVolume: Initializing for the Source Line (1) ..\n",
            ".InputXxxVolume: \"Microphone\" Source Line adopted.\n",
            ".InputXxxVolume: \"Mic Volume\" Volume control for the Source Line adopted\n",
            ".InputXxxVolume: Microphone Source Line \"Microphone\" has been found.\n"}));
    EXPECT_EQ(card.OpenCount(), 3) << "each object opens a mixer of its own";
}

TEST_F(MixerVolumeTest, SetVolumeKeepsToTheControlsBounds)
{
    const struct
    {
        uint32_t value;
        bool written;
    } cases[] = {{65536, false}, {0xFFFFFFFF, false}, {65535, true}, {0, true}, {12345, true}};
    CMasterOutputVolume master(Context(), 0);
    for (const auto& c : cases) {
        card.writes.clear();
        Ctl(kSpeakersVolume).values = {777, 777};
        master.SetVolume(c.value);
        if (c.written) {
            EXPECT_EQ(Ctl(kSpeakersVolume).values, (std::vector<int32_t>{int32_t(c.value), int32_t(c.value)}))
                << "every channel takes the value " << c.value;
        } else {
            EXPECT_TRUE(card.writes.empty()) << c.value;
            EXPECT_EQ(Ctl(kSpeakersVolume).values, (std::vector<int32_t>{777, 777}));
        }
    }
}

// Objects that could not bind their line: every volume operation answers
// "no value" and writes nothing.
TEST_F(MixerVolumeTest, UnboundObjectsAreUnavailable)
{
    struct Case
    {
        const char* what;
        std::function<void(FakeMixerMachine&)> script;
        std::function<std::unique_ptr<CMixerVolume>(const MixerContext&)> make;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"source index out of range",
         [](FakeMixerMachine&) {},
         [](const MixerContext& c) { return std::make_unique<CInputSourceVolume>(c, 0, 3); },
         {".InputXxxVolume: Initializing for the Source Line (3) ..\n",
          ".InputXxxVolume: FAILURE: Invalid Source Line index passed.\n"}},
        {"disabled volume control",
         [](FakeMixerMachine& m) { m.Find(kMicVolume)->info.disabled = true; },
         [](const MixerContext& c) { return std::make_unique<CInputSourceVolume>(c, 0, 1); },
         {".InputXxxVolume: Initializing for the Source Line (1) ..\n",
          ".InputXxxVolume: \"Microphone\" Source Line adopted.\n",
          ".InputXxxVolume: WARNING: The Volume Control is disabled.\n",
          ".InputXxxVolume: Microphone Source Line \"Microphone\" has been found.\n"}},
        {"no wave-in destination (source)",
         [](FakeMixerMachine& m) { m.destinations.pop_back(); },
         [](const MixerContext& c) { return std::make_unique<CInputSourceVolume>(c, 0, 0); },
         {".InputXxxVolume: Initializing for the Source Line (0) ..\n"}},
        {"no wave-in destination (input)",
         [](FakeMixerMachine& m) { m.destinations.pop_back(); },
         [](const MixerContext& c) { return std::make_unique<CInputVolume>(c); },
         {}},
        {"disabled wave-in volume",
         [](FakeMixerMachine& m) { m.Find(kWaveInVolume)->info.disabled = true; },
         [](const MixerContext& c) { return std::make_unique<CInputVolume>(c); },
         {}},
        {"no speakers destination",
         [](FakeMixerMachine& m) { m.destinations.erase(m.destinations.begin()); },
         [](const MixerContext& c) { return std::make_unique<CMasterOutputVolume>(c, 0); },
         {".MasterOutputVolume: Initializing for Source MasterOut Line ..\n"}},
        {"mixer refuses to open",
         [](FakeMixerMachine& m) { m.openResult = 7; },
         [](const MixerContext& c) { return std::make_unique<CMasterOutputVolume>(c, 0); },
         {".MasterOutputVolume: Initializing for Source MasterOut Line ..\n",
          ".MasterOutputVolume: FAILURE: Could not open Mixer. mmResult=7\n"}},
        {"recording device does not open",
         [](FakeMixerMachine& m) { m.mapperResult = 4; },
         [](const MixerContext& c) { return std::make_unique<CInputVolume>(c); },
         {".InputXxxVolume: FAILURE: Could not open Mixer. mmResult=4\n"}},
        {"line volume binds nothing",
         [](FakeMixerMachine&) {},
         [](const MixerContext& c) { return std::make_unique<CInputLineVolume>(c, 0); },
         {}},
    };
    for (const auto& c : cases) {
        BuildUsualCard(card);
        card.openResult = card.mapperResult = 0;
        c.script(card);
        captured.lines.clear();
        card.writes.clear();
        auto volume = c.make(Context());
        EXPECT_FALSE(volume->IsAvailable()) << c.what;
        EXPECT_EQ(volume->GetVolume(), kMixerNoValue) << c.what;
        EXPECT_EQ(volume->GetMinVolume(), kMixerNoValue) << c.what;
        EXPECT_EQ(volume->GetMaxVolume(), kMixerNoValue) << c.what;
        EXPECT_EQ(volume->GetVolumeStep(), kMixerNoValue) << c.what;
        volume->SetVolume(100);
        EXPECT_TRUE(card.writes.empty()) << c.what;
        EXPECT_EQ(captured.lines, c.expected) << c.what;
        const bool keepsMixer = std::string(c.what) == "line volume binds nothing";
        EXPECT_EQ(card.OpenCount(), keepsMixer ? 1 : 0) << c.what << ": an unbound object closes its mixer";
    }
}

TEST_F(MixerVolumeTest, NoMicrophoneSourceIsReported)
{
    card.destinations[1].sources[1].info.componentType = kMixerSrcUndefined;
    CInputSourceVolume line(Context(), 0, 0);
    EXPECT_TRUE(line.IsAvailable());
    EXPECT_EQ(line.GetMicrophoneIndex(), -1);
    EXPECT_TRUE(captured.Contains(".InputXxxVolume: WARNING: Could not retrieve Microphone Source Line.\n"));
}

TEST_F(MixerVolumeTest, RefusedReadsAndWritesAreLogged)
{
    CMasterOutputVolume master(Context(), 0);
    CInputSourceVolume mic(Context(), 0, 1);
    captured.lines.clear();
    Ctl(kSpeakersVolume).refuseGet = 1;
    Ctl(kSpeakersVolume).refuseSet = 5;
    Ctl(kMicVolume).refuseGet = 1026;
    Ctl(kMicVolume).refuseSet = 11;
    Ctl(kSpeakersMute).refuseGet = 1;
    Ctl(kSpeakersMute).refuseSet = 1;
    EXPECT_EQ(master.GetVolume(), kMixerNoValue);
    master.SetVolume(100);
    EXPECT_EQ(mic.GetVolume(), kMixerNoValue);
    mic.SetVolume(200);
    EXPECT_EQ(master.GetMute(), 0u);
    EXPECT_FALSE(master.SetMute(true));
    EXPECT_EQ(captured.lines, (Lines{".MasterOutputVolume: FAILURE: Could not get volume. mmResult=1\n",
                                     ".MasterOutputVolume: FAILURE: Could not set volume(100) mmResult=5\n",
                                     ".InputXxxVolume: FAILURE: Could not get volume. mmResult=1026\n",
                                     ".InputXxxVolume: FAILURE: Could not set volume(200) mmResult=11\n"}));
}

TEST_F(MixerVolumeTest, CloseFailureIsLogged)
{
    {
        CMasterOutputVolume master(Context(), 0);
        card.closeResult = 5;
        captured.lines.clear();
    }
    EXPECT_EQ(captured.lines, (Lines{".MasterOutputVolume: WARNING: Could not close Mixer.\n"}));
}

TEST_F(MixerVolumeTest, MasterEnableAndDisableLineSetMuteAndLists)
{
    CMasterOutputVolume master(Context(), 0);
    captured.lines.clear();
    master.EnableLine();
    EXPECT_EQ(card.Values(kSpeakersMute), (std::vector<int32_t>{0}));
    EXPECT_EQ(card.Values(kSpeakersMixer), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(card.Values(kSpeakersVolume), (std::vector<int32_t>{30000, 30000}))
        << "the volume is left alone";
    master.DisableLine();
    EXPECT_EQ(card.Values(kSpeakersMute), (std::vector<int32_t>{1}));
    EXPECT_EQ(card.Values(kSpeakersMixer), (std::vector<int32_t>{0, 0}));
    // clang-format off
    EXPECT_EQ(captured.lines, (Lines{
        ".MasterOutputVolume: Enabling Line: Speakers Line control \"Master Mute\"(0x20010002) has been set to 0.\n",
        ".MasterOutputVolume: Enabling Line: Speakers Line control \"Output Mixer\"(0x71010001) has been set to 1.\n",
        ".MasterOutputVolume: Disabling Line: Speakers Line control \"Master Mute\"(0x20010002) has been set to 1.\n",
        ".MasterOutputVolume: Disabling Line: Speakers Line control \"Output Mixer\"(0x71010001) has been set to 0.\n"}));
    // clang-format on
    EXPECT_TRUE(master.SetMute(false));
    EXPECT_EQ(master.GetMute(), 0u);
}

TEST_F(MixerVolumeTest, InputEnableLineSelectsTheLineInEveryBooleanControl)
{
    CInputSourceVolume mic(Context(), 0, 1);
    captured.lines.clear();
    mic.EnableLine();
    EXPECT_EQ(card.Values(kWaveInSwitch), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(card.Values(kWaveInList), (std::vector<int32_t>{0, 1, 0}));
    mic.DisableLine();
    EXPECT_EQ(
        captured.lines,
        (Lines{".InputXxxVolume: Enabling Line: Line control \"Capture Switch\" has been enabled.\n",
               ".InputXxxVolume: Enabling Line: Line control \"Recording Source\" has been enabled.\n",
               ".InputXxxVolume: WARNING: Disable line has no sense. The function not implemented.\n"}));

    // The destination itself is no item of the list: the selection stays.
    CInputVolume input(Context());
    card.SetValues(kWaveInSwitch, {0, 0});
    captured.lines.clear();
    input.EnableLine();
    EXPECT_EQ(card.Values(kWaveInSwitch), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(card.Values(kWaveInList), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(captured.lines,
              (Lines{".InputXxxVolume: Enabling Line: Line control \"Capture Switch\" has been enabled.\n"}));

    // Nothing to switch on at all.
    Ctl(kWaveInSwitch).refuseSet = 1;
    Ctl(kWaveInList).refuseSet = 1;
    captured.lines.clear();
    mic.EnableLine();
    EXPECT_EQ(captured.lines,
              (Lines{".InputXxxVolume: WARNING: No controls were found for enabling the line.\n"}));
}

TEST_F(MixerVolumeTest, SelectRecordSourceTakesTheFirstOfThePanelsNames)
{
    const std::vector<std::string> panelOrder = {"Microphone", "Microphone", "Mic Volume", "麦克风"};
    const struct
    {
        std::vector<MixerListItem> items;
        int firstSuccess; // index into panelOrder, -1: none
        size_t selectedItem;
    } cases[] = {
        {{{"Line", kLineLine}, {"Microphone", kMicLine}, {"CD", kCdLine}}, 0, 1},
        {{{"CD", kCdLine}, {"Mic Volume", kMicLine}}, 2, 1},
        {{{"线路", kLineLine}, {"麦克风", kMicLine}}, 3, 1},
        {{{"Line", kLineLine}, {"microphone", kMicLine}}, -1, 0},
    };
    for (const auto& c : cases) {
        BuildUsualCard(card);
        auto& list = Ctl(kWaveInList);
        list.items = c.items;
        list.info.multipleItems = uint32_t(c.items.size());
        list.values.assign(c.items.size(), 0);
        list.values[0] = 1;
        CInputLineVolume line(Context(), 0);
        int first = -1;
        for (size_t i = 0; i < panelOrder.size() && first < 0; ++i)
            if (line.SelectRecordSource(panelOrder[i]))
                first = int(i);
        EXPECT_EQ(first, c.firstSuccess) << c.items.back().name;
        std::vector<int32_t> expected(c.items.size(), 0);
        expected[c.selectedItem] = 1;
        EXPECT_EQ(card.Values(kWaveInList), expected) << c.items.back().name;
    }

    // A card that records through a mixer-type selection has no single-select
    // list: every name fails and the microphone volume still works.
    BuildUsualCard(card);
    Ctl(kWaveInList).info.type = kMixerCtlMixer;
    CInputLineVolume line(Context(), 0);
    for (const auto& name : panelOrder)
        EXPECT_FALSE(line.SelectRecordSource(name)) << name;
    CInputSourceVolume mic(Context(), 0, 1);
    mic.SetVolume(5);
    EXPECT_EQ(mic.GetVolume(), 5u);

    Ctl(kWaveInList).info.type = kMixerCtlMux;
    Ctl(kWaveInList).refuseSet = 1;
    EXPECT_FALSE(line.SelectRecordSource("Microphone")) << "a refused write is a failure";
}

struct SinkCalls
{
    std::vector<uint32_t> volumes;
    std::vector<uint32_t> mutes;
    std::vector<Qt::HANDLE> threads;
};

void VolumeSink(uint32_t volume, void* user)
{
    auto* calls = static_cast<SinkCalls*>(user);
    calls->volumes.push_back(volume);
    calls->threads.push_back(QThread::currentThreadId());
}

void MuteSink(uint32_t mute, void* user)
{
    auto* calls = static_cast<SinkCalls*>(user);
    calls->mutes.push_back(mute);
    calls->threads.push_back(QThread::currentThreadId());
}

TEST_F(MixerVolumeTest, ChangesMadeElsewhereReachTheSinksOnTheUiThread)
{
    SinkCalls speaker, microphone;
    CMasterOutputVolume master(Context(), 0);
    CInputSourceVolume mic(Context(), 0, 1);
    master.SetNotifySink(VolumeSink, MuteSink, &speaker);
    mic.SetNotifySink(VolumeSink, &microphone);

    // The system's volume panel, from a thread of its own.
    std::thread panel([this] {
        card.SetValues(kSpeakersVolume, {1234, 1234});
        card.RaiseChange(kSpeakersVolume);
        card.SetValues(kSpeakersMute, {0});
        card.RaiseChange(kSpeakersMute);
        card.SetValues(kMicVolume, {999});
        card.RaiseChange(kMicVolume);
        card.RaiseChange(kCdVolume); // bound by nobody here
    });
    panel.join();
    EXPECT_TRUE(speaker.volumes.empty()) << "nothing is delivered off the UI thread";
    QCoreApplication::processEvents();

    EXPECT_EQ(speaker.volumes, (std::vector<uint32_t>{1234}));
    EXPECT_EQ(speaker.mutes, (std::vector<uint32_t>{0}));
    EXPECT_EQ(microphone.volumes, (std::vector<uint32_t>{999}));
    for (auto t : speaker.threads)
        EXPECT_EQ(t, QThread::currentThreadId());
    for (auto t : microphone.threads)
        EXPECT_EQ(t, QThread::currentThreadId());

    // A volume that cannot be read reaches no sink.
    Ctl(kSpeakersVolume).refuseGet = 1;
    card.RaiseChange(kSpeakersVolume);
    QCoreApplication::processEvents();
    EXPECT_EQ(speaker.volumes.size(), 1u);
}

TEST_F(MixerVolumeTest, ChangesQueuedForADestroyedObjectAreDropped)
{
    SinkCalls calls;
    auto master = std::make_unique<CMasterOutputVolume>(Context(), 0);
    master->SetNotifySink(VolumeSink, MuteSink, &calls);
    card.RaiseChange(kSpeakersVolume);
    master.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.volumes.empty());
}

TEST_F(MixerVolumeTest, EnumerateInputSourcesWalksTheSourceLines)
{
    struct Walk
    {
        std::vector<std::string> names;
        size_t stopAfter = 99;
    };
    auto walker = [](unsigned index, const MixerLine& line, void* user) {
        auto* walk = static_cast<Walk*>(user);
        EXPECT_EQ(index, walk->names.size());
        walk->names.push_back(line.name);
        return walk->names.size() < walk->stopAfter;
    };
    Walk all;
    EXPECT_TRUE(EnumerateInputSources(Context(), walker, 0, &all));
    EXPECT_EQ(all.names, (std::vector<std::string>{"Line", "Microphone", "CD"}));
    Walk first;
    first.stopAfter = 1;
    EXPECT_TRUE(EnumerateInputSources(Context(), walker, 0, &first));
    EXPECT_EQ(first.names.size(), 1u);
    EXPECT_TRUE(captured.lines.empty());
    EXPECT_EQ(card.OpenCount(), 0) << "the walk closes its mixer";

    const struct
    {
        std::function<void(FakeMixerMachine&)> script;
        std::string line;
    } failures[] = {
        {[](FakeMixerMachine& m) { m.openResult = 2; },
         ".InputXxxVolume: FAILURE: Could not open Mixer. mmResult=2\n"},
        {[](FakeMixerMachine& m) { m.destinations.pop_back(); },
         ".InputXxxVolume: FAILURE: Could not get WaveIn Destionation Line for the requested source while "
         "enumerating. mmResult=1024\n"},
        {[](FakeMixerMachine& m) { m.sourceResult = 1024; },
         ".InputXxxVolume: FAILURE: Could not get the interated Source Line while enumerating. "
         "mmResult=1024\n"},
    };
    for (const auto& f : failures) {
        BuildUsualCard(card);
        card.openResult = card.sourceResult = 0;
        f.script(card);
        captured.lines.clear();
        Walk none;
        EXPECT_FALSE(EnumerateInputSources(Context(), walker, 0, &none)) << f.line;
        EXPECT_EQ(captured.lines, Lines{f.line});
    }
}

TEST_F(MixerVolumeTest, HdMixerWrapsTheWaveInVolume)
{
    CHDMixer hd(Context());
    EXPECT_FALSE(hd.IsOpen());
    ASSERT_TRUE(hd.Open());
    EXPECT_TRUE(hd.IsOpen());
    EXPECT_EQ(captured.lines,
              (Lines{"\r\n 开始打开HD设备 \r\n", "找到的设备id为:1342373889", "\r\n 找到HD设备 \r\n",
                     "找到的设备id为:536936448", "找到的设备id为:1879113729"}));
    uint32_t maximum = 0, minimum = 1;
    EXPECT_TRUE(hd.GetRange(maximum, minimum));
    EXPECT_EQ(maximum, 65535u);
    EXPECT_EQ(minimum, 0u);
    EXPECT_EQ(hd.GetVolume(), 40000u);
    EXPECT_TRUE(hd.SetVolume(100));
    EXPECT_EQ(card.Values(kWaveInVolume), (std::vector<int32_t>{100, 100}));
    card.SetValues(kWaveInVolume, {-300, -300});
    EXPECT_EQ(hd.GetVolume(), 300u) << "made positive";

    Ctl(kWaveInVolume).info.maximum = 0;
    CHDMixer flat(Context());
    ASSERT_TRUE(flat.Open());
    EXPECT_FALSE(flat.GetRange(maximum, minimum)) << "equal bounds are no range";

    auto& controls = card.destinations[1].line.controls;
    controls.erase(controls.begin());
    captured.lines.clear();
    CHDMixer none(Context());
    EXPECT_FALSE(none.Open());
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(captured.lines.back(), "\r\n 未找到HD设备 \r\n");
    EXPECT_EQ(card.OpenCount(), 2) << "the failed one closed its mixer";

    card.mapperResult = 4;
    captured.lines.clear();
    CHDMixer noMapper(Context());
    EXPECT_FALSE(noMapper.Open());
    EXPECT_EQ(captured.lines,
              (Lines{"\r\n 开始打开HD设备 \r\n",
                     ".InputXxxVolume: FAILURE: Could not open WaveIn Mapper. mmResult=4\n"}));
}

} // namespace
