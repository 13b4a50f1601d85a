#include "AudioConfig.h"

#include "ClientSettings.h"
#include "DeviceReport.h"
#include "IAvManager.h"
#include "Logger.h"
#include "StringIds.h"

#include <algorithm>

CAudioConfig::CAudioConfig(IAvManager& av, ClientSettings& settings, InfoMessageFn message, Logger* log)
    : m_av(av), m_settings(settings), m_message(std::move(message)), m_log(log)
{}

void CAudioConfig::SetParam(int id, uint32_t value)
{
    int v = int(value);
    m_av.ProcesserSetParam(id, &v);
}

int CAudioConfig::StartCapture()
{
    m_av.StopAudioCapture();
    if (!m_av.StartAudioCapture(int(m_settings.Audio_Capture))) {
        if (m_message)
            m_message(IDS_CAPTURE_START_FAILED, kMessageMs);
        return 0;
    }
    const unsigned formats = m_av.GetEncodeFormatCount();
    if (m_settings.Audio_Format + 1 > formats)
        m_settings.Audio_Format = 0;
    // Without a readable format there is no codec id to set.
    uint8_t codec = 0;
    char name[256] = {};
    if (formats > 0 && m_av.GetEncodeFormatName(uint8_t(m_settings.Audio_Format), codec, name, sizeof name))
        m_av.ProcesserSetParam(kParamCodec, &codec);
    return 1;
}

void CAudioConfig::StartPlayback()
{
    m_av.StopPlay();
    if (!m_av.StartPlay(int(m_settings.Audio_Play)) && m_message)
        m_message(IDS_PLAY_START_FAILED, kMessageMs);
}

int CAudioConfig::StartAudio()
{
    const int hasAudio = StartCapture();
    m_av.SetAEC(int(m_settings.Audio_AEC));
    m_av.SetVolumeControl(int(m_settings.Audio_AutoVolume));
    SetParam(kParamDenoise, m_settings.Audio_Denoise);
    SetParam(kParamASC, m_settings.Audio_ASC);
    SetParam(kParamAGC, m_settings.Audio_AGC);
    m_av.AutoSetFEC(int(m_settings.Audio_AutoFEC));
    SetParam(kParamFECType, m_settings.Audio_FECType);
    m_audioStarted = true;
    StartPlayback();
    m_av.SetPlayLocal(int(m_settings.Audio_PlayLocal));
    return hasAudio;
}

int CAudioConfig::FecModeCount()
{
    int count = 0;
    m_av.ProcesserGetParam(kParamFECModeCount, &count);
    return count;
}

void CAudioConfig::TakeLiveFecLevel()
{
    if (m_settings.Audio_AutoFEC != 1 || !m_audioStarted)
        return;
    int level = int(m_settings.Audio_FECType);
    if (m_av.ProcesserGetParam(kParamFECType, &level))
        m_settings.Audio_FECType = uint32_t(level);
}

int CAudioConfig::ApplyLocal(const DeviceSettings& w, int hasAudio)
{
    ClientSettings& s = m_settings;
    if (w.Audio_Play != s.Audio_Play) {
        s.Audio_Play = w.Audio_Play;
        StartPlayback();
    }
    if (w.Audio_Capture != s.Audio_Capture || (w.Audio_Format & 0xFF) != s.Audio_Format) {
        s.Audio_Capture = w.Audio_Capture;
        s.Audio_Format = w.Audio_Format & 0xFF;
        hasAudio = StartCapture();
    }
    if (w.Audio_AutoVolume != s.Audio_AutoVolume) {
        s.Audio_AutoVolume = w.Audio_AutoVolume;
        m_av.SetVolumeControl(int(s.Audio_AutoVolume));
    }
    if (w.Audio_Denoise != s.Audio_Denoise) {
        s.Audio_Denoise = w.Audio_Denoise;
        SetParam(kParamDenoise, s.Audio_Denoise);
    }
    if (w.Audio_PlayLocal != s.Audio_PlayLocal) {
        s.Audio_PlayLocal = w.Audio_PlayLocal;
        m_av.SetPlayLocal(int(s.Audio_PlayLocal));
    }
    if (w.Audio_FECType != s.Audio_FECType || w.Audio_AutoFEC != s.Audio_AutoFEC) {
        s.Audio_FECType = w.Audio_FECType;
        s.Audio_AutoFEC = w.Audio_AutoFEC;
        m_av.AutoSetFEC(int(s.Audio_AutoFEC));
        SetParam(kParamFECType, s.Audio_FECType);
    }
    if (w.Audio_ASC != s.Audio_ASC) {
        s.Audio_ASC = w.Audio_ASC;
        SetParam(kParamASC, s.Audio_ASC);
    }
    if (w.Audio_AEC != s.Audio_AEC) {
        s.Audio_AEC = w.Audio_AEC;
        m_av.SetAEC(int(s.Audio_AEC));
    }
    if (w.Audio_AGC != s.Audio_AGC) {
        s.Audio_AGC = w.Audio_AGC;
        SetParam(kParamAGC, s.Audio_AGC);
    }
    return hasAudio;
}

DeviceSettings CAudioConfig::Checked(const DeviceSettings& received)
{
    ReceivedSettingsCheck check(received, m_settings, m_log, "audio");
    const DeviceSettings& c = check.Received();
    auto flag = ReceivedSettingsCheck::IsFlag;
    check.Keep(&DeviceSettings::Audio_Capture,
               c.Audio_Capture < uint32_t(std::max(0, m_av.GetCapDevicesCount())), "Audio_Capture");
    check.Keep(&DeviceSettings::Audio_Play, c.Audio_Play < uint32_t(std::max(0, m_av.GetPlayDevicesCount())),
               "Audio_Play");
    check.Keep(&DeviceSettings::Audio_Denoise, c.Audio_Denoise < kLevelCount, "Audio_Denoise");
    check.Keep(&DeviceSettings::Audio_AGC, c.Audio_AGC < kLevelCount, "Audio_AGC");
    check.Keep(&DeviceSettings::Audio_FECType, c.Audio_FECType < uint32_t(std::max(0, FecModeCount())),
               "Audio_FECType");
    check.Keep(&DeviceSettings::Audio_PlayLocal, flag(c.Audio_PlayLocal), "Audio_PlayLocal");
    check.Keep(&DeviceSettings::Audio_AutoFEC, flag(c.Audio_AutoFEC), "Audio_AutoFEC");
    check.Keep(&DeviceSettings::Audio_ASC, flag(c.Audio_ASC), "Audio_ASC");
    check.Keep(&DeviceSettings::Audio_AEC, flag(c.Audio_AEC), "Audio_AEC");
    check.Keep(&DeviceSettings::Audio_AutoVolume, flag(c.Audio_AutoVolume), "Audio_AutoVolume");
    return check.Result();
}

int CAudioConfig::ApplyAudioBlock(const DeviceSettings& received, int hasAudio)
{
    const DeviceSettings r = Checked(received);
    ClientSettings& s = m_settings;
    if (r.Audio_Play != s.Audio_Play) {
        s.Audio_Play = r.Audio_Play;
        StartPlayback();
    }
    if (r.Audio_Capture != s.Audio_Capture || (r.Audio_Format & 0xFF) != s.Audio_Format) {
        s.Audio_Capture = r.Audio_Capture;
        s.Audio_Format = r.Audio_Format & 0xFF;
        hasAudio = StartCapture();
    }
    if (r.Audio_Denoise != s.Audio_Denoise) {
        s.Audio_Denoise = r.Audio_Denoise;
        SetParam(kParamDenoise, s.Audio_Denoise);
    }
    if (r.Audio_PlayLocal != s.Audio_PlayLocal) {
        s.Audio_PlayLocal = r.Audio_PlayLocal;
        m_av.SetPlayLocal(int(s.Audio_PlayLocal));
    }
    if (r.Audio_FECType != s.Audio_FECType || r.Audio_AutoFEC != s.Audio_AutoFEC) {
        s.Audio_FECType = r.Audio_FECType;
        s.Audio_AutoFEC = r.Audio_AutoFEC;
        SetParam(kParamFECType, s.Audio_FECType);
        m_av.AutoSetFEC(int(s.Audio_AutoFEC));
    }
    if (r.Audio_ASC != s.Audio_ASC) {
        s.Audio_ASC = r.Audio_ASC;
        SetParam(kParamASC, s.Audio_ASC);
    }
    if (r.Audio_AEC != s.Audio_AEC) {
        s.Audio_AEC = r.Audio_AEC;
        m_av.SetAEC(int(s.Audio_AEC));
    }
    if (r.Audio_AGC != s.Audio_AGC) {
        s.Audio_AGC = r.Audio_AGC;
        SetParam(kParamAGC, s.Audio_AGC);
    }
    if (r.Audio_AutoVolume != s.Audio_AutoVolume) {
        s.Audio_AutoVolume = r.Audio_AutoVolume;
        m_av.SetVolumeControl(int(s.Audio_AutoVolume));
    }
    return hasAudio;
}
