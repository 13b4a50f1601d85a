// The main frame's floor, banner and exit commands through the real server:
// what the frame sends comes back from it as the server's answers.
#include <gtest/gtest.h>

#include "AutoDialog.h"
#include "ClientSettings.h"
#include "CmdManager.h"
#include "CmdReceiver.h"
#include "DlgBanner.h"
#include "DlgBannerSet.h"
#include "Fakes.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "MainFrame.h"
#include "MessageBoxCloser.h"
#include "QtVideoWindowHost.h"
#include "SkinMessages.h"
#include "UserManager.h"
#include "VelkronProcess.h"
#include "WindowTestApp.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

namespace {

template <class Pred> bool Await(Pred done)
{
    return WaitUntil([&] {
        QApplication::processEvents();
        return done();
    });
}

class NoTimers : public IFrameTimers
{
public:
    void Start(int, int) override {}
    void Kill(int) override {}
};

TEST(MainFrameVelkron, FloorBannerAndExitGoThroughTheServer)
{
    WindowTestApp();
    PackSelection packs(1252);
    MessageBoxCloser boxes;
    Velkron server;
    ASSERT_TRUE(server.Start() && server.WaitStarted());

    CallLog calls;
    FakeAv av(calls);
    FakeRecorder recorder(calls);
    CUserManager users;
    LoginParams params;
    ClientSettings settings;
    QtVideoWindowHost host;
    TempDir folder;
    NoTimers timers;
    CCmdManager commands(params);
    CMainFrame frame(CMainFrame::Context{users, commands, av, recorder, params, settings, packs.Language(),
                                         host, nullptr, MixerContext{}, &timers, {}, nullptr, folder.Folder()});

    CopyTextField(params.serverAddress, "127.0.0.1");
    params.serverPort = server.tcpPort;
    CopyTextField(params.userName, "ann");
    params.SetPassword("pw");
    params.confId = 1;
    CLoginClient login(users, packs.Language(), av);
    login.SetTimeoutSeconds(5);
    std::string text;
    const int fd = login.Login(params, text);
    ASSERT_GE(fd, 0) << text;
    INetSocket* socket = NetCreateObject();
    commands.SetSocket(socket);
    auto* receiver =
        new CCmdReceiver(ReceiverContext{params, users, commands, packs.Language(), frame, av, recorder});
    socket->AddListener(receiver);
    ASSERT_TRUE(socket->Attach(fd));
    socket->Release();
    ASSERT_TRUE(frame.Create());
    frame.show();

    // The floor: the server answers the request with the speaking state and the stop with none.
    const uint32_t self = params.userId;
    ASSERT_TRUE(Await([&] { return users.IsUserExist(self) != 0; })) << "the server announces the own entry";
    users.SetHasAudio(self, 1);
    frame.OnCommand(CMainFrame::kCmdSpeak);
    uint8_t floor = 0;
    EXPECT_TRUE(Await([&] { return users.GetSpeakStatus(self, floor) && floor == 2; }));
    frame.OnCommand(CMainFrame::kCmdStopSpeak);
    EXPECT_TRUE(Await([&] { return users.GetSpeakStatus(self, floor) && floor == 0; }));

    // The banner goes to everybody, the sender included.
    QTimer::singleShot(50, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<CDlgBannerSet*>(w); d && d->isVisible()) {
                d->TextEdit()->setText(QStringLiteral("Agenda at ten"));
                d->Radio(1)->click();
                d->OkButton()->click();
            }
    });
    frame.OnCommand(CMainFrame::kCmdBannerSet);
    EXPECT_TRUE(Await([&] { return frame.Banner()->isVisible() && frame.Banner()->PassesLeft() == 8; }));
    frame.Banner()->Hide();

    // Leaving closes the channel: the server lets the participant go.
    frame.OnCommand(CMainFrame::kCmdExit);
    ASSERT_NE(frame.ExitPopup(), nullptr);
    frame.ExitPopup()->OkButton()->click();
    EXPECT_TRUE(Await([&] { return !frame.isVisible(); }));
    EXPECT_EQ(socket->SendCommand("x", 1), 0) << "the channel is closed";

    commands.SetSocket(nullptr);
    receiver->Release();
    DestroyNoticeWindow();
}

} // namespace
