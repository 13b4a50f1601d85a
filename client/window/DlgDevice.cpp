#include "DlgDevice.h"

#include "CmdManager.h"
#include "ConferencePanels.h"
#include "DlgAudioConfig.h"
#include "DlgCameraConfig.h"
#include "DlgLanguageConfig.h"
#include "DlgPathConfig.h"
#include "DlgVideoConfig.h"
#include "IAvManager.h"
#include "IRecorder.h"
#include "LoginParams.h"
#include "RecordingSwitch.h"
#include "SettingsPageHost.h"
#include "UserManager.h"

#include <algorithm>

namespace {
constexpr uint32_t kTitleAudio = 61605;
constexpr uint32_t kTitleVideo = 61606;
constexpr uint32_t kTitleFolders = 61641;
constexpr uint32_t kTitleCamera = 61642;
constexpr uint32_t kTitleLanguage = 64104;
} // namespace

CDlgDevice::CDlgDevice(const DeviceDialogContext& context)
    : CSettingsDialog(QStringLiteral("CDlgDevice"), context.mainWindow), m_ctx(context)
{
    setWindowTitle(QStringLiteral("Settings"));
    QWidget* host = PageHost();
    m_audio = new CDlgAudioConfig(m_ctx.av, m_ctx.settings, host, {}, m_ctx.log);
    m_video = new CDlgVideoConfig(m_ctx.av, m_ctx.settings, m_ctx.preview, host, m_ctx.log);
    m_path = new CDlgPathConfig(m_ctx.settings, host);
    m_camera = new CDlgCameraConfig(m_ctx.settings, m_ctx.cameraPanel, host);
    m_language = new CDlgLanguageConfig(m_ctx.language, host);
    AddPage(m_audio, kTitleAudio);
    AddPage(m_video, kTitleVideo);
    AddPage(m_path, kTitleFolders);
    AddPage(m_camera, kTitleCamera);
    AddPage(m_language, kTitleLanguage);
    // The next-device key applies the video page as this dialog's OK does.
    m_video->SetApplyAll([this] { OnOK(); });
}

void CDlgDevice::StartDevices()
{
    InitDialog();
    m_audio->StartAudio();
    m_video->StartVideo();
    AnnounceOwnDevices();
    UserEntry user;
    for (int i = 0; m_ctx.users.GetUserAt(i, user); ++i) {
        if (user.bSpeekStatus != 2)
            continue;
        m_ctx.av.AddSource(user.userId);
        if (g_bRecording.load() != 0)
            m_ctx.recorder.AddAudio(int(user.userId));
    }
}

void CDlgDevice::AnnounceOwnDevices()
{
    AnnounceDevices(m_audio->HasAudio(), m_video->HasVideo(), m_video->GetDeviceCount(),
                    std::max(0, m_video->GetCurDevice()));
}

void CDlgDevice::AnnounceDevices(int hasAudio, int hasVideo, int deviceCount, int deviceIndex)
{
    const uint32_t own = m_ctx.login.userId;
    const auto count = uint8_t(std::clamp(deviceCount, 0, 255));
    const auto index = uint8_t(deviceIndex);
    m_ctx.commands.SendUserAVInfo(uint8_t(hasVideo), uint8_t(hasAudio), count, index);
    m_ctx.users.SetHasAudio(own, uint8_t(hasAudio));
    m_ctx.users.SetHasVideo(own, uint8_t(hasVideo));
    m_ctx.users.SetCurVideoDevIndex(own, index);
    m_ctx.users.SetVideoDeviceCount(own, count);
    uint8_t state = 0;
    if (!hasVideo && m_ctx.users.GetVideoState(own, state) && (state == 1 || state == 2)) {
        if (m_ctx.videoArea)
            m_ctx.videoArea->RemoveUserVideo(own);
        m_ctx.users.SetVideoState(own, 0);
    }
    if (m_ctx.userRows)
        m_ctx.userRows->UpdateUser(own);
}

void CDlgDevice::OnOK()
{
    UserEntry own;
    m_ctx.users.GetUser(m_ctx.login.userId, own);
    m_audio->SetHasAudio(own.bHasAudio);
    m_video->SetHasVideo(own.bHasVideo);
    m_audio->OnOK();
    m_video->OnOK();
    m_path->OnOK();
    m_camera->OnOK();
    m_language->OnOK();
    // Only what the others see is announced.
    if (m_audio->HasAudio() != own.bHasAudio || m_video->HasVideo() != own.bHasVideo ||
        std::max(0, m_video->GetCurDevice()) != own.nCurVideoDevIndex)
        AnnounceOwnDevices();
    hide();
}

void CDlgDevice::OnCancel()
{
    m_audio->LoadSettings();
    m_camera->LoadSettings();
    m_path->LoadSettings();
    m_video->LoadSettings();
    m_language->SelectCurrent();
    hide();
}

void CDlgDevice::SwitchVideoDevice(uint8_t index)
{
    InitDialog();
    if (m_video->SelectDevice(index))
        AnnounceOwnDevices();
}

void CDlgDevice::ReloadPages()
{
    m_audio->LoadSettings();
    m_video->LoadSettings();
}

void CDlgDevice::TranslateTexts(bool apply)
{
    TranslateTitles();
    m_audio->TranslateTexts(apply);
    m_video->TranslateTexts(apply);
    CSettingsDialog::TranslateTexts(apply);
}
