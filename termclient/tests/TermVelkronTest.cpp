// The terminal's receiver and hidden frame logged in to the real server, with
// a second participant that drives it through the server, and the server's
// end and loss as the terminal sees them.
#include "TermFrameFixture.h"

#include "DeviceReport.h"
#include "DlgBanner.h"
#include "ParticipantLogin.h"
#include "VelkronProcess.h"

#include <QApplication>

namespace {

using Bytes = std::vector<uint8_t>;

template <class Pred> bool Await(Pred done)
{
    return WaitUntil([&] {
        QApplication::processEvents();
        return done();
    });
}

// Keeps every command that reaches a participant.
class PacketLog final : public INetSocketListener
{
public:
    std::vector<Bytes> packets;
    int OnCommand(const uint8_t* data, int size) override
    {
        packets.emplace_back(data, data + size);
        return 1;
    }
    void OnError(int, int) override {}
    void OnClose() override {}

    // The broadcast data received, in order.
    std::vector<BroadcastData> Broadcasts() const
    {
        std::vector<BroadcastData> out;
        for (const Bytes& p : packets)
            if (auto b = ParseCommand<BroadcastData>(p))
                out.push_back(*b);
        return out;
    }
    size_t Count(uint16_t id) const
    {
        return size_t(std::count_if(packets.begin(), packets.end(),
                                    [id](const Bytes& p) { return PacketCommandId(p) == id; }));
    }

private:
    ~PacketLog() override = default;
};

class TermVelkronTest : public ::testing::Test
{
protected:
    TermVelkronTest()
    {
        TermTestApp();
        settings.Video_CameraType = kPelcoRow;
        settings.Video_ControlPort = 1;
        for (size_t i = 0; i < camera.portPaths.size(); ++i)
            camera.portPaths[i] = ports / ("ttyCam" + std::to_string(i + 1));
        std::filesystem::create_symlink(pty.path, camera.portPaths[0]);
    }
    ~TermVelkronTest() override
    {
        ann.commands.Close();
        terminal.commands.Close();
        if (receiver)
            receiver->Release();
        frame.reset();
        annLog->Release();
    }

    // The terminal logs in first, then Ann; the terminal's devices are started.
    void JoinBoth()
    {
        ASSERT_TRUE(server.Start() && server.WaitStarted());
        pavistra::TermContext context{terminal.commands, av, terminal.params, settings, terminal.language,
                                      terminal.users};
        context.camera = camera;
        context.timers = &timers;
        context.restart.programPath = [] { return std::string("/opt/quillon/pavistra"); };
        context.restart.spawn = [this](const std::string&, const std::vector<std::string>& args,
                                       std::string_view secret) {
            spawnedArgs.push_back(args);
            spawnedSecret = std::string(secret);
            return pid_t(4242);
        };
        context.restart.wait = [](int) {};
        receiver = new CTermCmdReceiver(context);
        ASSERT_TRUE(terminal.Join(server.tcpPort, "terminal", receiver));
        frame = std::make_unique<pavistra::CMainFrame>(context);
        receiver->SetFrame(frame.get());
        ASSERT_TRUE(frame->Create());
        frame->OnTimer(pavistra::CMainFrame::kStartDevicesTimer);
        ASSERT_TRUE(ann.Join(server.tcpPort, "ann", annLog));
        terminalId = terminal.params.userId;
        ASSERT_TRUE(Await([&] { return ann.users.IsUserExist(terminalId) != 0; }));
        calls.clear();
    }
    bool Called(const std::string& call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    Velkron server;
    CallLog calls;
    TermAv av{calls};
    ClientSettings settings;
    TempDir ports;
    PtyPair pty;
    CameraEnvironment camera;
    RecordedTimers timers;
    // The logins' own media managers, which nothing here looks at.
    CallLog terminalLoginCalls, annLoginCalls;
    FakeAv terminalLoginAv{terminalLoginCalls}, annLoginAv{annLoginCalls};
    ParticipantLogin terminal{terminalLoginAv, ParticipantLogin::kLoopback};
    ParticipantLogin ann{annLoginAv, ParticipantLogin::kLoopback};
    PacketLog* annLog = new PacketLog;
    CTermCmdReceiver* receiver = nullptr;
    std::unique_ptr<pavistra::CMainFrame> frame;
    uint32_t terminalId = 0;
    std::vector<std::vector<std::string>> spawnedArgs;
    std::string spawnedSecret;
};

TEST_F(TermVelkronTest, AnotherParticipantDrivesTheTerminalThroughTheServer)
{
    JoinBoth();
    const uint32_t to[] = {terminalId};

    // The device report, asked for and answered through the server.
    const Bytes request = DeviceReport::WriteRequest();
    ASSERT_TRUE(ann.commands.SendData(to, request.data(), uint16_t(request.size())));
    ASSERT_TRUE(Await([&] { return !annLog->Broadcasts().empty(); }));
    const BroadcastData answer = annLog->Broadcasts().front();
    EXPECT_EQ(answer.senderUserID, terminalId);
    const auto report = DeviceReport::ReadReport(answer.data);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->lists[DeviceReport::kVideoDevices], av.videoDevices);
    EXPECT_TRUE(calls.empty()) << "a report drives no device";

    // A bit rate only: no capture restarts, the devices are announced again.
    DeviceReport apply;
    apply.settings = report->settings;
    apply.settings.Video_BitRate = 700;
    const Bytes record = apply.WriteApply();
    const size_t deviceInfos = annLog->Count(CMD_USER_DEVICE_INFO);
    ASSERT_TRUE(ann.commands.SendData(to, record.data(), uint16_t(record.size())));
    ASSERT_TRUE(Await([&] { return Called("SetBitRate 700"); }));
    EXPECT_EQ(calls, (CallLog{"SetBitRate 700"}));
    EXPECT_TRUE(Await([&] { return annLog->Count(CMD_USER_DEVICE_INFO) > deviceInfos; }));

    // The camera: Ann's 2090 reaches the terminal's controller as 2091.
    const uint8_t left = 1;
    ASSERT_TRUE(ann.commands.SendCameraControl(terminalId, &left, 1));
    const auto pelcoLeft = Hex("FF 01 00 04 20 00 25");
    std::vector<uint8_t> got;
    ASSERT_TRUE(Await([&] {
        const auto more = pty.Drain(1);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= pelcoLeft.size();
    }));
    EXPECT_EQ(got, pelcoLeft);

    // Another capture device by the server's notice.
    calls.clear();
    ASSERT_TRUE(ann.commands.SendSelectVideoDevice(terminalId, 1));
    ASSERT_TRUE(Await([&] { return Called("StartVideoCapture 1 2 1 0 700 0 0"); }));
    EXPECT_EQ(settings.Video_CaptureDev, 1u);

    // The banner, as the server relays it to everybody.
    ASSERT_TRUE(ann.commands.SendSetBanner(2, 0x00FF00, "Welcome, terminal"));
    ASSERT_TRUE(Await([&] { return frame->BannerText() == "Welcome, terminal"; }));
    EXPECT_TRUE(frame->Banner()->isVisible());
    EXPECT_FALSE(frame->IsClosed());
}

// The server's end, however it came: the terminal closes and starts its next
// instance with the same login, once. Stopped in order the server sends the
// conference end (24 bytes) first and then drops the connection.
class TermVelkronEndTest : public TermVelkronTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(TermVelkronEndTest, ServerStoppedOrLostRestartsTheTerminalOnce)
{
    JoinBoth();
    kill(server.Pid(), GetParam());
    ASSERT_TRUE(Await([&] { return frame->IsClosed(); }));
    QApplication::processEvents();
    ASSERT_EQ(spawnedArgs.size(), 1u);
    EXPECT_EQ(spawnedArgs[0],
              (std::vector<std::string>{"--password-fd", "3", "127.0.0.1", "test", "1", "terminal"}));
    EXPECT_EQ(spawnedSecret, "pw");
}

INSTANTIATE_TEST_SUITE_P(StopSignals, TermVelkronEndTest, ::testing::Values(SIGTERM, SIGKILL));

} // namespace
