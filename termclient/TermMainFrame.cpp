#include "TermMainFrame.h"

#include "AudioConfig.h"
#include "ClientSettings.h"
#include "CmdManager.h"
#include "DeviceReport.h"
#include "DlgBanner.h"
#include "FrameTimers.h"
#include "IAvManager.h"
#include "LoginParams.h"
#include "VideoConfig.h"
#include "VideoControl_Dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <algorithm>

namespace pavistra {

CMainFrame::CMainFrame(const TermContext& context)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_ctx(context),
      m_audio(std::make_unique<CAudioConfig>(context.av, context.settings, nullptr)),
      m_video(std::make_unique<CVideoConfig>(context.av, context.settings, nullptr, nullptr)),
      m_timers(context.timers)
{
    if (!m_timers) {
        m_ownTimers = std::make_unique<CQtFrameTimers>([this](int timerId) { OnTimer(timerId); });
        m_timers = m_ownTimers.get();
    }
    // Escape never closes anything of the terminal: there is nobody to bring it back.
    installEventFilter(this);
}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::Create()
{
    // Marks the running terminal; it goes with the frame.
    setProperty("Brenfold", 1);

    // A terminal without audio runs on all the same.
    const LoginParams& login = m_ctx.login;
    m_ctx.av.ConnectAudio(int(login.confId), login.userId, login.serverAddress, login.audioPort);

    // A banner that found no screen stays hidden; the terminal runs on without it.
    m_banner = std::make_unique<CDlgBanner>(this);
    m_banner->Create();
    m_banner->installEventFilter(this);

    m_cameraPanel = new VideoControl_Dlg(m_ctx.settings, m_ctx.login, &m_ctx.commands, m_ctx.camera, this);
    m_cameraPanel->Create();
    m_cameraPanel->hide();
    m_cameraPanel->installEventFilter(this);

    m_timers->Start(kKeepAliveTimer, kKeepAliveMs);
    m_timers->Start(kStartDevicesTimer, kStartDevicesMs);
    return true;
}

void CMainFrame::OnTimer(int timerId)
{
    if (timerId == kKeepAliveTimer) {
        m_ctx.commands.SendKeepAlive();
    } else if (timerId == kStartDevicesTimer) {
        m_timers->Kill(kStartDevicesTimer);
        StartDevices();
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- Devices ---

void CMainFrame::StartDevices()
{
    StartAudio();
    StartVideo();
    AnnounceDevices();
}

void CMainFrame::StartAudio()
{
    const ClientSettings& s = m_ctx.settings;
    IAvManager& av = m_ctx.av;
    m_audioStarted = StartAudioCapture();
    av.SetAEC(int(s.Audio_AEC));
    av.SetVolumeControl(int(s.Audio_AutoVolume));
    av.AutoSetFEC(int(s.Audio_AutoFEC));
    const std::pair<int, uint32_t> params[] = {{kParamDenoise, s.Audio_Denoise},
                                               {kParamASC, s.Audio_ASC},
                                               {kParamAGC, s.Audio_AGC},
                                               {kParamFECType, s.Audio_FECType}};
    for (auto [id, value] : params) {
        int v = int(value);
        av.ProcesserSetParam(id, &v);
    }
    StartAudioPlay();
    av.SetPlayLocal(int(s.Audio_PlayLocal));
}

int CMainFrame::StartAudioCapture()
{
    return m_audio->StartCapture();
}

int CMainFrame::StartAudioPlay()
{
    m_ctx.av.StopPlay();
    return m_ctx.av.StartPlay(int(m_ctx.settings.Audio_Play)) ? 1 : 0;
}

void CMainFrame::StartVideo()
{
    m_videoStarted = m_video->StartVideo(m_ownCapture);
}

int CMainFrame::StartVideoCapture()
{
    ClientSettings& s = m_ctx.settings;
    IAvManager& av = m_ctx.av;
    // The terminal shows no preview, so the capture keeps the device's own size.
    if (!av.StartVideoCapture(int(s.Video_CaptureDev), int(s.Video_Size), int(s.Video_Encoder),
                              int(s.Video_EncodeMode), int(s.Video_BitRate), 0, 0))
        return 0;
    std::vector<std::string> inputs;
    m_inputCount = std::max(0, av.GetVideoSource(inputs));
    if (s.Video_Input >= uint32_t(m_inputCount))
        s.Video_Input = 0;
    av.SetVideoSourceIndex(int(s.Video_Input));
    av.SetFrameRate(int(s.Video_FrameRate));
    return 1;
}

int CMainFrame::SwitchVideoDevice(uint8_t index)
{
    std::vector<std::string> names;
    if (!m_video->SelectDevice(index, m_ctx.av.EnumDevices(names), m_videoStarted, m_ownCapture))
        return 0;
    AnnounceDevices();
    return 1;
}

void CMainFrame::AnnounceDevices()
{
    std::vector<std::string> names;
    const int count = std::clamp(m_ctx.av.EnumDevices(names), 0, 255);
    m_ctx.commands.SendUserAVInfo(uint8_t(m_videoStarted), uint8_t(m_audioStarted), uint8_t(count),
                                  uint8_t(m_ctx.settings.Video_CaptureDev));
}

// --- What the server asks for ---

void CMainFrame::ShowBanner(const std::string& text, uint32_t rollTime, uint32_t fontColor)
{
    m_bannerText = text;
    if (!m_banner)
        return;
    if (text.empty()) {
        m_banner->Hide();
        return;
    }
    m_banner->SetTextColor(fontColor);
    m_banner->Show(text, int(rollTime));
}

void CMainFrame::SendDeviceReport(uint32_t requesterId)
{
    const std::vector<uint8_t> report =
        BuildDeviceReport(m_ctx.av, m_ctx.settings, m_ctx.language).WriteReport();
    const uint32_t to[] = {requesterId};
    m_ctx.commands.SendData(to, report.data(), uint16_t(report.size()));
}

void CMainFrame::ApplyRemoteConfig(const uint8_t* data, size_t length)
{
    if (!data)
        return;
    const auto received = DeviceReport::ReadApply({data, length});
    if (!received)
        return;
    m_audioStarted = m_audio->ApplyAudioBlock(*received, m_audioStarted);
    m_videoStarted = m_video->ApplyVideoBlock(*received, m_videoStarted, m_ownCapture);
    AnnounceDevices();
}

void CMainFrame::OnRemoteCameraCommand(const uint8_t* bytes, size_t length)
{
    if (m_cameraPanel)
        m_cameraPanel->OnRemoteCameraCommand(bytes, length);
}

void CMainFrame::AddAudioSource(uint32_t userId)
{
    if (m_audioSources.insert(userId).second)
        m_ctx.av.AddSource(userId);
}

void CMainFrame::RemoveAudioSource(uint32_t userId)
{
    if (m_audioSources.erase(userId))
        m_ctx.av.DelSource(userId);
}

void CMainFrame::RemoveAllAudioSources()
{
    for (uint32_t userId : m_audioSources)
        m_ctx.av.DelSource(userId);
    m_audioSources.clear();
}

// --- Ending ---

void CMainFrame::StopMedia()
{
    m_ctx.av.StopSend();
    m_ctx.av.DisconnectAudio();
    m_ctx.av.StopAudioCapture();
    m_ctx.av.StopPlay();
    m_ctx.av.StopVideoCapture();
}

void CMainFrame::Restart()
{
    // The channel reports one loss as an error and then as a close, and the
    // server drops the connection right behind its end of the conference. A
    // loss reported after the terminal was sent away is no reason to log in
    // again.
    if (m_restarting || m_closeRequested)
        return;
    m_restarting = true;
    StopMedia();
    m_ctx.restart.StartAgain(m_ctx.login, kRestartWaitMs, nullptr);
    PostClose();
}

void CMainFrame::PostClose()
{
    m_closeRequested = true;
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    event->accept();
    // A hidden widget gets a close event for every close(); the end runs once.
    if (m_closed)
        return;
    m_closed = true;
    m_timers->Kill(kKeepAliveTimer);
    StopMedia();
    m_ctx.commands.Close();
    if (m_banner)
        m_banner->Hide();
    QCoreApplication::quit();
}

} // namespace pavistra
