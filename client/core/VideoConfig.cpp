#include "VideoConfig.h"

#include "ClientSettings.h"
#include "DeviceReport.h"
#include "IAvManager.h"
#include "Logger.h"
#include "StringIds.h"

#include <algorithm>

CVideoConfig::CVideoConfig(IAvManager& av, ClientSettings& settings, ILocalPreview* preview,
                           InfoMessageFn message, Logger* log)
    : m_av(av), m_settings(settings), m_preview(preview), m_message(std::move(message)), m_log(log)
{}

bool CVideoConfig::IsListedFrameRate(uint32_t fps)
{
    return fps == 5 || fps == 10 || fps == 15 || fps == 20 || fps == 25 || fps == 30;
}

int CVideoConfig::StartCapture(bool remote)
{
    const ClientSettings& s = m_settings;
    m_inputs.clear();
    if (!m_av.StartVideoCapture(int(s.Video_CaptureDev), int(s.Video_Size), int(s.Video_Encoder),
                                int(s.Video_EncodeMode), int(s.Video_BitRate), kCaptureWidth,
                                kCaptureHeight)) {
        if (remote && m_message)
            m_message(IDS_REMOTE_VIDEO_START_FAILED, CAudioConfig::kMessageMs);
        return 0;
    }
    if (!remote)
        m_av.GetDevicesVideoFormat(m_formats);
    m_av.GetVideoSource(m_inputs);
    if (!m_inputs.empty()) {
        if (m_settings.Video_Input >= m_inputs.size())
            m_settings.Video_Input = 0;
        m_av.SetVideoSourceIndex(int(m_settings.Video_Input));
    }
    if (remote || !m_inputs.empty())
        m_av.SetFrameRate(int(m_settings.Video_FrameRate));
    if (!remote && m_preview) {
        m_preview->StartLocalPreview();
        m_preview->SetLocalPreviewRender(1);
    }
    return 1;
}

int CVideoConfig::StartCaptureWith(const CaptureStart& start, bool remote)
{
    return start ? start() : StartCapture(remote);
}

int CVideoConfig::StartLocalCapture()
{
    return StartCapture(false);
}

int CVideoConfig::StartRemoteCapture()
{
    return StartCapture(true);
}

int CVideoConfig::StartVideo(const CaptureStart& start)
{
    m_av.EnablePostProc(int(m_settings.Video_EnableImgFilter));
    m_av.EnableOverlay(int(m_settings.Video_UserOverlay));
    const int hasVideo = StartCaptureWith(start, false);
    m_av.SetBitRate(int(m_settings.Video_BitRate));
    return hasVideo;
}

int CVideoConfig::ApplyLocal(const DeviceSettings& w, uint32_t pollingSwitch, int hasVideo)
{
    ClientSettings& s = m_settings;
    if (w.Video_UserOverlay != s.Video_UserOverlay) {
        s.Video_UserOverlay = w.Video_UserOverlay;
        m_av.EnableOverlay(int(s.Video_UserOverlay));
    }
    if (w.Video_EnableImgFilter != s.Video_EnableImgFilter) {
        s.Video_EnableImgFilter = w.Video_EnableImgFilter;
        m_av.EnablePostProc(int(s.Video_EnableImgFilter));
    }
    s.videoPolling = pollingSwitch;
    if (w.Video_CaptureDev != s.Video_CaptureDev || w.Video_Size != s.Video_Size ||
        w.Video_Encoder != s.Video_Encoder || w.Video_EncodeMode != s.Video_EncodeMode) {
        s.Video_CaptureDev = w.Video_CaptureDev;
        s.Video_Size = w.Video_Size;
        s.Video_Encoder = w.Video_Encoder;
        s.Video_EncodeMode = w.Video_EncodeMode;
        hasVideo = StartLocalCapture();
    } else if (w.Video_Input != s.Video_Input && !m_inputs.empty()) {
        s.Video_Input = w.Video_Input;
        m_av.SetVideoSourceIndex(int(s.Video_Input));
    }
    s.videoPollingInterval = w.pollingInterval;
    if (w.Video_BitRate != s.Video_BitRate) {
        s.Video_BitRate = w.Video_BitRate;
        m_av.SetBitRate(int(s.Video_BitRate));
    }
    if (w.Video_FrameRate != s.Video_FrameRate) {
        m_av.SetFrameRate(int(w.Video_FrameRate));
        s.Video_FrameRate = w.Video_FrameRate;
    }
    return hasVideo;
}

DeviceSettings CVideoConfig::Checked(const DeviceSettings& received)
{
    ReceivedSettingsCheck check(received, m_settings, m_log, "video");
    const DeviceSettings& c = check.Received();
    auto flag = ReceivedSettingsCheck::IsFlag;
    std::vector<std::string> names;
    check.Keep(&DeviceSettings::Video_CaptureDev,
               c.Video_CaptureDev < uint32_t(std::max(0, m_av.EnumDevices(names))), "Video_CaptureDev");
    check.Keep(&DeviceSettings::Video_Encoder,
               c.Video_Encoder < uint32_t(std::max(0, m_av.EnumEncoders(names))), "Video_Encoder");
    check.Keep(&DeviceSettings::Video_EncodeMode, c.Video_EncodeMode < kEncodeModeCount, "Video_EncodeMode");
    check.Keep(&DeviceSettings::Video_BitRate, c.Video_BitRate <= kMaxBitRate, "Video_BitRate");
    check.Keep(&DeviceSettings::Video_FrameRate, IsListedFrameRate(c.Video_FrameRate), "Video_FrameRate");
    check.Keep(&DeviceSettings::pollingInterval, int32_t(c.pollingInterval) > 0, "pollingInterval");
    check.Keep(&DeviceSettings::Video_EnableImgFilter, flag(c.Video_EnableImgFilter),
               "Video_EnableImgFilter");
    check.Keep(&DeviceSettings::Video_UserOverlay, flag(c.Video_UserOverlay), "Video_UserOverlay");
    return check.Result();
}

int CVideoConfig::ApplyVideoBlock(const DeviceSettings& received, int hasVideo, const CaptureStart& start)
{
    const DeviceSettings r = Checked(received);
    ClientSettings& s = m_settings;
    if (r.Video_EnableImgFilter != s.Video_EnableImgFilter) {
        s.Video_EnableImgFilter = r.Video_EnableImgFilter;
        m_av.EnablePostProc(int(s.Video_EnableImgFilter));
    }
    if (r.Video_UserOverlay != s.Video_UserOverlay) {
        s.Video_UserOverlay = r.Video_UserOverlay;
        m_av.EnableOverlay(int(s.Video_UserOverlay));
    }
    if (r.Video_CaptureDev != s.Video_CaptureDev || r.Video_Size != s.Video_Size ||
        r.Video_Encoder != s.Video_Encoder || r.Video_EncodeMode != s.Video_EncodeMode) {
        s.Video_CaptureDev = r.Video_CaptureDev;
        s.Video_Size = r.Video_Size;
        s.Video_Encoder = r.Video_Encoder;
        s.Video_EncodeMode = r.Video_EncodeMode;
        hasVideo = StartCaptureWith(start, true);
    }
    if (r.Video_Input != s.Video_Input) {
        s.Video_Input = r.Video_Input;
        // -1: the page had no input selected.
        if (int32_t(s.Video_Input) != -1)
            m_av.SetVideoSourceIndex(int(s.Video_Input));
    }
    s.videoPollingInterval = r.pollingInterval;
    if (r.Video_BitRate != s.Video_BitRate) {
        s.Video_BitRate = r.Video_BitRate;
        m_av.SetBitRate(int(s.Video_BitRate));
    }
    if (r.Video_FrameRate != s.Video_FrameRate) {
        s.Video_FrameRate = r.Video_FrameRate;
        m_av.SetFrameRate(int(s.Video_FrameRate));
    }
    return hasVideo;
}

int CVideoConfig::SelectDevice(uint8_t index, int deviceCount, int& hasVideo, const CaptureStart& start)
{
    if (int(index) >= deviceCount || index == m_settings.Video_CaptureDev)
        return 0;
    m_settings.Video_CaptureDev = index;
    hasVideo = StartCaptureWith(start, false);
    return 1;
}
