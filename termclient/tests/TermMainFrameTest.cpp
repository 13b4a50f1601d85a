#include "TermFrameFixture.h"

#include "DeviceReport.h"
#include "DlgBanner.h"
#include "VideoControl_Dlg.h"

#include <QKeyEvent>
#include <algorithm>

namespace {

using Calls = std::vector<std::string>;

// What the start-up runs with the default settings (two inputs, format 0 = codec 9).
const Calls kStartDevices = {"StopAudioCapture",
                             "StartAudioCapture 0",
                             "Param 10 9",
                             "SetAEC 1",
                             "SetVolumeControl 0",
                             "AutoSetFEC 1",
                             "Param 1 1",
                             "Param 2 1",
                             "Param 3 1",
                             "Param 7 1",
                             "StopPlay",
                             "StartPlay 0",
                             "SetPlayLocal 0",
                             "EnablePostProc 0",
                             "EnableOverlay 1",
                             "StartVideoCapture 0 2 1 0 256 0 0",
                             "SetVideoSourceIndex 0",
                             "SetFrameRate 25",
                             "SetBitRate 256"};
const Calls kStopMedia = {"StopSend", "DisconnectAudio", "StopAudioCapture", "StopPlay", "StopVideoCapture"};

Calls Join(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class TermMainFrameTest : public TermFixture
{
};

TEST_F(TermMainFrameTest, CreationConnectsAudioMakesHiddenPanelsAndStartsTimers)
{
    pavistra::CMainFrame& frame = Frame();
    EXPECT_EQ(frame.property("Brenfold").toInt(), 1);
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(creationCalls, (Calls{"ConnectAudio 5 7 127.0.0.1 7010"}));
    EXPECT_EQ(timers.running, (std::map<int, int>{{1000, 10}, {5000, 5000}}));
    ASSERT_NE(frame.Banner(), nullptr);
    EXPECT_FALSE(frame.Banner()->isVisible());
    ASSERT_NE(frame.CameraPanel(), nullptr);
    EXPECT_FALSE(frame.CameraPanel()->isVisible());
    EXPECT_NE(frame.CameraPanel()->Controller(), nullptr) << "the camera type of the settings";
    EXPECT_TRUE(SentIds().empty());
}

TEST_F(TermMainFrameTest, StartTimerRunsDevicesOnceThenKeepAliveTicks)
{
    pavistra::CMainFrame& frame = Frame();
    frame.OnTimer(pavistra::CMainFrame::kStartDevicesTimer);
    EXPECT_EQ(calls, kStartDevices);
    EXPECT_EQ(timers.running, (std::map<int, int>{{5000, 5000}}));
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_EQ(Announced(socket->sent[0]), (std::vector<int>{1, 1, 2, 0}));
    EXPECT_EQ(frame.InputCount(), 2);
    socket->sent.clear();

    calls.clear();
    frame.OnTimer(pavistra::CMainFrame::kKeepAliveTimer);
    frame.OnTimer(pavistra::CMainFrame::kKeepAliveTimer);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(SentIds(), (std::vector<uint16_t>{CMD_KEEPALIVE, CMD_KEEPALIVE}));
}

TEST_F(TermMainFrameTest, FailedStartsAreAnnouncedAsTheyAre)
{
    pavistra::CMainFrame& frame = Frame();
    frame.StartDevices();
    socket->sent.clear();
    calls.clear();

    av.capFails = true;
    av.videoFails = true;
    av.inputs = {};
    frame.StartDevices();
    // No format without a capture, no input nor frame rate without video.
    EXPECT_EQ(calls, (Calls{"StopAudioCapture", "StartAudioCapture 0", "SetAEC 1", "SetVolumeControl 0",
                            "AutoSetFEC 1", "Param 1 1", "Param 2 1", "Param 3 1", "Param 7 1", "StopPlay",
                            "StartPlay 0", "SetPlayLocal 0", "EnablePostProc 0", "EnableOverlay 1",
                            "StartVideoCapture 0 2 1 0 256 0 0", "SetBitRate 256"}));
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_EQ(Announced(socket->sent[0]), (std::vector<int>{0, 0, 2, 0}));
    EXPECT_EQ(frame.InputCount(), 2) << "a failed start keeps the inputs of the last good one";
}

TEST_F(TermMainFrameTest, InputPastTheDeviceInputsFallsBackToTheFirst)
{
    settings.Video_Input = 2;
    settings.Audio_Format = 5;
    pavistra::CMainFrame& frame = Frame();
    EXPECT_EQ(frame.StartVideoCapture(), 1);
    EXPECT_EQ(settings.Video_Input, 0u);
    EXPECT_EQ(calls,
              (Calls{"StartVideoCapture 0 2 1 0 256 0 0", "SetVideoSourceIndex 0", "SetFrameRate 25"}));
    calls.clear();
    EXPECT_EQ(frame.StartAudioCapture(), 1);
    EXPECT_EQ(settings.Audio_Format, 0u);
    EXPECT_EQ(calls, (Calls{"StopAudioCapture", "StartAudioCapture 0", "Param 10 9"}));
}

TEST_F(TermMainFrameTest, SwitchVideoDeviceIgnoresCurrentAndMissingDevices)
{
    pavistra::CMainFrame& frame = Frame();
    struct Case
    {
        uint8_t index;
        int result;
        Calls calls;
    };
    const Case cases[] = {
        {0, 0, {}},   // the device in use
        {2, 0, {}},   // past the two devices
        {255, 0, {}}, // far past them
        {1, 1, {"StartVideoCapture 1 2 1 0 256 0 0", "SetVideoSourceIndex 0", "SetFrameRate 25"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.index));
        calls.clear();
        socket->sent.clear();
        EXPECT_EQ(frame.SwitchVideoDevice(c.index), c.result);
        EXPECT_EQ(calls, c.calls);
        if (c.result) {
            ASSERT_EQ(socket->sent.size(), 1u);
            EXPECT_EQ(Announced(socket->sent[0]), (std::vector<int>{0, 1, 2, 1}));
            EXPECT_EQ(settings.Video_CaptureDev, 1u);
        } else {
            EXPECT_TRUE(socket->sent.empty());
        }
    }
}

TEST_F(TermMainFrameTest, DeviceReportGoesToTheRequesterAlone)
{
    Frame().SendDeviceReport(12);
    ASSERT_EQ(socket->sent.size(), 1u);
    const auto command = ParseCommand<SendBroadcastData>(socket->sent[0]);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->addressees, (std::vector<uint32_t>{12}));
    ASSERT_EQ(command->data.size(), DeviceReport::kSize);
    EXPECT_EQ(DeviceReport::SubTypeOf(command->data), DeviceReport::kReport);
    const auto report = DeviceReport::ReadReport(command->data);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->settings, DeviceSettings::From(settings));
    EXPECT_EQ(report->settings.pollingInterval, 15u);
    EXPECT_EQ(report->lists[DeviceReport::kVideoDevices], av.videoDevices);
    EXPECT_EQ(report->lists[DeviceReport::kVideoInputs], av.inputs);
    EXPECT_EQ(report->lists[DeviceReport::kAudioPlays], av.playDevices);
    EXPECT_EQ(report->lists[DeviceReport::kAudioFormats], (std::vector<std::string>{"G.711", "G.723.1"}));
    EXPECT_EQ(report->lists[DeviceReport::kEncodeModes].size(), 2u);
}

struct ApplyCase
{
    const char* name;
    void (*change)(DeviceSettings&);
    Calls calls;
    bool inRange = true; // false: the settings stay as they were
};

const ApplyCase kApplyCases[] = {
    {"bit rate only", [](DeviceSettings& s) { s.Video_BitRate = 512; }, {"SetBitRate 512"}},
    {"playback device", [](DeviceSettings& s) { s.Audio_Play = 1; }, {"StopPlay", "StartPlay 1"}},
    {"encode format",
     [](DeviceSettings& s) { s.Audio_Format = 1; },
     {"StopAudioCapture", "StartAudioCapture 0", "Param 10 4"}},
    {"capture device",
     [](DeviceSettings& s) { s.Audio_Capture = 1; },
     {"StopAudioCapture", "StartAudioCapture 1", "Param 10 9"}},
    {"fixed FEC level",
     [](DeviceSettings& s) { s.Audio_FECType = 3, s.Audio_AutoFEC = 0; },
     {"Param 7 3", "AutoSetFEC 0"}},
    {"audio processing in order",
     [](DeviceSettings& s) {
         s.Audio_AutoVolume = 1, s.Audio_AGC = 2, s.Audio_AEC = 0, s.Audio_ASC = 0, s.Audio_PlayLocal = 1,
         s.Audio_Denoise = 3;
     },
     {"Param 1 3", "SetPlayLocal 1", "Param 2 0", "SetAEC 0", "Param 3 2", "SetVolumeControl 1"}},
    {"render switches",
     [](DeviceSettings& s) { s.Video_EnableImgFilter = 1, s.Video_UserOverlay = 0; },
     {"EnablePostProc 1", "EnableOverlay 0"}},
    {"video device",
     [](DeviceSettings& s) { s.Video_CaptureDev = 1; },
     {"StartVideoCapture 1 2 1 0 256 0 0", "SetVideoSourceIndex 0", "SetFrameRate 25"}},
    {"capture format and encoder",
     [](DeviceSettings& s) { s.Video_Size = 0, s.Video_Encoder = 0, s.Video_EncodeMode = 1; },
     {"StartVideoCapture 0 0 0 1 256 0 0", "SetVideoSourceIndex 0", "SetFrameRate 25"}},
    {"input", [](DeviceSettings& s) { s.Video_Input = 1; }, {"SetVideoSourceIndex 1"}},
    {"no input selected", [](DeviceSettings& s) { s.Video_Input = 0xFFFFFFFFu; }, {}},
    {"frame rate", [](DeviceSettings& s) { s.Video_FrameRate = 15; }, {"SetFrameRate 15"}},
    {"polling interval", [](DeviceSettings& s) { s.pollingInterval = 30; }, {}},
    {"values out of range keep the settings",
     [](DeviceSettings& s) {
         s.Video_BitRate = 5000, s.Video_FrameRate = 7, s.Audio_Capture = 9, s.Audio_Play = 2,
         s.Video_CaptureDev = 2, s.Video_Encoder = 9, s.Audio_Denoise = 4, s.Audio_FECType = 6,
         s.Audio_AEC = 2;
     },
     {},
     false},
};

TEST_F(TermMainFrameTest, RemoteConfigAppliesEachChangedValueInOrder)
{
    for (const ApplyCase& c : kApplyCases) {
        SCOPED_TRACE(c.name);
        settings = ClientSettings();
        settings.Video_FrameRate = 25;
        Renew();
        DeviceReport record;
        record.settings = DeviceSettings::From(settings);
        c.change(record.settings);
        const DeviceSettings before = DeviceSettings::From(settings);
        const DeviceSettings expected = record.settings;
        const std::vector<uint8_t> data = record.WriteApply();
        frame->ApplyRemoteConfig(data.data(), data.size());
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(DeviceSettings::From(settings), c.inRange ? expected : before);
        EXPECT_EQ(SentIds(), (std::vector<uint16_t>{CMD_USER_AV_INFO}));
    }
}

TEST_F(TermMainFrameTest, RemoteConfigStoresWhatItApplies)
{
    pavistra::CMainFrame& frame = Frame();
    DeviceReport record;
    record.settings = DeviceSettings::From(settings);
    record.settings.Video_Input = 0xFFFFFFFFu;
    record.settings.pollingInterval = 45;
    record.settings.Video_BitRate = 384;
    const std::vector<uint8_t> data = record.WriteApply();

    frame.ApplyRemoteConfig(data.data(), DeviceReport::kApplySize - 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(socket->sent.empty()) << "a record of 103 bytes is not applied nor announced";

    std::vector<uint8_t> longer = data;
    longer.resize(200, 0xEE);
    frame.ApplyRemoteConfig(longer.data(), longer.size());
    EXPECT_EQ(calls, (Calls{"SetBitRate 384"}));
    EXPECT_EQ(settings.Video_Input, 0xFFFFFFFFu);
    EXPECT_EQ(settings.videoPollingInterval, 45u);
    EXPECT_EQ(settings.Video_BitRate, 384u);
    EXPECT_EQ(SentIds(), (std::vector<uint16_t>{CMD_USER_AV_INFO}));
}

TEST_F(TermMainFrameTest, RestartRunsOncePerLossWithTheLoginOnItsCommandLine)
{
    pavistra::CMainFrame& frame = Frame();
    receiver->OnError(104, 0);
    receiver->OnClose();
    Pump();
    EXPECT_EQ(calls, Join({kStopMedia, {"sleep 5000", "spawn"}, kStopMedia, {"Disconnect"}}));
    EXPECT_EQ(spawned, (std::vector<std::string>{programPath}));
    EXPECT_EQ(spawnedArgs,
              (std::vector<std::string>{"--password-fd", "3", "127.0.0.1", "test", "5", "Room 4 terminal"}));
    EXPECT_EQ(spawnedSecret, "s3cret pw");
    EXPECT_TRUE(frame.IsClosed());
    EXPECT_TRUE(timers.running.count(pavistra::CMainFrame::kKeepAliveTimer) == 0);

    // A late report of the same loss starts nothing more.
    calls.clear();
    receiver->OnClose();
    Pump();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(spawned.size(), 1u);
}

TEST_F(TermMainFrameTest, RestartWithoutOwnPathOnlyCloses)
{
    programPath.clear();
    pavistra::CMainFrame& frame = Frame();
    receiver->OnClose();
    Pump();
    EXPECT_EQ(calls, Join({kStopMedia, kStopMedia, {"Disconnect"}}));
    EXPECT_TRUE(spawned.empty());
    EXPECT_TRUE(frame.IsClosed());
}

// A server that stops ends the conference first and then drops the
// connection: the terminal comes back with the same login, once. A kick ends
// it for good, the connection's loss behind it too.
TEST_F(TermMainFrameTest, ConferenceEndRestartsOnceAndKickEndsForGood)
{
    ConfEnd end;
    end.reason = 32773;
    UserKicked kicked;
    const struct
    {
        std::vector<uint8_t> packet;
        size_t starts;
    } cases[] = {{EncodeCommand(CommandHeader{}, end), 1}, {EncodeCommand(CommandHeader{}, kicked), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(PacketCommandId(c.packet));
        Renew();
        spawned.clear();
        spawnedArgs.clear();
        ASSERT_EQ(receiver->OnCommand(c.packet.data(), int(c.packet.size())), 1);
        receiver->OnError(104, 0);
        receiver->OnClose();
        Pump();
        EXPECT_TRUE(frame->IsClosed());
        EXPECT_EQ(spawned.size(), c.starts);
        if (c.starts)
            EXPECT_EQ(spawnedArgs, (std::vector<std::string>{"--password-fd", "3", "127.0.0.1", "test", "5",
                                                             "Room 4 terminal"}));
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "StopSend"), int(c.starts) + 1);
    }
}

TEST_F(TermMainFrameTest, CloseEndsOnceAndEscapeIsSwallowed)
{
    pavistra::CMainFrame& frame = Frame();
    for (QWidget* target : {static_cast<QWidget*>(&frame), static_cast<QWidget*>(frame.Banner()),
                            static_cast<QWidget*>(frame.CameraPanel())}) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        escape.ignore();
        QApplication::sendEvent(target, &escape);
        EXPECT_TRUE(escape.isAccepted());
    }
    Pump();
    EXPECT_FALSE(frame.IsClosed());
    EXPECT_TRUE(calls.empty());

    frame.close();
    frame.close();
    EXPECT_EQ(calls, Join({kStopMedia, {"Disconnect"}}));
    EXPECT_TRUE(frame.IsClosed());
}

TEST_F(TermMainFrameTest, BannerShowsTextAndHidesOnEmptyText)
{
    pavistra::CMainFrame& frame = Frame();
    frame.Banner()->SetStepInterval(kInfinite);
    frame.ShowBanner("Welcome to the conference", 3, 0x0000FF);
    EXPECT_TRUE(frame.Banner()->isVisible());
    EXPECT_EQ(frame.Banner()->PassesLeft(), 3);
    frame.ShowBanner("", 3, 0x0000FF);
    EXPECT_FALSE(frame.Banner()->isVisible());
}

} // namespace
