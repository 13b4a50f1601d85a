// Remote device settings between two participants through the real server:
// each has its own command sender and receiver, its own registry and a
// recording media manager in place of its devices.
#include <gtest/gtest.h>

#include <QComboBox>

#include "QuietConferenceWindow.h"
#include "ClientSettings.h"
#include "CmdManager.h"
#include "CmdReceiver.h"
#include "DeviceReport.h"
#include "DlgDevice.h"
#include "DlgDeviceRemote.h"
#include "DlgVideoConfig.h"
#include "DrawSliderCtrl.h"
#include "Fakes.h"
#include "LanguageManager.h"
#include "LoginClient.h"
#include "LoginParams.h"
#include "UserManager.h"
#include "VelkronProcess.h"
#include "WindowTestApp.h"

namespace {

// Waits while the user-interface thread delivers what arrives.
template <class Pred> bool Await(Pred done)
{
    return WaitUntil([&] {
        QApplication::processEvents();
        return done();
    });
}

struct Participant;

// The conference window as far as the device settings serve it.
class SettingsWindow final : public QuietConferenceWindow
{
public:
    explicit SettingsWindow(Participant& p) : m_p(p) {}
    void SwitchVideoDevice(uint8_t index) override;
    void SendDeviceReport(uint32_t requester) override;
    void OnDeviceReport(const BroadcastData& report) override;
    void ApplyRemoteConfig(const BroadcastData& config) override;
    bool IsRemoteSettingsOpenFor(uint32_t userId) const override;
    void CloseRemoteSettings() override;
    void ShowInfoMessage(const std::string& text, int) override { messages.push_back(text); }

    std::vector<std::string> messages;

private:
    Participant& m_p;
};

struct Participant
{
    CallLog calls;
    FakeAv av{calls};
    FakeRecorder recorder{calls};
    ClientSettings settings;
    CUserManager users;
    CLanguageManager language;
    LoginParams params;
    CLoginClient login{users, language, av};
    CCmdManager commands{params};
    SettingsWindow window{*this};
    std::unique_ptr<CDlgDevice> local;
    std::unique_ptr<CDlgDeviceRemote> remote;
    CCmdReceiver* receiver = nullptr;

    explicit Participant(const std::string& camera)
    {
        av.capDevices = {camera + " mic"};
        av.playDevices = {camera + " speaker"};
        av.formats = {{4, "G.723.1"}};
        av.videoDevices = {camera};
        av.encoders = {"WMV9", "MPEG-4"};
        av.videoFormats = {"176x144", "352x288", "704x576"};
        av.inputs = {"Composite"};
        DeviceDialogContext ctx{av, settings, users, commands, params, language, recorder};
        local = std::make_unique<CDlgDevice>(ctx);
        remote = std::make_unique<CDlgDeviceRemote>(ctx, *local);
        // The main frame makes both dialogs ready, hidden, when it is created.
        local->InitDialog();
        remote->InitDialog();
    }
    ~Participant() { Leave(); }

    bool Join(uint16_t port, const char* name)
    {
        CopyTextField(params.serverAddress, "127.0.0.1");
        params.serverPort = port;
        CopyTextField(params.userName, name);
        params.SetPassword("pw");
        params.confId = 1;
        login.SetTimeoutSeconds(5);
        std::string text;
        const int fd = login.Login(params, text);
        if (fd < 0)
            return false;
        INetSocket* socket = NetCreateObject();
        commands.SetSocket(socket);
        receiver = new CCmdReceiver(ReceiverContext{params, users, commands, language, window, av, recorder});
        socket->AddListener(receiver);
        const bool attached = socket->Attach(fd) != 0;
        socket->Release();
        calls.clear();
        return attached;
    }
    void Leave()
    {
        if (!receiver)
            return;
        commands.Close();
        commands.SetSocket(nullptr);
        receiver->Release();
        receiver = nullptr;
    }
};

void SettingsWindow::SwitchVideoDevice(uint8_t index)
{
    m_p.local->SwitchVideoDevice(index);
}
void SettingsWindow::SendDeviceReport(uint32_t requester)
{
    m_p.remote->SendDeviceReport(requester);
}
void SettingsWindow::OnDeviceReport(const BroadcastData& report)
{
    m_p.remote->OnDeviceReport(report.senderUserID, report.data.data(), report.data.size());
}
void SettingsWindow::ApplyRemoteConfig(const BroadcastData& config)
{
    m_p.remote->ApplyRemoteConfig(config.data.data(), config.data.size());
}
bool SettingsWindow::IsRemoteSettingsOpenFor(uint32_t userId) const
{
    return m_p.remote->IsOpenFor(userId);
}
void SettingsWindow::CloseRemoteSettings()
{
    m_p.remote->OnCancel();
}

} // namespace

TEST(DeviceSettingsVelkron, OneParticipantChangesAnothersBitRateThroughItsReport)
{
    WindowTestApp();
    Velkron server;
    ASSERT_TRUE(server.Start() && server.WaitStarted());
    Participant ann("Ann camera");
    Participant bob("Bob camera");
    ASSERT_TRUE(ann.Join(server.tcpPort, "ann"));
    ASSERT_TRUE(bob.Join(server.tcpPort, "bob"));
    const uint32_t bobId = bob.params.userId;
    ASSERT_TRUE(Await([&] { return ann.users.IsUserExist(bobId) != 0; }));

    ann.remote->OpenForUser(bobId);
    ASSERT_TRUE(ann.remote->isVisible());
    EXPECT_FALSE(ann.remote->VideoPage()->isEnabled());
    ASSERT_TRUE(Await([&] { return ann.remote->ReportReceived(); })) << "Bob's 5992-byte report";
    EXPECT_TRUE(ann.remote->VideoPage()->isEnabled());
    EXPECT_EQ(ann.remote->VideoPage()->DeviceList()->currentText(), "Bob camera");
    EXPECT_EQ(ann.remote->VideoPage()->BitRateSlider()->value(), int(bob.settings.Video_BitRate));
    EXPECT_TRUE(bob.calls.empty()) << "a report reads the devices and drives none";

    ann.remote->VideoPage()->BitRateSlider()->setValue(700);
    ann.remote->OnOK();
    ASSERT_TRUE(Await([&] { return !bob.calls.empty(); }));
    // Whatever else might follow would come with the same delivery.
    QApplication::processEvents();
    EXPECT_EQ(bob.calls, (CallLog{"SetBitRate 700"}));
    EXPECT_EQ(bob.settings.Video_BitRate, 700u);
    EXPECT_TRUE(ann.calls.empty());

    // Bob leaves: Ann's remote settings for him close.
    ann.remote->OpenForUser(bobId);
    ASSERT_TRUE(Await([&] { return ann.remote->ReportReceived(); }));
    bob.Leave();
    ASSERT_TRUE(Await([&] { return !ann.remote->isVisible(); }));
    EXPECT_FALSE(ann.users.IsUserExist(bobId));
    EXPECT_EQ(ann.window.messages.size(), 1u);
}
