#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>

#include "ClientSettings.h"
#include "CmdManager.h"
#include "Commands.h"
#include "ConferencePanels.h"
#include "DeviceReport.h"
#include "DlgAudioConfig.h"
#include "DlgCameraConfig.h"
#include "DlgDevice.h"
#include "DlgDeviceRemote.h"
#include "DlgLanguageConfig.h"
#include "DlgPathConfig.h"
#include "DlgVideoConfig.h"
#include "DrawSliderCtrl.h"
#include "Fakes.h"
#include "ICameraPanel.h"
#include "LoginParams.h"
#include "RecordingSwitch.h"
#include "SettingsNavList.h"
#include "SettingsPageHost.h"
#include "UserManager.h"
#include "WindowTestApp.h"

namespace {

using Calls = std::vector<std::string>;
constexpr uint32_t kOwnId = 1;
constexpr uint32_t kAnn = 2;
constexpr uint32_t kBob = 3;

// Commands leave as one line each in the shared call list: 2049 with its
// four values, broadcast data with its addressee, length and sub-type.
class CommandSocket final : public INetSocket
{
public:
    explicit CommandSocket(CallLog& calls) : m_calls(calls) {}
    int Connect(const char*, uint16_t, int) override { return 0; }
    int Disconnect() override { return 0; }
    int Attach(int) override { return 0; }
    int AddListener(INetSocketListener*) override { return 1; }
    void RemoveListener(INetSocketListener*) override {}
    int SendCommand(const void* data, int size) override
    {
        const std::span<const uint8_t> packet(static_cast<const uint8_t*>(data), size_t(size));
        if (auto info = ParseCommand<UserAvInfo>(packet)) {
            m_calls.push_back("2049 audio " + std::to_string(info->hasAudio) + " video " +
                              std::to_string(info->hasVideo) + " count " +
                              std::to_string(info->videoDeviceCount) + " index " +
                              std::to_string(info->curVideoDevIndex));
        } else if (auto broadcast = ParseCommand<SendBroadcastData>(packet)) {
            std::string to;
            for (uint32_t id : broadcast->addressees)
                to += std::to_string(id);
            m_calls.push_back("2109 to " + to + " length " + std::to_string(broadcast->data.size()) +
                              " kind " + std::to_string(DeviceReport::SubTypeOf(broadcast->data)));
            sent.push_back(broadcast->data);
        } else {
            m_calls.push_back("command " + std::to_string(PacketCommandId(packet)));
        }
        return 1;
    }
    std::vector<std::vector<uint8_t>> sent;

private:
    CallLog& m_calls;
};

class FakePanels final : public IUserVideoArea, public IUserRows, public ICameraPanel
{
public:
    explicit FakePanels(CallLog& calls) : m_calls(calls) {}
    bool AddUserVideo(const std::string&, uint32_t id) override
    {
        m_calls.push_back("AddUserVideo " + std::to_string(id));
        return true;
    }
    void RemoveUserVideo(uint32_t id) override { m_calls.push_back("RemoveUserVideo " + std::to_string(id)); }
    int UpdateUser(uint32_t id) override
    {
        m_calls.push_back("UpdateUser " + std::to_string(id));
        return 1;
    }
    void OpenController(int port, int baud) override
    {
        m_calls.push_back("OpenController " + std::to_string(port) + " " + std::to_string(baud));
    }
    void SetCameraType(int row, int baud) override
    {
        m_calls.push_back("SetCameraType " + std::to_string(row) + " " + std::to_string(baud));
    }

private:
    CallLog& m_calls;
};

// The calls that start with one of `prefixes`, in order.
Calls Only(const Calls& calls, std::initializer_list<const char*> prefixes)
{
    Calls kept;
    for (const std::string& call : calls)
        for (const char* prefix : prefixes)
            if (call.rfind(prefix, 0) == 0) {
                kept.push_back(call);
                break;
            }
    return kept;
}

bool Has(const Calls& calls, const std::string& prefix)
{
    return !Only(calls, {prefix.c_str()}).empty();
}

struct Dialogs : ::testing::Test
{
    CallLog calls;
    FakeAv av{calls};
    FakeRecorder recorder{calls};
    FakePanels panels{calls};
    ClientSettings settings;
    CUserManager users;
    LoginParams login;
    CLanguageManager language;
    CCmdManager commands{login};
    CommandSocket* socket = new CommandSocket(calls);
    std::unique_ptr<CDlgDevice> local;
    std::unique_ptr<CDlgDeviceRemote> remote;

    void SetUp() override
    {
        WindowTestApp();
        login.userId = kOwnId;
        commands.SetSocket(socket);
        socket->Release(); // the command manager holds it now
        av.capDevices = {"Mic 0", "Mic 1"};
        av.playDevices = {"Speaker 0", "Speaker 1"};
        av.formats = {{4, "G.723.1"}, {9, "AMR-WB"}};
        av.videoDevices = {"Cam 0", "Cam 1"};
        av.encoders = {"WMV9", "MPEG-4"};
        av.videoFormats = {"160x120", "320x240", "640x480"};
        users.AddUser(kOwnId, "me", 1);
        users.AddUser(kAnn, "ann", 1);
        users.AddUser(kBob, "bob", 1);
        DeviceDialogContext ctx{av, settings, users, commands, login, language, recorder};
        ctx.videoArea = &panels;
        ctx.userRows = &panels;
        ctx.cameraPanel = &panels;
        local = std::make_unique<CDlgDevice>(ctx);
        remote = std::make_unique<CDlgDeviceRemote>(ctx, *local);
    }
    void TearDown() override
    {
        g_bRecording = 0;
        remote.reset();
        local.reset();
        commands.SetSocket(nullptr);
    }

    // A report as participant `who`'s client would send it, from devices of its own.
    std::vector<uint8_t> ReportOf(const std::string& who, uint32_t bitRate = 256)
    {
        CallLog theirCalls;
        FakeAv theirs(theirCalls);
        theirs.capDevices = {who + " mic"};
        theirs.playDevices = {who + " speaker"};
        theirs.formats = av.formats;
        theirs.videoDevices = {who + " camera"};
        theirs.encoders = av.encoders;
        ClientSettings theirSettings;
        theirSettings.Video_BitRate = bitRate;
        return BuildDeviceReport(theirs, theirSettings, language).WriteReport();
    }
    void Deliver(uint32_t sender, const std::vector<uint8_t>& report)
    {
        remote->OnDeviceReport(sender, report.data(), report.size());
    }
};

TEST_F(Dialogs, StartDevicesStartsAnnouncesAndAddsTheSpeakersInRegistryOrder)
{
    users.AddUser(4, "cy", 1);
    users.SetSpeakStatus(4, 2);
    users.SetSpeakStatus(kBob, 1);
    users.SetSpeakStatus(kAnn, 2);
    const struct
    {
        int recording;
        Calls expected;
    } cases[] = {
        {0,
         {"StartAudioCapture 0", "StartVideoCapture 0 2 1 0 256 800 600",
          "2049 audio 1 video 1 count 2 index 0", "UpdateUser 1", "AddSource 2", "AddSource 4"}},
        {1,
         {"StartAudioCapture 0", "StartVideoCapture 0 2 1 0 256 800 600",
          "2049 audio 1 video 1 count 2 index 0", "UpdateUser 1", "AddSource 2", "BSR_AddAudio 2",
          "AddSource 4", "BSR_AddAudio 4"}},
    };
    for (const auto& c : cases) {
        calls.clear();
        g_bRecording = c.recording;
        local->StartDevices();
        EXPECT_EQ(Only(calls, {"StartAudioCapture", "StartVideoCapture", "2049", "UpdateUser", "AddSource",
                               "BSR_AddAudio"}),
                  c.expected)
            << "recording " << c.recording;
    }
    UserEntry own;
    ASSERT_TRUE(users.GetUser(kOwnId, own));
    EXPECT_EQ(own.bHasAudio, 1);
    EXPECT_EQ(own.bHasVideo, 1);
    EXPECT_EQ(own.nVideoDeviceCount, 2);
    EXPECT_FALSE(local->isVisible()) << "starting the devices does not show the dialog";
}

// The pages load before the devices start, while the processor still reads 0.
TEST_F(Dialogs, StartOnDefaultsProtectsWithTheStoredFecLevelAndKeepsIt)
{
    local->StartDevices();
    EXPECT_EQ(Only(calls, {"AutoSetFEC", "Param 7 "}), (Calls{"AutoSetFEC 1", "Param 7 1"}));
    EXPECT_EQ(settings.Audio_FECType, 1u);
    EXPECT_EQ(BuildDeviceReport(av, settings, language).settings.Audio_FECType, 1u) << "what the others see";
    av.liveFecLevel = 3;
    local->OnCancel();
    EXPECT_EQ(settings.Audio_FECType, 3u) << "a reload shows the level adaptation reached";
}

TEST_F(Dialogs, OnlyAChangeTheOthersSeeIsAnnounced)
{
    local->StartDevices();
    calls.clear();

    local->SwitchVideoDevice(0);
    local->SwitchVideoDevice(2);
    EXPECT_TRUE(calls.empty()) << "the current device, and one past the list, switch nothing";

    local->show();
    local->OnOK();
    EXPECT_FALSE(Has(calls, "2049")) << "nothing the others see changed";
    EXPECT_FALSE(local->isVisible());

    local->SwitchVideoDevice(1);
    EXPECT_EQ(Only(calls, {"StartVideoCapture", "2049"}),
              (Calls{"StartVideoCapture 1 2 1 0 256 800 600", "2049 audio 1 video 1 count 2 index 1"}));
    EXPECT_EQ(users.GetCurVideoDevIndex(kOwnId), 1);

    // The own video window goes when the video does.
    users.SetVideoState(kOwnId, 2);
    calls.clear();
    av.videoFails = true;
    local->VideoPage()->DeviceList()->setCurrentIndex(0);
    local->OnOK();
    EXPECT_EQ(Only(calls, {"2049", "RemoveUserVideo", "UpdateUser"}),
              (Calls{"2049 audio 1 video 0 count 2 index 0", "RemoveUserVideo 1", "UpdateUser 1"}));
    uint8_t state = 9;
    users.GetVideoState(kOwnId, state);
    EXPECT_EQ(state, 0);
}

TEST_F(Dialogs, RemoteDialogSendsAnApplyOnlyForTheReportOfTheParticipantConfigured)
{
    // Nothing for this client or someone not in the conference.
    remote->OpenForUser(kOwnId);
    remote->OpenForUser(99);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(remote->isVisible());

    // A report that never arrives: the pages wait disabled and OK sends nothing.
    remote->OpenForUser(kAnn);
    EXPECT_EQ(calls, (Calls{"2109 to 2 length 2 kind 1"}));
    EXPECT_TRUE(remote->isVisible());
    EXPECT_FALSE(remote->AudioPage()->isEnabled());
    EXPECT_FALSE(remote->VideoPage()->isEnabled());
    EXPECT_TRUE(remote->windowTitle().endsWith("--ann"));
    // Another participant's report is dropped, and a short one too.
    Deliver(kBob, ReportOf("bob"));
    auto shortReport = ReportOf("ann");
    shortReport.pop_back();
    Deliver(kAnn, shortReport);
    EXPECT_FALSE(remote->AudioPage()->isEnabled());
    EXPECT_FALSE(remote->ReportReceived());
    calls.clear();
    remote->OnOK();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(remote->isVisible());

    // Ann's report, Cancel, then the dialog for Bob: Bob's devices are not Ann's.
    remote->OpenForUser(kAnn);
    Deliver(kAnn, ReportOf("ann"));
    EXPECT_TRUE(remote->VideoPage()->isEnabled());
    EXPECT_EQ(remote->AudioPage()->CaptureList()->currentText(), "ann mic");
    remote->OnCancel();
    remote->OpenForUser(kBob);
    EXPECT_EQ(remote->AudioPage()->CaptureList()->count(), 0);
    EXPECT_EQ(remote->VideoPage()->DeviceList()->count(), 0);
    calls.clear();
    remote->OnOK();
    EXPECT_TRUE(calls.empty()) << "Bob's report has not come";

    remote->OpenForUser(kBob);
    Deliver(kBob, ReportOf("bob", 512));
    EXPECT_EQ(remote->VideoPage()->DeviceList()->currentText(), "bob camera");
    calls.clear();
    remote->OnOK();
    ASSERT_EQ(calls, (Calls{"2109 to 3 length 104 kind 3"}));
    const auto sent = DeviceReport::ReadApply(socket->sent.back());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->Video_BitRate, 512u);

    // A participant who left gets nothing.
    remote->OpenForUser(kAnn);
    Deliver(kAnn, ReportOf("ann"));
    users.RemoveUser(kAnn);
    calls.clear();
    remote->OnOK();
    EXPECT_TRUE(calls.empty());
}

TEST_F(Dialogs, ReportRequestsAreAnsweredAndAppliedSettingsReachTheDevices)
{
    local->StartDevices();
    calls.clear();
    remote->SendDeviceReport(kBob);
    ASSERT_EQ(calls, (Calls{"2109 to 3 length 5992 kind 2"}));
    const auto report = DeviceReport::ReadReport(socket->sent.back());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->lists[DeviceReport::kVideoDevices], av.videoDevices);

    // Only the bit rate: its one call, no announcement, the local pages reloaded.
    DeviceReport apply;
    apply.settings = DeviceSettings::From(settings);
    apply.settings.Video_BitRate = 640;
    calls.clear();
    const auto record = apply.WriteApply();
    remote->ApplyRemoteConfig(record.data(), record.size());
    EXPECT_EQ(calls, (Calls{"SetBitRate 640"}));
    EXPECT_EQ(local->VideoPage()->BitRateSlider()->value(), 640);

    // Another capture device is announced.
    apply.settings.Video_CaptureDev = 1;
    calls.clear();
    const auto other = apply.WriteApply();
    remote->ApplyRemoteConfig(other.data(), other.size() - 1);
    EXPECT_TRUE(calls.empty()) << "an apply record shorter than 104 bytes";
    remote->ApplyRemoteConfig(other.data(), other.size());
    EXPECT_EQ(Only(calls, {"StartVideoCapture", "2049"}),
              (Calls{"StartVideoCapture 1 2 1 0 640 800 600", "2049 audio 1 video 1 count 2 index 1"}));
    EXPECT_EQ(local->VideoPage()->GetCurDevice(), 1);
}

TEST_F(Dialogs, NavListSelectsByClickAndHoverTouchesOnlyTheItemsConcerned)
{
    local->show();
    CSettingsNavList* nav = local->NavList();
    CSettingsPageHost* host = local->PageHost();
    ASSERT_EQ(nav->GetCount(), 5);
    EXPECT_EQ(nav->ItemText(4), "Language");
    EXPECT_EQ(host->GetCurSel(), 0);

    local->OnNavClick(nav->ItemRect(2).center());
    EXPECT_EQ(nav->GetCurSel(), 2);
    EXPECT_EQ(host->GetCurSel(), 2);
    EXPECT_TRUE(local->PathPage()->isVisible());
    EXPECT_FALSE(local->AudioPage()->isVisible());
    EXPECT_EQ(host->Page(2)->geometry(), host->BodyRect());
    EXPECT_FALSE(host->Page(2)->isWindow()) << "a page is part of the dialog, not a window of its own";

    local->OnNavClick(QPoint(10, nav->ItemRect(4).bottom() + 5));
    EXPECT_EQ(nav->GetCurSel(), 2) << "below the last title";
    EXPECT_EQ(host->GetCurSel(), 2);

    auto move = [nav](int item) {
        QMouseEvent event(QEvent::MouseMove, QPointF(nav->ItemRect(item).center()),
                          QPointF(nav->mapToGlobal(nav->ItemRect(item).center())), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(nav, &event);
    };
    auto states = [nav] {
        std::vector<int> s;
        for (int i = 0; i < nav->GetCount(); ++i)
            s.push_back(nav->GetState(i));
        return s;
    };
    move(0);
    EXPECT_EQ(states(), (std::vector<int>{1, 2, 0, 2, 2}));
    move(3);
    EXPECT_EQ(states(), (std::vector<int>{2, 2, 0, 1, 2}));
    move(2);
    EXPECT_EQ(states(), (std::vector<int>{2, 2, 0, 2, 2})) << "the selected item stays selected";
    EXPECT_EQ(nav->GetHover(), 2);
    move(1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(nav, &leave);
    EXPECT_EQ(states(), (std::vector<int>{2, 2, 0, 2, 2}));
    EXPECT_EQ(nav->GetHover(), -1);

    // A real click on a title goes the same way.
    const QPoint at = nav->ItemRect(3).center();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(nav->mapToGlobal(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(nav, &release);
    EXPECT_EQ(host->GetCurSel(), 3);
    EXPECT_TRUE(local->CameraPage()->isVisible());
}

TEST_F(Dialogs, TitlesFollowTheLanguageAndTheRemoteTitleNamesOnlyTheParticipantNow)
{
    remote->OpenForUser(kAnn);
    EXPECT_EQ(remote->windowTitle(), "Remote settings--ann");
    // Without a pack nothing is translated: the title stays the dialog's own.
    remote->TranslateTexts(true);
    remote->OpenForUser(kBob);
    EXPECT_EQ(remote->windowTitle(), "Remote settings--bob");

    local->InitDialog();
    PackSelection packs(936);
    remote->TranslateTexts(true);
    local->TranslateTexts(true);
    remote->OpenForUser(kAnn);
    EXPECT_EQ(remote->windowTitle(), QString::fromUtf8("远程设置--ann"));
    EXPECT_EQ(remote->NavList()->ItemText(1), QString::fromUtf8("视频"));
    EXPECT_EQ(local->NavList()->ItemText(4), QString::fromUtf8("语言"));
    EXPECT_EQ(local->PageHost()->PageTitle(2), QString::fromUtf8("文件夹"));
}

struct SettingsPages : ::testing::Test
{
    CallLog calls;
    FakePanels panel{calls};
    ClientSettings settings;
    void SetUp() override { WindowTestApp(); }
};

TEST_F(SettingsPages, CameraPageCorrectsWhatItLoadsAndMovesTheControllerOnlyForPortOrType)
{
    settings.Video_CameraBaudRate = 5000;
    settings.Video_ControlPort = 7;
    settings.Video_CameraType = 9;
    CDlgCameraConfig page(settings, &panel);
    page.InitDialog();
    ASSERT_EQ(page.TypeList()->count(), 7);
    EXPECT_EQ(page.TypeList()->itemText(6), "VC_C50i");
    EXPECT_EQ(page.PortList()->itemText(3), "COM4:");
    EXPECT_EQ(page.BaudList()->currentText(), "9600");
    EXPECT_EQ(settings.Video_ControlPort, 1u);
    EXPECT_EQ(settings.Video_CameraType, 0u);
    EXPECT_EQ(settings.Video_CameraBaudRate, 5000u) << "the rate is corrected at the next OK";

    page.OnOK();
    EXPECT_EQ(settings.Video_CameraBaudRate, 9600u);
    EXPECT_TRUE(calls.empty()) << "the same port and type, and a baud rate alone, reopen nothing";

    page.BaudList()->setCurrentIndex(0);
    page.OnOK();
    EXPECT_EQ(settings.Video_CameraBaudRate, 1200u);
    EXPECT_TRUE(calls.empty());

    page.PortList()->setCurrentIndex(2);
    page.TypeList()->setCurrentIndex(5);
    page.OnOK();
    EXPECT_EQ(calls, (Calls{"OpenController 3 1200", "SetCameraType 5 1200"}));
    EXPECT_EQ(settings.Video_ControlPort, 3u);
    EXPECT_EQ(settings.Video_CameraType, 5u);

    calls.clear();
    page.OnOK();
    EXPECT_TRUE(calls.empty()) << "the same type again replaces nothing";

    page.TypeList()->setCurrentIndex(1);
    page.LoadSettings();
    EXPECT_EQ(page.TypeList()->currentIndex(), 5) << "Cancel shows the stored type again";
}

// Counts the language-changed messages a window receives.
class LanguageProbe final : public QWidget
{
public:
    int changes = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == kLanguageChangedEvent)
            ++changes;
        return QWidget::event(e);
    }
};

TEST_F(SettingsPages, LanguageOkSelectsThePackAndEveryWindowTranslatesEveryTime)
{
    PackSelection packs(1252);
    CLanguageManager& language = packs.Language();
    CDlgLanguageConfig page(language);
    LanguageProbe probe;
    page.InitDialog();
    ASSERT_EQ(page.List()->count(), 3);
    EXPECT_EQ(page.List()->currentRow(), language.GetCurSel());

    page.OnOK();
    QApplication::processEvents();
    EXPECT_EQ(probe.changes, 1) << "the same pack: every window still translates";

    const int chinese = language.FindChinesePack();
    page.List()->setCurrentRow(chinese);
    page.OnOK();
    QApplication::processEvents();
    EXPECT_EQ(language.GetCurSel(), chinese);
    EXPECT_EQ(probe.changes, 2);
    EXPECT_EQ(page.List()->currentRow(), chinese) << "the list is refilled on the change";
}

TEST_F(SettingsPages, AnEmptyLanguageFolderLeavesTheListEmptyAndOkSelectsNothing)
{
    TempDir empty;
    CLanguageManager language;
    language.ScanLanguageFiles(empty.Folder());
    CDlgLanguageConfig page(language);
    page.InitDialog();
    EXPECT_EQ(page.List()->count(), 0);
    page.OnOK();
    QApplication::processEvents();
    EXPECT_EQ(language.GetCurSel(), -1);
}

TEST_F(SettingsPages, FolderPageTakesOnlyAChosenFolder)
{
    settings.Path_RecvFile = "/srv/quillon/RecvFile";
    settings.Path_PhotoFile = "/srv/quillon/Photo";
    CDlgPathConfig page(settings);
    QString answer;
    QString offered;
    page.SetFolderBrowser([&](QWidget*, const QString& current) {
        offered = current;
        return answer;
    });
    page.InitDialog();
    EXPECT_EQ(page.RecvFileEdit()->text(), "/srv/quillon/RecvFile");
    EXPECT_TRUE(page.RecvFileEdit()->isReadOnly());

    page.BrowseRecvFile(); // cancelled
    EXPECT_EQ(offered, "/srv/quillon/RecvFile");
    EXPECT_EQ(page.RecvFileEdit()->text(), "/srv/quillon/RecvFile");

    answer = "/home/me/Pictures";
    page.BrowsePhotoFile();
    EXPECT_EQ(page.PhotoFileEdit()->text(), "/home/me/Pictures");
    EXPECT_EQ(settings.Path_PhotoFile, "/srv/quillon/Photo") << "stored only at OK";
    page.OnOK();
    EXPECT_EQ(settings.Path_PhotoFile, "/home/me/Pictures");
    EXPECT_EQ(settings.Path_RecvFile, "/srv/quillon/RecvFile");

    // A folder is kept whole up to the longest path of the system, 4095
    // bytes, however many characters that is; a character is never split.
    const QString chinese = QString(1365, QChar(0x7167)); // 4095 bytes
    answer = chinese;
    page.BrowseRecvFile();
    page.OnOK();
    EXPECT_EQ(settings.Path_RecvFile, chinese.toStdString());
    page.InitDialog();
    EXPECT_EQ(page.RecvFileEdit()->text(), chinese) << "shown whole";
    answer = QString(4094, QChar('a')) + QString::fromUtf8("😀");
    page.BrowseRecvFile();
    page.OnOK();
    EXPECT_EQ(settings.Path_RecvFile, std::string(4094, 'a'));
}

} // namespace
