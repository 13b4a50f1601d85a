#include "MessageBoxCloser.h"
#include "MainFrame.h"

#include "ClientSettings.h"
#include "CmdManager.h"
#include "CmdReceiver.h"
#include "CommandHeader.h"
#include "Commands.h"
#include "DlgLeft.h"
#include "DlgRight.h"
#include "Fakes.h"
#include "LoginParams.h"
#include "ProcessSpawn.h"
#include "QtVideoWindowHost.h"
#include "RecordingSwitch.h"
#include "SkinMessages.h"
#include "UserListCtrl.h"
#include "UserManager.h"
#include "VideoAreaFakes.h"
#include "WindowTestApp.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <sys/wait.h>

namespace {

constexpr uint32_t kOwnId = 1;
constexpr uint32_t kBob = 2;

class FakeTimers : public IFrameTimers
{
public:
    void Start(int id, int periodMs) override { running[id] = periodMs; }
    void Kill(int id) override { running.erase(id); }
    std::map<int, int> running;
};

// The video area's recording manager, also noting the calls that start and
// stop the own media and the audio sources.
class ServerOpsAv final : public RecordingAv
{
public:
    int DelSource(uint32_t id) override { return Note("DelSource " + std::to_string(id)), 1; }
    void StopSend() override { Note("StopSend"); }
    int ConnectAudio(int, uint32_t, const char*, uint16_t) override { return Note("ConnectAudio"), 1; }
    void DisconnectAudio() override { Note("DisconnectAudio"); }
    void SetSendAudio(int on) override { Note("SetSendAudio " + std::to_string(on)); }
    void StopAudioCapture() override { Note("StopAudioCapture"); }
    void StopPlay() override { Note("StopPlay"); }
    void StopVideoCapture() override { Note("StopVideoCapture"); }
    // Notes how many commands had gone out when a window's receiver stopped.
    void RmgrStopPreview(Receiver& receiver) override
    {
        Note("RmgrStopPreview " + N(receiver) + " after " + std::to_string(sent ? sent->size() : 0));
        receiver = nullptr;
    }
    const std::vector<std::vector<uint8_t>>* sent = nullptr;
};

struct Spawned
{
    std::string program;
    std::vector<std::string> args;
    std::string secret;
};

class MainFrameServerOps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        login.userId = kOwnId;
        login.confId = 7;
        CopyTextField(login.serverAddress, "127.0.0.1");
        CopyTextField(login.confName, "weekly review");
        CopyTextField(login.userName, "Ann Lee");
        login.SetPassword("s3cret pass");
        login.audioPort = 5002;
        login.audioPort2 = 5003;
        users.AddUser(kOwnId, "Ann Lee", 1);
        users.AddUser(kBob, "bob", 1);
        users.SetHasVideo(kBob, 1);
        commands.SetSocket(socket);
        av.sent = &socket->sent;
        restart.programPath = [this] { return programPath; };
        restart.wait = [this](int ms) { waits.push_back(ms); };
        restart.spawn = [this](const std::string& program, const std::vector<std::string>& args,
                               std::string_view secret) {
            spawned.push_back({program, args, std::string(secret)});
            return pid_t(4242);
        };
    }
    void TearDown() override
    {
        if (receiver)
            receiver->Release();
        frame.reset();
        commands.SetSocket(nullptr);
        socket->Release();
        DestroyNoticeWindow();
        g_bRecording = 0;
    }
    CMainFrame& Make()
    {
        CMainFrame::Context context{users, commands, av, recorder, login, settings, packs.Language(), host,
                                    nullptr, MixerContext{}, &timers};
        context.restart = restart;
        frame = std::make_unique<CMainFrame>(context);
        EXPECT_TRUE(frame->Create());
        frame->resize(1000, 700);
        frame->show();
        QApplication::processEvents();
        receiver = new CCmdReceiver(
            ReceiverContext{login, users, commands, packs.Language(), *frame, av, recorder, nullptr});
        av.calls.clear();
        av.users.clear();
        socket->sent.clear();
        return *frame;
    }
    void Receive(const std::vector<uint8_t>& packet) { receiver->OnCommand(packet.data(), int(packet.size())); }
    // The commands sent, but for the video width the area reports as its windows change.
    std::vector<uint16_t> SentIds() const
    {
        std::vector<uint16_t> ids;
        for (const auto& p : socket->sent)
            if (PacketCommandId(p) != CMD_SET_VIDEO_WIDTH)
                ids.push_back(PacketCommandId(p));
        return ids;
    }
    uint8_t VideoState(uint32_t id) const
    {
        uint8_t state = 0xFF;
        users.GetVideoState(id, state);
        return state;
    }

    QApplication& app = WindowTestApp();
    PackSelection packs{1252};
    ServerOpsAv av;
    FakeRecorder recorder{av.calls};
    LoginParams login;
    CUserManager users;
    ClientSettings settings;
    QtVideoWindowHost host;
    FakeSocket* socket = new FakeSocket;
    CCmdManager commands{login};
    FakeTimers timers;
    MessageBoxCloser boxes;
    FrameRestart restart;
    std::string programPath = "/opt/quillon/teskor";
    std::vector<int> waits;
    std::vector<Spawned> spawned;
    std::unique_ptr<CMainFrame> frame;
    CCmdReceiver* receiver = nullptr;
};

// The receiver reports one loss twice: the error, then the close, which may
// arrive while the question is still open.
TEST_F(MainFrameServerOps, ALostConnectionStopsTheMediaAsksOnceAndRestartsOnOk)
{
    const struct
    {
        const char* what;
        int answer;
        std::string path;
        bool restarts, closes;
    } cases[] = {
        {"declined", CMessageBox::kIdCancel, "/opt/quillon/teskor", false, false},
        {"accepted", CMessageBox::kIdOk, "/opt/quillon/teskor", true, true},
        {"accepted, own program unreadable", CMessageBox::kIdOk, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.answer = c.answer;
        boxes.texts.clear();
        programPath = c.path;
        waits.clear();
        spawned.clear();
        CMainFrame& f = Make();

        QMetaObject::invokeMethod(
            &app, [this] { receiver->OnClose(); }, Qt::QueuedConnection);
        receiver->OnError(104, 0);
        QApplication::processEvents();

        EXPECT_EQ(boxes.texts, std::vector<std::string>{packs.Language().String(61597)}) << "one question";
        const CallLog stops{"StopSend", "DisconnectAudio", "StopAudioCapture", "StopPlay", "StopVideoCapture"};
        CallLog expected = stops;
        // The window's close stops the media as every close does.
        if (c.closes)
            expected.insert(expected.end(), stops.begin(), stops.end());
        EXPECT_EQ(av.calls, expected) << "stopped once for the loss, nothing started again";
        EXPECT_EQ(timers.running.count(CMainFrame::kKeepAliveTimer), 0u);
        EXPECT_EQ(f.isVisible(), !c.closes);
        if (!c.restarts) {
            EXPECT_TRUE(waits.empty());
            EXPECT_TRUE(spawned.empty());
        } else {
            EXPECT_EQ(waits, std::vector<int>{5000});
            ASSERT_EQ(spawned.size(), 1u) << "one new client";
            EXPECT_EQ(spawned[0].program, c.path);
            EXPECT_EQ(spawned[0].args, (std::vector<std::string>{"--password-fd", "3", "127.0.0.1",
                                                                  "weekly review", "7", "Ann Lee"}));
            EXPECT_EQ(spawned[0].secret, "s3cret pass");
        }
        receiver->Release();
        receiver = nullptr;
        frame.reset();
    }
}

// The new instance as a stand-in program sees: the login fields as whole
// arguments, no password among them, and the password on descriptor 3.
TEST_F(MainFrameServerOps, TheNewInstanceGetsTheLoginAsArgumentsAndThePasswordOnDescriptor3)
{
    QTemporaryDir dir;
    const std::string out = dir.filePath(QStringLiteral("probe.txt")).toStdString();
    ASSERT_EQ(setenv("QUILLON_RESTART_PROBE_OUT", out.c_str(), 1), 0);
    programPath = RESTART_PROBE;
    pid_t child = -1;
    restart.spawn = [&child](const std::string& program, const std::vector<std::string>& args,
                             std::string_view secret) { return child = SpawnWithSecret(program, args, secret); };
    boxes.answer = CMessageBox::kIdOk;
    Make();

    receiver->OnClose();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    unsetenv("QUILLON_RESTART_PROBE_OUT");

    std::ifstream file(out);
    std::stringstream seen;
    seen << file.rdbuf();
    EXPECT_EQ(seen.str(), "--password-fd\n3\n127.0.0.1\nweekly review\n7\nAnn Lee\nsecret=s3cret pass\n");
}

// Command 2059 as the server sends it, through the receiver: the source's
// video window state before, the reply, and what follows.
TEST_F(MainFrameServerOps, StartOfARequestedVideo)
{
    enum Window
    {
        kNone,
        kRequested, // the window is open, its video not yet received
        kShown,
    };
    const struct
    {
        const char* what;
        int lengthChange;
        uint32_t source;
        Window before;
        uint8_t result, broadcast;
        std::vector<uint16_t> sent;
        bool message;
        uint8_t stateAfter;
        bool windowAfter;
        std::vector<std::string> media; // the receiver calls for the source, in order
    } cases[] = {
        {"one byte too long", 1, kBob, kRequested, 0, 0, {}, false, 1, true, {}},
        {"one byte short", -1, kBob, kRequested, 0, 0, {}, false, 1, true, {}},
        {"unknown source", 0, 9, kNone, 0, 1, {}, false, 0xFF, false, {}},
        {"result 4 changes nothing", 0, kBob, kRequested, 4, 0, {}, false, 1, true, {}},
        {"result 2 on a request", 0, kBob, kRequested, 2, 0, {}, true, 0, false, {"RmgrStopPreview 1 after 0"}},
        {"result 1 never requested", 0, kBob, kNone, 1, 0, {}, false, 0, false, {}},
        {"broadcast over a shown window", 0, kBob, kShown, 0, 1, {2068}, false, 2, true,
         {"RmgrStopPreview 1 after 1", "RmgrStartPreview 2", "RmgrSendTo 2 127.0.0.1 6000"}},
        {"broadcast, no window", 0, kBob, kNone, 0, 1, {}, false, 2, true,
         {"RmgrStartPreview 1", "RmgrSendTo 1 127.0.0.1 6000"}},
        {"opened on a request", 0, kBob, kRequested, 0, 0, {}, false, 2, true, {"RmgrSendTo 1 127.0.0.1 6000"}},
        {"not requested", 0, kBob, kNone, 0, 0, {}, false, 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.texts.clear();
        CMainFrame& f = Make();
        if (c.before != kNone) {
            ASSERT_TRUE(f.VideoArea()->AddUserVideo("bob", kBob));
            if (c.before == kShown)
                f.VideoArea()->StartRecvVideo(kBob, 5990);
        }
        users.SetVideoState(kBob, uint8_t(c.before));
        av.calls.clear();

        StartRecvVideo reply;
        reply.result = c.result;
        reply.sourceUserID = c.source;
        reply.sendPort = 6000;
        reply.broadcast = c.broadcast;
        std::vector<uint8_t> packet = EncodeCommand(CommandHeader{}, reply);
        packet.resize(packet.size() + c.lengthChange);
        Receive(packet);

        EXPECT_EQ(SentIds(), c.sent);
        if (!c.sent.empty()) {
            const auto stop = ParseCommand<StopVideo>(socket->sent[0]);
            ASSERT_TRUE(stop);
            EXPECT_EQ(stop->sourceUserID, kBob);
        }
        std::vector<std::string> expectedBoxes;
        if (c.message)
            expectedBoxes.push_back("The video of bob cannot be shown.");
        EXPECT_EQ(boxes.texts, expectedBoxes);
        if (c.source == kBob) {
            EXPECT_EQ(VideoState(kBob), c.stateAfter);
        }
        EXPECT_EQ(f.VideoArea()->HasVideo(kBob), c.windowAfter);
        CallLog media;
        std::copy_if(av.calls.begin(), av.calls.end(), std::back_inserter(media),
                     [](const std::string& call) {
                         return call.rfind("RmgrStartPreview", 0) == 0 || call.rfind("RmgrStopPreview", 0) == 0 ||
                                call.rfind("RmgrSendTo", 0) == 0;
                     });
        EXPECT_EQ(media, c.media);
        receiver->Release();
        receiver = nullptr;
        frame.reset();
        socket->sent.clear();
    }
}

// The left panel is made before the video area; its participant menu still
// opens the participant's window there, and the server's answer fills it.
TEST_F(MainFrameServerOps, ParticipantMenuOpensTheVideoInTheArea)
{
    CMainFrame& f = Make();
    CUserListCtrl& list = *f.LeftPanel()->UserList();
    list.setCurrentRow(list.FindRow(kBob));
    ASSERT_EQ(list.MenuUser(), kBob);

    list.OnMenuCommand(CUserListCtrl::kCmdVideo);
    EXPECT_TRUE(f.VideoArea()->HasVideo(kBob));
    EXPECT_EQ(VideoState(kBob), 1);
    EXPECT_EQ(SentIds(), std::vector<uint16_t>{2067});

    StartRecvVideo reply;
    reply.sourceUserID = kBob;
    reply.sendPort = 6000;
    Receive(EncodeCommand(CommandHeader{}, reply));
    EXPECT_EQ(VideoState(kBob), 2);
    EXPECT_NE(std::find(av.calls.begin(), av.calls.end(), "RmgrSendTo 1 127.0.0.1 6000"), av.calls.end())
        << "the window's receiver asks the server for bob's video";

    socket->sent.clear();
    list.OnMenuCommand(CUserListCtrl::kCmdVideo);
    EXPECT_FALSE(f.VideoArea()->HasVideo(kBob));
    EXPECT_EQ(VideoState(kBob), 0);
    EXPECT_EQ(SentIds(), std::vector<uint16_t>{2068});
}

// Command 6289 while this client speaks, one participant waits, one does not
// speak and one more speaks, during a recording.
TEST_F(MainFrameServerOps, StopAllSpeakersTakesEveryFloorAndStopsTheOwnAudio)
{
    users.AddUser(3, "carol", 1);
    users.AddUser(4, "dave", 1);
    users.SetSpeakStatus(kOwnId, 2);
    users.SetSpeakStatus(kBob, 1);
    users.SetSpeakStatus(4, 2);
    CMainFrame& f = Make();
    f.SetSpeakState(2);
    ASSERT_TRUE(CDlgLeft::IsOwnSpeaking());
    ASSERT_EQ(av.calls, CallLog{"SetSendAudio 1"});
    av.calls.clear();
    g_bRecording = 1;

    Receive(EncodeCommand(CommandHeader{}, StopAllSpeakNotify{}));

    EXPECT_EQ(av.calls, (CallLog{"DelSource 1", "BSR_DelAudio 1", "SetSendAudio 0", "DelSource 2", "BSR_DelAudio 2",
                                 "DelSource 4", "BSR_DelAudio 4"}));
    EXPECT_EQ(SentIds(), std::vector<uint16_t>{2064});
    EXPECT_FALSE(CDlgLeft::IsOwnSpeaking());
    for (uint32_t id : {kOwnId, kBob, 3u, 4u}) {
        uint8_t status = 0xFF;
        users.GetSpeakStatus(id, status);
        EXPECT_EQ(status, 0) << id;
    }

    // Without a recording the recorder is left alone, and nobody speaking sends nothing.
    g_bRecording = 0;
    users.SetSpeakStatus(3, 2);
    av.calls.clear();
    socket->sent.clear();
    f.StopAllSpeakers();
    EXPECT_EQ(av.calls, CallLog{"DelSource 3"});
    EXPECT_TRUE(socket->sent.empty());
}

} // namespace
