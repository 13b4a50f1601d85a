#include <gtest/gtest.h>

#include "AudioConfig.h"
#include "ClientSettings.h"
#include "DeviceReport.h"
#include "Fakes.h"
#include "VideoConfig.h"

namespace {

using Calls = std::vector<std::string>;

struct Messages
{
    std::vector<std::pair<uint32_t, int>> shown;
    InfoMessageFn Fn()
    {
        return [this](uint32_t id, int ms) { shown.emplace_back(id, ms); };
    }
};

class FakePreview final : public ILocalPreview
{
public:
    explicit FakePreview(CallLog& calls) : m_calls(calls) {}
    void StartLocalPreview() override { m_calls.push_back("StartLocalPreview"); }
    void SetLocalPreviewRender(int on) override { m_calls.push_back("SetLocalPreviewRender " + std::to_string(on)); }

private:
    CallLog& m_calls;
};

struct AudioFixture
{
    CallLog calls;
    FakeAv av{calls};
    ClientSettings settings;
    Messages messages;
    CAudioConfig config{av, settings, messages.Fn()};
    AudioFixture()
    {
        av.capDevices = {"Mic 0", "Mic 1"};
        av.playDevices = {"Speaker 0", "Speaker 1"};
        av.formats = {{4, "G.723.1"}, {9, "AMR-WB"}};
    }
};

struct AudioCase
{
    const char* what;
    void (*change)(DeviceSettings&);
    Calls local;  // the local page's OK
    Calls remote; // a received apply record
};

const AudioCase kAudioCases[] = {
    {"nothing changed", [](DeviceSettings&) {}, {}, {}},
    {"playback device", [](DeviceSettings& s) { s.Audio_Play = 1; }, {"StopPlay", "StartPlay 1"},
     {"StopPlay", "StartPlay 1"}},
    {"capture device", [](DeviceSettings& s) { s.Audio_Capture = 1; },
     {"StopAudioCapture", "StartAudioCapture 1", "Param 10 4"},
     {"StopAudioCapture", "StartAudioCapture 1", "Param 10 4"}},
    {"format alone restarts the capture", [](DeviceSettings& s) { s.Audio_Format = 1; },
     {"StopAudioCapture", "StartAudioCapture 0", "Param 10 9"},
     {"StopAudioCapture", "StartAudioCapture 0", "Param 10 9"}},
    {"automatic volume", [](DeviceSettings& s) { s.Audio_AutoVolume = 1; }, {"SetVolumeControl 1"},
     {"SetVolumeControl 1"}},
    {"noise suppression", [](DeviceSettings& s) { s.Audio_Denoise = 3; }, {"Param 1 3"}, {"Param 1 3"}},
    {"own voice", [](DeviceSettings& s) { s.Audio_PlayLocal = 1; }, {"SetPlayLocal 1"}, {"SetPlayLocal 1"}},
    {"FEC by hand", [](DeviceSettings& s) { s.Audio_AutoFEC = 0; }, {"AutoSetFEC 0", "Param 7 1"},
     {"Param 7 1", "AutoSetFEC 0"}},
    {"FEC level", [](DeviceSettings& s) { s.Audio_FECType = 4; }, {"AutoSetFEC 1", "Param 7 4"},
     {"Param 7 4", "AutoSetFEC 1"}},
    {"silence detection", [](DeviceSettings& s) { s.Audio_ASC = 0; }, {"Param 2 0"}, {"Param 2 0"}},
    {"echo cancellation", [](DeviceSettings& s) { s.Audio_AEC = 0; }, {"SetAEC 0"}, {"SetAEC 0"}},
    {"gain control", [](DeviceSettings& s) { s.Audio_AGC = 2; }, {"Param 3 2"}, {"Param 3 2"}},
    {"everything",
     [](DeviceSettings& s) {
         s.Audio_Play = 1;
         s.Audio_Capture = 1;
         s.Audio_Format = 1;
         s.Audio_AutoVolume = 1;
         s.Audio_Denoise = 0;
         s.Audio_PlayLocal = 1;
         s.Audio_AutoFEC = 0;
         s.Audio_FECType = 3;
         s.Audio_ASC = 0;
         s.Audio_AEC = 0;
         s.Audio_AGC = 3;
     },
     {"StopPlay", "StartPlay 1", "StopAudioCapture", "StartAudioCapture 1", "Param 10 9", "SetVolumeControl 1",
      "Param 1 0", "SetPlayLocal 1", "AutoSetFEC 0", "Param 7 3", "Param 2 0", "SetAEC 0", "Param 3 3"},
     {"StopPlay", "StartPlay 1", "StopAudioCapture", "StartAudioCapture 1", "Param 10 9", "Param 1 0",
      "SetPlayLocal 1", "Param 7 3", "AutoSetFEC 0", "Param 2 0", "SetAEC 0", "Param 3 3",
      "SetVolumeControl 1"}},
};

TEST(AudioConfigTest, EachChangedSettingMakesItsCallsInOrder)
{
    for (const bool remote : {false, true}) {
        for (const AudioCase& c : kAudioCases) {
            SCOPED_TRACE(std::string(c.what) + (remote ? " (remote)" : " (local)"));
            AudioFixture f;
            DeviceSettings wanted = DeviceSettings::From(f.settings);
            c.change(wanted);
            const int hasAudio =
                remote ? f.config.ApplyAudioBlock(wanted, 7) : f.config.ApplyLocal(wanted, 7);
            EXPECT_EQ(f.calls, remote ? c.remote : c.local);
            DeviceSettings stored = DeviceSettings::From(f.settings);
            stored.pollingInterval = wanted.pollingInterval;
            EXPECT_EQ(stored, wanted);
            // has-audio is the start's result when the capture restarted, else what was given.
            const bool restarted = wanted.Audio_Capture != 0 || wanted.Audio_Format != 0;
            EXPECT_EQ(hasAudio, restarted ? 1 : 7);
        }
    }
}

TEST(AudioConfigTest, EachValueIsStoredBeforeItsCall)
{
    for (const bool remote : {false, true}) {
        AudioFixture f;
        std::vector<ClientSettings> seen;
        f.av.note = [&] {
            seen.push_back(f.settings);
            return std::string();
        };
        DeviceSettings wanted = DeviceSettings::From(f.settings);
        kAudioCases[std::size(kAudioCases) - 1].change(wanted);
        remote ? f.config.ApplyAudioBlock(wanted, 1) : f.config.ApplyLocal(wanted, 1);
        ASSERT_EQ(seen.size(), f.calls.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(f.calls[i]);
            const std::string call = f.calls[i];
            const ClientSettings& s = seen[i];
            auto is = [&](const char* prefix) { return call.rfind(prefix, 0) == 0; };
            if (is("StartPlay")) {
                EXPECT_EQ(s.Audio_Play, 1u);
            }
            if (is("StartAudioCapture")) {
                EXPECT_TRUE(s.Audio_Capture == 1 && s.Audio_Format == 1);
            }
            if (is("SetVolumeControl")) {
                EXPECT_EQ(s.Audio_AutoVolume, 1u);
            }
            if (is("Param 1 ")) {
                EXPECT_EQ(s.Audio_Denoise, 0u);
            }
            if (is("SetPlayLocal")) {
                EXPECT_EQ(s.Audio_PlayLocal, 1u);
            }
            if (is("AutoSetFEC") || is("Param 7 ")) {
                EXPECT_TRUE(s.Audio_AutoFEC == 0 && s.Audio_FECType == 3);
            }
            if (is("Param 2 ")) {
                EXPECT_EQ(s.Audio_ASC, 0u);
            }
            if (is("SetAEC")) {
                EXPECT_EQ(s.Audio_AEC, 0u);
            }
            if (is("Param 3 ")) {
                EXPECT_EQ(s.Audio_AGC, 3u);
            }
        }
    }
}

TEST(AudioConfigTest, StartsAndTheirFailures)
{
    {
        AudioFixture f;
        EXPECT_EQ(f.config.StartAudio(), 1);
        EXPECT_EQ(f.calls, (Calls{"StopAudioCapture", "StartAudioCapture 0", "Param 10 4", "SetAEC 1",
                                  "SetVolumeControl 0", "Param 1 1", "Param 2 1", "Param 3 1", "AutoSetFEC 1",
                                  "Param 7 1", "StopPlay", "StartPlay 0", "SetPlayLocal 0"}));
        EXPECT_TRUE(f.messages.shown.empty());
    }
    {
        SCOPED_TRACE("a format beyond the table becomes 0 at capture start");
        AudioFixture f;
        f.settings.Audio_Format = 2;
        EXPECT_EQ(f.config.StartCapture(), 1);
        EXPECT_EQ(f.settings.Audio_Format, 0u);
        EXPECT_EQ(f.calls.back(), "Param 10 4");
    }
    {
        SCOPED_TRACE("no encode format: no codec is set");
        AudioFixture f;
        f.av.formats.clear();
        EXPECT_EQ(f.config.StartCapture(), 1);
        EXPECT_EQ(f.calls, (Calls{"StopAudioCapture", "StartAudioCapture 0"}));
    }
    {
        SCOPED_TRACE("failed devices show their texts; the rest is applied");
        AudioFixture f;
        f.av.capFails = true;
        f.av.playFails = true;
        EXPECT_EQ(f.config.StartAudio(), 0);
        EXPECT_EQ(f.messages.shown, (std::vector<std::pair<uint32_t, int>>{{61483, 5000}, {61482, 5000}}));
        EXPECT_EQ(f.calls.back(), "SetPlayLocal 0");
        f.messages.shown.clear();
        DeviceSettings wanted = DeviceSettings::From(f.settings);
        wanted.Audio_Capture = 1;
        wanted.Audio_AGC = 0;
        EXPECT_EQ(f.config.ApplyAudioBlock(wanted, 1), 0);
        EXPECT_EQ(f.messages.shown, (std::vector<std::pair<uint32_t, int>>{{61483, 5000}}));
        EXPECT_EQ(f.calls.back(), "Param 3 0");
    }
}

// The page loads its settings before audio starts, while the processor still
// holds its own default of 0: the start applies the stored level all the same.
TEST(AudioConfigTest, AStartAppliesTheStoredFecLevelWhateverTheProcessorHeldBefore)
{
    const struct
    {
        const char* what;
        uint32_t autoFec, level;
    } cases[] = {{"defaults", 1, 1}, {"3 automatic", 1, 3}, {"3 by hand", 0, 3}, {"1 by hand", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AudioFixture f;
        f.settings.Audio_AutoFEC = c.autoFec;
        f.settings.Audio_FECType = c.level;
        f.config.TakeLiveFecLevel();
        f.config.StartAudio();
        Calls fec;
        for (const std::string& call : f.calls)
            if (call.starts_with("AutoSetFEC") || call.starts_with("Param 7 "))
                fec.push_back(call);
        EXPECT_EQ(fec,
                  (Calls{"AutoSetFEC " + std::to_string(c.autoFec), "Param 7 " + std::to_string(c.level)}));
        EXPECT_EQ(f.settings.Audio_FECType, c.level);
    }
}

TEST(AudioConfigTest, AutomaticFecLevelFollowsTheProcessor)
{
    AudioFixture f;
    f.config.StartAudio();
    f.av.liveFecLevel = 4;
    f.config.TakeLiveFecLevel();
    EXPECT_EQ(f.settings.Audio_FECType, 4u);
    f.settings.Audio_AutoFEC = 0;
    f.av.liveFecLevel = 2;
    f.config.TakeLiveFecLevel();
    EXPECT_EQ(f.settings.Audio_FECType, 4u);
    EXPECT_EQ(f.config.FecModeCount(), 6);
}

TEST(AudioConfigTest, ReceivedValuesOutsideTheirRangeKeepTheSetting)
{
    const std::pair<const char*, void (*)(DeviceSettings&)> cases[] = {
        {"capture device past the list", [](DeviceSettings& s) { s.Audio_Capture = 2; }},
        {"playback device past the list", [](DeviceSettings& s) { s.Audio_Play = 0xFFFFFFFF; }},
        {"noise suppression 4", [](DeviceSettings& s) { s.Audio_Denoise = 4; }},
        {"gain control 9", [](DeviceSettings& s) { s.Audio_AGC = 9; }},
        {"FEC level past the modes", [](DeviceSettings& s) { s.Audio_FECType = 6; }},
        {"switch 2", [](DeviceSettings& s) { s.Audio_AEC = 2; }},
        {"switch 256", [](DeviceSettings& s) { s.Audio_AutoFEC = 256; }},
        {"own voice 7", [](DeviceSettings& s) { s.Audio_PlayLocal = 7; }},
        {"automatic volume 3", [](DeviceSettings& s) { s.Audio_AutoVolume = 3; }},
        {"silence detection 2", [](DeviceSettings& s) { s.Audio_ASC = 2; }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        AudioFixture f;
        const ClientSettings before = f.settings;
        DeviceSettings wanted = DeviceSettings::From(f.settings);
        change(wanted);
        EXPECT_EQ(f.config.ApplyAudioBlock(wanted, 1), 1);
        EXPECT_TRUE(f.calls.empty());
        EXPECT_EQ(DeviceSettings::From(f.settings), DeviceSettings::From(before));
    }
    // A good value beside a bad one is still applied.
    AudioFixture f;
    DeviceSettings wanted = DeviceSettings::From(f.settings);
    wanted.Audio_Denoise = 4;
    wanted.Audio_AGC = 0;
    f.config.ApplyAudioBlock(wanted, 1);
    EXPECT_EQ(f.calls, Calls{"Param 3 0"});
}

struct VideoFixture
{
    CallLog calls;
    FakeAv av{calls};
    FakePreview preview{calls};
    ClientSettings settings;
    Messages messages;
    CVideoConfig config{av, settings, &preview, messages.Fn()};
    VideoFixture()
    {
        av.videoDevices = {"Cam 0", "Cam 1"};
        av.encoders = {"WMV9", "MPEG-4"};
        av.videoFormats = {"160x120", "320x240", "640x480"};
        av.inputs = {"Composite", "S-Video"};
    }
};

const Calls kLocalStart = {"StartVideoCapture 0 2 1 0 256 800 600", "SetVideoSourceIndex 0", "SetFrameRate 15",
                           "StartLocalPreview", "SetLocalPreviewRender 1"};

TEST(VideoConfigTest, Starts)
{
    {
        VideoFixture f;
        EXPECT_EQ(f.config.StartVideo(), 1);
        Calls want = {"EnablePostProc 0", "EnableOverlay 1"};
        want.insert(want.end(), kLocalStart.begin(), kLocalStart.end());
        want.push_back("SetBitRate 256");
        EXPECT_EQ(f.calls, want);
        EXPECT_EQ(f.config.Formats(), f.av.videoFormats);
        EXPECT_EQ(f.config.Inputs(), f.av.inputs);
    }
    {
        SCOPED_TRACE("a device without inputs: no input and no frame rate on the local start");
        VideoFixture f;
        f.av.inputs.clear();
        EXPECT_EQ(f.config.StartLocalCapture(), 1);
        EXPECT_EQ(f.calls, (Calls{"StartVideoCapture 0 2 1 0 256 800 600", "StartLocalPreview",
                                  "SetLocalPreviewRender 1"}));
        f.calls.clear();
        EXPECT_EQ(f.config.StartRemoteCapture(), 1);
        EXPECT_EQ(f.calls, (Calls{"StartVideoCapture 0 2 1 0 256 800 600", "SetFrameRate 15"}));
    }
    {
        SCOPED_TRACE("an input past the device's inputs becomes 0");
        VideoFixture f;
        f.settings.Video_Input = 5;
        f.config.StartLocalCapture();
        EXPECT_EQ(f.settings.Video_Input, 0u);
    }
    {
        SCOPED_TRACE("failures: nothing shown locally, 61484 for a remote apply");
        VideoFixture f;
        f.av.videoFails = true;
        EXPECT_EQ(f.config.StartLocalCapture(), 0);
        EXPECT_TRUE(f.messages.shown.empty());
        EXPECT_EQ(f.config.StartRemoteCapture(), 0);
        EXPECT_EQ(f.messages.shown, (std::vector<std::pair<uint32_t, int>>{{61484, 5000}}));
        EXPECT_EQ(f.calls.size(), 2u);
        EXPECT_TRUE(f.config.Inputs().empty());
    }
}

struct VideoCase
{
    const char* what;
    void (*change)(DeviceSettings&);
    Calls calls;
};

TEST(VideoConfigTest, LocalOkMakesTheCallsOfWhatChanged)
{
    const VideoCase cases[] = {
        {"nothing changed", [](DeviceSettings&) {}, {}},
        {"overlay", [](DeviceSettings& s) { s.Video_UserOverlay = 0; }, {"EnableOverlay 0"}},
        {"post-processing", [](DeviceSettings& s) { s.Video_EnableImgFilter = 1; }, {"EnablePostProc 1"}},
        {"device", [](DeviceSettings& s) { s.Video_CaptureDev = 1; },
         {"StartVideoCapture 1 2 1 0 256 800 600", "SetVideoSourceIndex 0", "SetFrameRate 15", "StartLocalPreview",
          "SetLocalPreviewRender 1"}},
        {"encode mode", [](DeviceSettings& s) { s.Video_EncodeMode = 1; },
         {"StartVideoCapture 0 2 1 1 256 800 600", "SetVideoSourceIndex 0", "SetFrameRate 15", "StartLocalPreview",
          "SetLocalPreviewRender 1"}},
        {"input", [](DeviceSettings& s) { s.Video_Input = 1; }, {"SetVideoSourceIndex 1"}},
        {"bit rate alone starts no device", [](DeviceSettings& s) { s.Video_BitRate = 512; }, {"SetBitRate 512"}},
        {"frame rate", [](DeviceSettings& s) { s.Video_FrameRate = 30; }, {"SetFrameRate 30"}},
        {"overlay, size and bit rate",
         [](DeviceSettings& s) {
             s.Video_UserOverlay = 0;
             s.Video_Size = 1;
             s.Video_BitRate = 64;
         },
         {"EnableOverlay 0", "StartVideoCapture 0 1 1 0 256 800 600", "SetVideoSourceIndex 0", "SetFrameRate 15",
          "StartLocalPreview", "SetLocalPreviewRender 1", "SetBitRate 64"}},
    };
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.what);
        VideoFixture f;
        f.config.StartLocalCapture();
        f.calls.clear();
        DeviceSettings wanted = DeviceSettings::From(f.settings);
        wanted.pollingInterval = 45;
        c.change(wanted);
        f.config.ApplyLocal(wanted, 1, 1);
        EXPECT_EQ(f.calls, c.calls);
        EXPECT_EQ(DeviceSettings::From(f.settings), wanted);
        EXPECT_EQ(f.settings.videoPolling, 1u);
        EXPECT_EQ(f.settings.videoPollingInterval, 45u);
    }
    // Without inputs a changed input is neither set nor stored.
    VideoFixture f;
    f.av.inputs.clear();
    f.config.StartLocalCapture();
    f.calls.clear();
    DeviceSettings wanted = DeviceSettings::From(f.settings);
    wanted.Video_Input = 1;
    f.config.ApplyLocal(wanted, 0, 1);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(f.settings.Video_Input, 0u);
}

TEST(VideoConfigTest, ReceivedVideoBlock)
{
    const VideoCase cases[] = {
        {"equal to the settings", [](DeviceSettings&) {}, {}},
        {"input -1 is stored without an input call", [](DeviceSettings& s) { s.Video_Input = 0xFFFFFFFF; }, {}},
        {"input", [](DeviceSettings& s) { s.Video_Input = 1; }, {"SetVideoSourceIndex 1"}},
        {"device", [](DeviceSettings& s) { s.Video_CaptureDev = 1; },
         {"StartVideoCapture 1 2 1 0 256 800 600", "SetVideoSourceIndex 0", "SetFrameRate 15"}},
        {"filter and overlay", [](DeviceSettings& s) { s.Video_EnableImgFilter = 1, s.Video_UserOverlay = 0; },
         {"EnablePostProc 1", "EnableOverlay 0"}},
        {"bit rate and frame rate start no device",
         [](DeviceSettings& s) { s.Video_BitRate = 0, s.Video_FrameRate = 5; }, {"SetBitRate 0", "SetFrameRate 5"}},
        {"polling interval is only stored", [](DeviceSettings& s) { s.pollingInterval = 60; }, {}},
    };
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.what);
        VideoFixture f;
        DeviceSettings wanted = DeviceSettings::From(f.settings);
        c.change(wanted);
        f.config.ApplyVideoBlock(wanted, 1);
        EXPECT_EQ(f.calls, c.calls);
        EXPECT_EQ(DeviceSettings::From(f.settings), wanted);
    }
}

TEST(VideoConfigTest, ReceivedValuesOutsideTheirRangeKeepTheSetting)
{
    const std::pair<const char*, void (*)(DeviceSettings&)> cases[] = {
        {"device past the list", [](DeviceSettings& s) { s.Video_CaptureDev = 2; }},
        {"encoder past the list", [](DeviceSettings& s) { s.Video_Encoder = 2; }},
        {"encode mode 2", [](DeviceSettings& s) { s.Video_EncodeMode = 2; }},
        {"bit rate 2049", [](DeviceSettings& s) { s.Video_BitRate = 2049; }},
        {"frame rate 12", [](DeviceSettings& s) { s.Video_FrameRate = 12; }},
        {"frame rate 0", [](DeviceSettings& s) { s.Video_FrameRate = 0; }},
        {"polling interval 0", [](DeviceSettings& s) { s.pollingInterval = 0; }},
        {"polling interval -5", [](DeviceSettings& s) { s.pollingInterval = uint32_t(-5); }},
        {"post-processing 2", [](DeviceSettings& s) { s.Video_EnableImgFilter = 2; }},
        {"overlay 9", [](DeviceSettings& s) { s.Video_UserOverlay = 9; }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        VideoFixture f;
        const ClientSettings before = f.settings;
        DeviceSettings wanted = DeviceSettings::From(f.settings);
        change(wanted);
        EXPECT_EQ(f.config.ApplyVideoBlock(wanted, 1), 1);
        EXPECT_TRUE(f.calls.empty());
        EXPECT_EQ(DeviceSettings::From(f.settings), DeviceSettings::From(before));
    }
}

TEST(VideoConfigTest, SelectDevice)
{
    VideoFixture f;
    int hasVideo = 7;
    EXPECT_EQ(f.config.SelectDevice(0, 2, hasVideo), 0); // the current one
    EXPECT_EQ(f.config.SelectDevice(2, 2, hasVideo), 0); // past the list
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(hasVideo, 7);
    f.av.videoFails = true;
    EXPECT_EQ(f.config.SelectDevice(1, 2, hasVideo), 1);
    EXPECT_EQ(f.settings.Video_CaptureDev, 1u);
    EXPECT_EQ(hasVideo, 0);
    EXPECT_EQ(f.calls, Calls{"StartVideoCapture 1 2 1 0 256 800 600"});
}

} // namespace
