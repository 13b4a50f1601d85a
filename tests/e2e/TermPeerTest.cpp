// The terminal's receiver and hidden frame in this process over the real
// libkelvane.so (virtual audio device, test-pattern camera), logged in to the
// real server program beside an AvPeer process: the peer watches the
// terminal's camera and speaks, and an operator login in this process asks
// for the terminal's device report and sets and clears the banner.
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AudioDevice.h"
#include "AvTestSupport.h"
#include "Commands.h"
#include "DeviceReport.h"
#include "DlgBanner.h"
#include "Fakes.h"
#include "Kelvane.h"
#include "ParticipantLogin.h"
#include "TermCmdReceiver.h"
#include "TermMainFrame.h"
#include "TermPeerSupport.h"
#include "VelkronProcess.h"
#include "WavFile.h"

namespace {
using namespace termpeer;
using Bytes = std::vector<uint8_t>;

constexpr int kPeerToneHz = 440;
constexpr int kTerminalToneHz = 660;

// Keeps every command that reaches the operator.
class PacketLog final : public INetSocketListener
{
public:
    int OnCommand(const uint8_t* data, int size) override
    {
        std::lock_guard guard(m_lock);
        m_packets.emplace_back(data, data + size);
        return 1;
    }
    void OnError(int, int) override {}
    void OnClose() override {}

    std::vector<BroadcastData> Broadcasts()
    {
        std::lock_guard guard(m_lock);
        std::vector<BroadcastData> out;
        for (const Bytes& p : m_packets)
            if (auto b = ParseCommand<BroadcastData>(p))
                out.push_back(*b);
        return out;
    }
    size_t Count(uint16_t id)
    {
        std::lock_guard guard(m_lock);
        return size_t(std::count_if(m_packets.begin(), m_packets.end(),
                                    [id](const Bytes& p) { return PacketCommandId(p) == id; }));
    }

private:
    ~PacketLog() override = default;
    std::mutex m_lock;
    std::vector<Bytes> m_packets;
};

class TermPeerTest : public ::testing::Test
{
protected:
    TermPeerTest()
    {
        App();
        AUDIO_MGR_Init(1, 16000);
    }
    ~TermPeerTest() override
    {
        operatorLogin.commands.Close();
        if (frame && !frame->IsClosed())
            frame->close();
        terminal.commands.Close();
        if (receiver)
            receiver->Release();
        frame.reset();
        operatorLog->Release();
        AudioVirtual_SetPlaybackWav(nullptr);
        AUDIO_MGR_Release();
    }

    // The server, the terminal with its devices running on the virtual audio
    // device and the test-pattern camera (352 x 288 at 25 fps), and the operator.
    void StartTerminal()
    {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.WaitStarted()) << server.Console();
        ASSERT_TRUE(UseVirtualDevices(av, settings)) << "the virtual audio device and the test-pattern camera";
        AudioVirtual_SetCaptureTone(kTerminalToneHz, 8000);
        AudioVirtual_SetPlaybackWav(played.c_str());

        pavistra::TermContext context{terminal.commands, av, terminal.params, settings, terminal.language,
                                      terminal.users};
        context.restart.programPath = [] { return std::string(); };
        receiver = new CTermCmdReceiver(context);
        ASSERT_TRUE(terminal.Join(server.tcpPort, "terminal", receiver));
        terminalId = terminal.params.userId;
        frame = std::make_unique<pavistra::CMainFrame>(context);
        receiver->SetFrame(frame.get());
        ASSERT_TRUE(frame->Create());
        // The frame's own start-up timer starts the devices.
        ASSERT_TRUE(PumpUntil([&] { return frame->VideoStarted() && frame->AudioStarted(); }, 10s));
        ASSERT_TRUE(operatorLogin.Join(server.tcpPort, "operator", operatorLog));
        ASSERT_TRUE(PumpUntil([&] { return operatorLogin.users.IsUserExist(terminalId) != 0; }));
    }
    // The device report the terminal answers the operator with.
    std::optional<DeviceReport> AskReport()
    {
        const size_t before = operatorLog->Broadcasts().size();
        const Bytes request = DeviceReport::WriteRequest();
        const uint32_t to[] = {terminalId};
        if (!operatorLogin.commands.SendData(to, request.data(), uint16_t(request.size())))
            return std::nullopt;
        if (!PumpUntil([&] { return operatorLog->Broadcasts().size() > before; }))
            return std::nullopt;
        const BroadcastData answer = operatorLog->Broadcasts().back();
        if (answer.senderUserID != terminalId || answer.data.size() != DeviceReport::kSize)
            return std::nullopt;
        return DeviceReport::ReadReport(answer.data);
    }

    TempDir dir;
    const std::string played = dir / "terminal.wav";
    Velkron server;
    WatchedAv av;
    CallLog operatorCalls;
    FakeAv operatorAv{operatorCalls};
    ClientSettings settings;
    ParticipantLogin terminal{av, ParticipantLogin::kLoopback};
    ParticipantLogin operatorLogin{operatorAv, ParticipantLogin::kLoopback};
    PacketLog* operatorLog = new PacketLog;
    CTermCmdReceiver* receiver = nullptr;
    std::unique_ptr<pavistra::CMainFrame> frame;
    uint32_t terminalId = 0;
};

TEST_F(TermPeerTest, WatchedTerminalSendsItsTestPatternUntilTheWatcherStopsAndPlaysTheSpeaker)
{
    StartTerminal();
    AvPeerProcess peer(AV_PEER_PROGRAM, {std::to_string(server.tcpPort), "ann", std::to_string(kPeerToneHz),
                                         "1", dir / "ann.wav"});
    const uint32_t peerId = uint32_t(PeerNumber(peer, "id"));
    ASSERT_NE(peerId, 0u);

    // The server's 2069 starts the terminal's sending; the pictures reach the peer.
    peer.Say("watch " + std::to_string(terminalId));
    ASSERT_NE(PeerNumber(peer, "recv-video"), 0u) << "the peer's receiver is bound";
    ASSERT_TRUE(PumpUntil([&] { return av.startSends == 1; }));
    EXPECT_NE(av.sendPort.load(), 0);
    uint64_t frames = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            peer.Say("frames");
            frames = PeerNumber(peer, "frames");
            if (frames < 50)
                std::this_thread::sleep_for(200ms);
            return frames >= 50;
        },
        90s))
        << frames << " frames";
    peer.Say("report");
    EXPECT_EQ(PeerNumber(peer, "order-faults", 60000), 0u);
    const uint64_t unreadable = PeerNumber(peer, "unreadable");
    EXPECT_LT(unreadable * 4, frames) << "the test pattern's number shows in most pictures";
    EXPECT_EQ(PeerNumber(peer, "not-rising"), 0u) << "each number shown later than the one before";

    // The watcher stops: the server's 2087 stops the terminal's sending.
    peer.Say("stop-video " + std::to_string(terminalId));
    ASSERT_EQ(PeerNumber(peer, "stopped-video"), 1u);
    EXPECT_TRUE(PumpUntil([&] { return av.stopSends == 1; })) << "the terminal stopped sending";
    EXPECT_EQ(av.startSends, 1);

    // The peer takes the floor: its voice joins the terminal's playback.
    peer.Say("speak");
    ASSERT_TRUE(PumpUntil([&] { return frame->AudioSources().count(peerId) == 1; }));
    // Some seconds of it to listen to, with room for a loaded machine's late start.
    PumpUntil([] { return false; }, 7s);
    // The frame's close stops the playback, which finishes the file; the peer
    // leaves afterwards, so no silence after its leaving is played.
    frame->close();
    ASSERT_TRUE(frame->IsClosed());
    EXPECT_EQ(peer.Quit(), 0);

    WavData wav;
    std::string error;
    ASSERT_TRUE(ReadWavFile(played, wav, error)) << error;
    const auto& pcm = wav.samples;
    size_t start = 0;
    while (start < pcm.size() && std::abs(pcm[start]) < 1000)
        ++start;
    start += size_t(wav.sampleRate);
    ASSERT_GT(pcm.size(), start + size_t(wav.sampleRate) * 3) << "the terminal played the voice for a while";
    const std::span<const int16_t> heard(pcm.data() + start, pcm.size() - start);
    EXPECT_GE(ToneBlocksAbove(heard, kPeerToneHz, wav.sampleRate, 20), 0.9) << "the peer's 440 Hz, cleanly";
    EXPECT_LT(TonePower(heard, kTerminalToneHz, wav.sampleRate), TonePower(heard, kPeerToneHz, wav.sampleRate) / 1000)
        << "and not the terminal's own voice";
}

TEST_F(TermPeerTest, OperatorSeesTheRealDevicesAndTheCurrentCameraIndexChangesNothing)
{
    StartTerminal();

    // The report names the virtual audio devices and the test-pattern camera
    // after the machine's cameras.
    const auto report = AskReport();
    ASSERT_TRUE(report);
    const auto& lists = report->lists;
    EXPECT_GE(IndexOf(lists[DeviceReport::kAudioCaptures], VirtualAudioBackend::kCaptureName), 0);
    EXPECT_GE(IndexOf(lists[DeviceReport::kAudioPlays], VirtualAudioBackend::kPlaybackName), 0);
    ASSERT_FALSE(lists[DeviceReport::kVideoDevices].empty());
    EXPECT_EQ(lists[DeviceReport::kVideoDevices].back(), TestPatternCamera::kName);
    EXPECT_EQ(report->settings.Video_CaptureDev, settings.Video_CaptureDev);

    // The camera in use, named again: no capture restarts, no announcement.
    // The report asked for afterwards comes back on the same path, behind it.
    const int captures = av.videoCaptures;
    const size_t announcements = operatorLog->Count(CMD_USER_DEVICE_INFO);
    ASSERT_TRUE(operatorLogin.commands.SendSelectVideoDevice(terminalId, uint8_t(settings.Video_CaptureDev)));
    ASSERT_TRUE(AskReport());
    EXPECT_EQ(av.videoCaptures, captures);
    EXPECT_EQ(operatorLog->Count(CMD_USER_DEVICE_INFO), announcements);

    // The banner shows, and an empty one hides it.
    ASSERT_TRUE(operatorLogin.commands.SendSetBanner(2, 0x00FF00, "Welcome, terminal"));
    ASSERT_TRUE(PumpUntil([&] { return frame->BannerText() == "Welcome, terminal"; }));
    ASSERT_TRUE(operatorLogin.commands.SendSetBanner(2, 0x00FF00, ""));
    ASSERT_TRUE(PumpUntil([&] { return frame->BannerText().empty(); }));
    EXPECT_FALSE(frame->Banner()->isVisible());
    EXPECT_FALSE(frame->IsClosed());
}

} // namespace
