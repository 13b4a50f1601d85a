#include "MasterOutputVolume.h"

namespace {

bool IsListOrMixer(uint32_t type)
{
    return type == kMixerCtlMux || type == kMixerCtlSingleSelect || type == kMixerCtlMultipleSelect ||
           type == kMixerCtlMixer;
}

} // namespace

CMasterOutputVolume::CMasterOutputVolume(const MixerContext& context, unsigned mixerId)
    : m_mixer(context, ".MasterOutputVolume: ")
{
    if (!m_mixer.HasDevices())
        return;
    m_mixer.Log(".MasterOutputVolume: Initializing for Source MasterOut Line ..\n");
    if (!m_mixer.Open(mixerId, [this](uint32_t id) { OnChange(id); }))
        return;
    unsigned index = 0;
    MixerControl volume;
    if (!m_mixer.FindDestination(kMixerDstSpeakers, index, m_speakers) ||
        !m_mixer.FindControl(m_speakers.lineId, kMixerCtlVolume, volume) || volume.disabled) {
        m_mixer.Close();
        return;
    }
    m_mixer.Log(".MasterOutputVolume: \"%s\" Volume control for the Speakers Source Line adopted.\n",
                volume.name.c_str());
    m_mixer.Bind(volume);
    m_hasMute = m_mixer.FindControl(m_speakers.lineId, kMixerCtlMute, m_mute);
}

void CMasterOutputVolume::SetNotifySink(MixerVolumeSink volumeSink, MixerMuteSink muteSink, void* user)
{
    m_mixer.SetSink(volumeSink, user);
    m_muteSink = muteSink;
}

void CMasterOutputVolume::SetLine(bool enable)
{
    if (!m_mixer.IsOpen())
        return;
    std::vector<MixerControl> controls;
    if (m_mixer.Backend()->GetLineControls(m_speakers.lineId, controls) != kMixerOk)
        return;
    for (const auto& control : controls) {
        int32_t value = 0;
        if (control.type == kMixerCtlMute)
            value = enable ? 0 : 1;
        else if (IsListOrMixer(control.type))
            value = enable ? 1 : 0;
        else
            continue;
        if (m_mixer.SetAll(control, value) != kMixerOk)
            continue;
        if (enable)
            m_mixer.Log(
                ".MasterOutputVolume: Enabling Line: Speakers Line control \"%s\"(0x%X) has been set to "
                "%d.\n",
                control.name.c_str(), control.type, value);
        else
            m_mixer.Log(
                ".MasterOutputVolume: Disabling Line: Speakers Line control \"%s\"(0x%X) has been set "
                "to %d.\n",
                control.name.c_str(), control.type, value);
    }
}

uint32_t CMasterOutputVolume::GetMute()
{
    if (!m_hasMute || !m_mixer.IsOpen())
        return 0;
    std::vector<int32_t> values;
    if (m_mixer.Backend()->GetValues(m_mute, values) != kMixerOk || values.empty())
        return 0;
    return uint32_t(values.front());
}

bool CMasterOutputVolume::SetMute(bool on)
{
    return m_hasMute && m_mixer.IsOpen() && m_mixer.SetAll(m_mute, on ? 1 : 0) == kMixerOk;
}

void CMasterOutputVolume::OnChange(uint32_t controlId)
{
    m_mixer.NotifyVolumeChange(controlId);
    if (m_hasMute && m_muteSink && controlId == m_mute.controlId)
        m_muteSink(GetMute(), m_mixer.SinkUser());
}
