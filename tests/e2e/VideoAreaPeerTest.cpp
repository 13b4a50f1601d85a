// The video area of a logged-in client over the real libraries: the server
// program, an AvPeer process sending its test-pattern camera, and in this
// process the client's command channel, its media manager over libkelvane.so
// and the Qt window host the video library presents into. The video asked for
// must activate, show the camera's colour bars in its cell, report the width
// it is watched at to the sender and feed a running recording.
#include <QApplication>
#include <QImage>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

#include "PatternBars.h"
#include "AvPeerProcess.h"
#include "ClientSettings.h"
#include "CameraWatch.h"
#include "CmdManager.h"
#include "CmdReceiver.h"
#include "Commands.h"
#include "DlgRight.h"
#include "QuietConferenceWindow.h"
#include "INetSocket.h"
#include "IRecorder.h"
#include "Kelvane.h"
#include "KelvaneAvManager.h"
#include "LanguageManager.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "QtVideoWindowHost.h"
#include "RecordingSwitch.h"
#include "TempDir.h"
#include "UserManager.h"
#include "VelkronProcess.h"
#include "VideoAreaFakes.h"
#include "VideoFrameHead.h"

namespace {
using namespace std::chrono_literals;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "video_area_e2e_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs this process's events until `done` holds or the deadline passes.
template <class Done> bool PumpUntil(Done done, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The rest of the peer's next line starting with `key`, read on another
// thread while this one runs its events (the command that makes the peer
// speak may still be on its way out of this process); empty when none came.
std::string PeerLine(AvPeerProcess& peer, const std::string& key)
{
    auto line = std::async(std::launch::async, [&] {
        std::string text;
        while (peer.ReadLine(text, 30000))
            if (text.rfind(key + " ", 0) == 0)
                return text.substr(key.size() + 1);
        return std::string();
    });
    while (line.wait_for(10ms) != std::future_status::ready)
        QApplication::processEvents();
    return line.get();
}

// The video frames written to the recording, from the media threads.
class FrameRecorder final : public IRecorder
{
public:
    int AddAudio(int) override { return 1; }
    int DelAudio(int) override { return 1; }
    int WriteAudioData(const uint8_t*, int, int, uint32_t) override { return 1; }
    int WriteVideoData(const uint8_t* frame, int length, int videoId) override
    {
        VIDEO_FRAME_HEAD head;
        const bool read = length > 0 && VIDEO_FRAME_HEAD::Read({frame, size_t(length)}, head);
        std::lock_guard guard(m_lock);
        ++m_frames;
        if (videoId != m_expectedId || !read || !head.IsValid() || head.Width != 640 || head.Height != 480)
            ++m_foreign;
        return 1;
    }
    void Expect(int videoId) { m_expectedId = videoId; }
    int Frames()
    {
        std::lock_guard guard(m_lock);
        return m_frames;
    }
    int Foreign()
    {
        std::lock_guard guard(m_lock);
        return m_foreign;
    }

private:
    std::mutex m_lock;
    int m_expectedId = 0;
    int m_frames = 0;
    int m_foreign = 0;
};

// The conference window's part this test needs: the request for the source's
// video goes out once this client knows its camera; the server's answer
// starts the reception in the area.
class AreaWindow final : public QuietConferenceWindow
{
public:
    AreaWindow(CDlgRight& area, CUserManager& users, CCmdManager& commands)
        : m_area(area), m_camera(users, commands)
    {}

    void Watch(uint32_t source) { m_camera.Watch(source); }
    void AddUser(uint32_t userId) override { m_camera.Check(userId); }
    void UpdateUser(uint32_t userId) override { m_camera.Check(userId); }
    void OnStartRecvVideo(const StartRecvVideo& reply) override
    {
        if (reply.result == 0)
            m_area.StartRecvVideo(reply.sourceUserID, reply.sendPort);
    }
    void RemoveUserVideo(uint32_t userId) override { m_area.RemoveUserVideo(userId); }


private:
    CDlgRight& m_area;
    CameraWatch m_camera;
};

int CellBarColours(CDlgRight& area, uint32_t userId)
{
    const QImage shot = area.grab().toImage();
    const VideoRectangle cell = area.VideoRect(userId);
    return BarColoursInRow(shot, cell.left, cell.right, (cell.top + cell.bottom) / 2 + 10);
}

TEST(VideoAreaPeer, RequestedVideoShowsItsBarsReportsItsWidthAndFeedsTheRecording)
{
    App();
    Velkron server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitStarted()) << server.Console();
    TempDir dir;
    AvPeerProcess sender(AV_PEER_PROGRAM, {std::to_string(server.tcpPort), "ann", "440", "1", dir / "a.wav"});
    const uint32_t senderId = static_cast<uint32_t>(sender.Read("id"));
    ASSERT_NE(senderId, 0u);
    sender.Say("camera");
    ASSERT_EQ(sender.Read("camera"), 1u);

    VideoAreaFolder folder;
    QtVideoWindowHost host;
    VIDEO_SetWindowHost(&host);
    AUDIO_MGR_Init(1, 16000);
    {
        CUserManager users;
        CLanguageManager language;
        CKelvaneAvManager av;
        FrameRecorder recorder;
        LoginParams login;
        CopyTextField(login.serverAddress, "127.0.0.1");
        login.serverPort = server.tcpPort;
        CopyTextField(login.userName, "cal");
        login.SetPassword("pw");
        login.confId = 1;
        CLoginClient client(users, language, av);
        client.SetTimeoutSeconds(10);
        std::string text;
        const int fd = client.Login(login, text);
        ASSERT_GE(fd, 0) << text;

        CCmdManager commands(login);
        ClientSettings settings;
        CameraEnvironment camera;
        camera.portPaths = {"/nonexistent/a", "/nonexistent/b", "/nonexistent/c", "/nonexistent/d"};
        CDlgRight area({users, commands, av, recorder, login, settings, host, nullptr, nullptr, nullptr,
                        nullptr, nullptr, [](const QString&, int) {}, camera});
        AreaWindow window(area, users, commands);
        INetSocket* socket = NetCreateObject();
        ASSERT_NE(socket, nullptr);
        commands.SetSocket(socket);
        auto* receiver = new CCmdReceiver(
            ReceiverContext{login, users, commands, language, window, av, recorder, nullptr});
        socket->AddListener(receiver);
        ASSERT_TRUE(socket->Attach(fd));
        socket->Release();

        area.resize(402, 302);
        area.show();
        area.SetSplitCount(4);
        QApplication::processEvents();
        g_bRecording = 1;
        area.SetRecording(true);
        recorder.Expect(static_cast<int>(senderId));
        ASSERT_TRUE(area.AddUserVideo("ann", senderId));
        window.Watch(senderId);

        // The render's first notice activates the window; the bars follow.
        EXPECT_TRUE(PumpUntil(
            [&] { return area.IsVideoStarted(senderId) && CellBarColours(area, senderId) >= 7; }, 60s))
            << "started " << area.IsVideoStarted(senderId) << ", " << CellBarColours(area, senderId)
            << " bar colours in the cell";
        const VideoRectangle cell = area.VideoRect(senderId);
        EXPECT_EQ(cell, (VideoRectangle{0, 20, 200, 150}));
        // Outside the cell nothing of the picture.
        EXPECT_EQ(BarColoursInRow(area.grab().toImage(), 205, 400, 100), 0);

        EXPECT_EQ(PeerLine(sender, "video-send"), "1") << "the server asked the sender to send";
        EXPECT_EQ(PeerLine(sender, "video-width"), "200 200") << "the cell's width reached the sender";
        // A wider area puts the cell into another width class.
        area.resize(642, 482);
        const int wider = area.VideoRect(senderId).right - area.VideoRect(senderId).left;
        ASSERT_GE(wider, 320);
        EXPECT_EQ(PeerLine(sender, "video-width"), "200 " + std::to_string(wider));

        EXPECT_TRUE(PumpUntil([&] { return recorder.Frames() >= 10; }, 30s))
            << recorder.Frames() << " frames";
        EXPECT_EQ(recorder.Foreign(), 0) << "every recorded frame is the sender's VGA camera under its id";
        area.SetRecording(false);
        g_bRecording = 0;

        // The video closed: the sender is no longer watched here.
        area.RemoveUserVideo(senderId);
        commands.SendStopVideo(senderId);
        EXPECT_EQ(PeerLine(sender, "video-width"), std::to_string(wider) + " 0");

        area.CloseAllVideos();
        commands.Close();
        commands.SetSocket(nullptr);
        receiver->Release();
    }
    VIDEO_SetWindowHost(nullptr);
    AUDIO_MGR_Release();
    EXPECT_EQ(sender.Quit(), 0);
}

} // namespace
