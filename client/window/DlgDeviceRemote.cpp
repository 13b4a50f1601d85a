#include "DlgDeviceRemote.h"

#include "ClientSettings.h"
#include "CmdManager.h"
#include "DeviceReport.h"
#include "DlgAudioConfig.h"
#include "DlgVideoConfig.h"
#include "IAvManager.h"
#include "LanguageManager.h"
#include "LoginParams.h"
#include "SettingsPageHost.h"
#include "UserManager.h"

#include <QComboBox>

namespace {
constexpr uint32_t kTitleAudio = 61605;
constexpr uint32_t kTitleVideo = 61606;

int SendTo(CCmdManager& commands, uint32_t userId, const std::vector<uint8_t>& data)
{
    const uint32_t to[] = {userId};
    return commands.SendData(to, data.data(), uint16_t(data.size()));
}
} // namespace

CDlgDeviceRemote::CDlgDeviceRemote(const DeviceDialogContext& context, CDlgDevice& local)
    : CSettingsDialog(QStringLiteral("CDlgDeviceRemote"), context.mainWindow), m_ctx(context), m_local(local)
{
    m_title = QStringLiteral("Remote settings");
    setWindowTitle(m_title);
    QWidget* host = PageHost();
    m_audio = new CDlgAudioConfigRemote(m_ctx.av, m_ctx.settings, host, {}, m_ctx.log);
    m_video = new CDlgVideoConfigRemote(m_ctx.av, m_ctx.settings, host, {}, m_ctx.log);
    AddPage(m_audio, kTitleAudio);
    AddPage(m_video, kTitleVideo);
}

void CDlgDeviceRemote::EnablePages(bool on)
{
    m_audio->setEnabled(on);
    m_video->setEnabled(on);
}

void CDlgDeviceRemote::ClearReportLists()
{
    for (QComboBox* list :
         {m_audio->CaptureList(), m_audio->PlayList(), m_audio->FormatList(), m_video->DeviceList(),
          m_video->InputList(), m_video->SizeList(), m_video->EncoderList()})
        list->clear();
}

void CDlgDeviceRemote::OpenForUser(uint32_t userId)
{
    std::string name;
    if (userId == m_ctx.login.userId || !m_ctx.users.GetUserName(userId, name))
        return;
    InitDialog();
    // Whatever was shown belongs to the participant configured before: OK
    // waits for this participant's own report.
    m_reportReceived = false;
    ClearReportLists();
    if (SendTo(m_ctx.commands, userId, DeviceReport::WriteRequest()))
        EnablePages(false);
    setWindowTitle(m_title + QStringLiteral("--") + QString::fromStdString(name));
    m_userId = userId;
    show();
    raise();
}

void CDlgDeviceRemote::OnDeviceReport(uint32_t senderId, const uint8_t* data, size_t length)
{
    if (m_userId == 0 || senderId != m_userId || !data)
        return;
    const auto report = DeviceReport::ReadReport({data, length});
    if (!report)
        return;
    EnablePages(true);
    m_audio->FillFromReport(*report);
    m_video->FillFromReport(*report);
    m_reportReceived = true;
}

void CDlgDeviceRemote::SendDeviceReport(uint32_t requesterId)
{
    const DeviceReport report = BuildDeviceReport(m_ctx.av, m_ctx.settings, m_ctx.language);
    SendTo(m_ctx.commands, requesterId, report.WriteReport());
}

void CDlgDeviceRemote::ApplyRemoteConfig(const uint8_t* data, size_t length)
{
    if (!data)
        return;
    const auto block = DeviceReport::ReadApply({data, length});
    if (!block)
        return;
    InitDialog();
    m_local.InitDialog();
    UserEntry own;
    m_ctx.users.GetUser(m_ctx.login.userId, own);
    m_audio->SetHasAudio(own.bHasAudio);
    m_video->SetHasVideo(own.bHasVideo);
    m_audio->ApplyAudioBlock(*block);
    m_video->ApplyVideoBlock(*block);
    const int hasAudio = m_audio->HasAudio();
    const int hasVideo = m_video->HasVideo();
    const uint32_t device = m_ctx.settings.Video_CaptureDev;
    if (hasAudio != own.bHasAudio || hasVideo != own.bHasVideo || uint8_t(device) != own.nCurVideoDevIndex) {
        std::vector<std::string> names;
        const int count = m_ctx.av.EnumDevices(names);
        m_local.AnnounceDevices(hasAudio, hasVideo, count, int(device));
    }
    m_local.ReloadPages();
}

void CDlgDeviceRemote::OnOK()
{
    if (m_reportReceived) {
        DeviceReport record;
        m_audio->BuildApply(record);
        m_video->BuildApply(record);
        if (m_ctx.users.IsUserExist(m_userId))
            SendTo(m_ctx.commands, m_userId, record.WriteApply());
    }
    m_reportReceived = false;
    hide();
}

void CDlgDeviceRemote::OnCancel()
{
    hide();
}

void CDlgDeviceRemote::TranslateTexts(bool apply)
{
    TranslateTitles();
    m_audio->TranslateTexts(apply);
    m_video->TranslateTexts(apply);
    // The participant's name is not part of the title the pack knows.
    setWindowTitle(m_title);
    CSettingsDialog::TranslateTexts(apply);
    m_title = windowTitle();
}
