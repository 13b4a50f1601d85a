#include "InputSourceVolume.h"

CInputSourceVolume::CInputSourceVolume(const MixerContext& context, unsigned mixerId, unsigned index)
    : m_mixer(context, kInputLogPrefix)
{
    if (!m_mixer.HasDevices())
        return;
    m_mixer.Log(".InputXxxVolume: Initializing for the Source Line (%d) ..\n", int(index));
    if (!m_mixer.Open(mixerId, [this](uint32_t id) { m_mixer.NotifyVolumeChange(id); }))
        return;
    IMixerBackend& backend = *m_mixer.Backend();
    unsigned destination = 0;
    if (!m_mixer.FindDestination(kMixerDstWaveIn, destination, m_destination)) {
        m_mixer.Close();
        return;
    }
    if (index >= m_destination.sourceCount) {
        m_mixer.Log(".InputXxxVolume: FAILURE: Invalid Source Line index passed.\n");
        m_mixer.Close();
        return;
    }
    if (backend.GetSource(destination, index, m_source) != kMixerOk) {
        m_mixer.Close();
        return;
    }
    m_mixer.Log(".InputXxxVolume: \"%s\" Source Line adopted.\n", m_source.name.c_str());
    MixerControl volume;
    bool bound = false;
    if (m_mixer.FindControl(m_source.lineId, kMixerCtlVolume, volume)) {
        if (volume.disabled) {
            m_mixer.Log(".InputXxxVolume: WARNING: The Volume Control is disabled.\n");
        } else {
            m_mixer.Log(".InputXxxVolume: \"%s\" Volume control for the Source Line adopted\n",
                        volume.name.c_str());
            m_mixer.Bind(volume);
            bound = true;
        }
    }
    MixerLine line;
    for (unsigned i = 0; i < m_destination.sourceCount; ++i) {
        if (backend.GetSource(destination, i, line) == kMixerOk &&
            line.componentType == kMixerSrcMicrophone) {
            m_microphoneIndex = int(i);
            break;
        }
    }
    if (m_microphoneIndex >= 0)
        m_mixer.Log(".InputXxxVolume: Microphone Source Line \"%s\" has been found.\n", line.name.c_str());
    else
        m_mixer.Log(".InputXxxVolume: WARNING: Could not retrieve Microphone Source Line.\n");
    if (!bound)
        m_mixer.Close();
}

void CInputSourceVolume::EnableLine()
{
    if (m_mixer.IsOpen())
        EnableInputLine(m_mixer, m_destination.lineId, m_source.lineId);
}

void CInputSourceVolume::DisableLine()
{
    m_mixer.Log(".InputXxxVolume: WARNING: Disable line has no sense. The function not implemented.\n");
}

bool EnumerateInputSources(const MixerContext& context, InputSourceCallback callback, unsigned mixerId,
                           void* user)
{
    MixerConnection mixer(context, kInputLogPrefix);
    if (!mixer.HasDevices() || !mixer.Open(mixerId, {}))
        return false;
    IMixerBackend& backend = *mixer.Backend();
    unsigned destination = 0;
    MixerLine waveIn;
    if (!mixer.FindDestination(kMixerDstWaveIn, destination, waveIn)) {
        mixer.Log(".InputXxxVolume: FAILURE: Could not get WaveIn Destionation Line for the requested source "
                  "while enumerating. mmResult=%d\n",
                  int(kMixerErrInvalLine));
        return false;
    }
    for (unsigned i = 0; i < waveIn.sourceCount; ++i) {
        MixerLine line;
        const int result = backend.GetSource(destination, i, line);
        if (result != kMixerOk) {
            mixer.Log(".InputXxxVolume: FAILURE: Could not get the interated Source Line while enumerating. "
                      "mmResult=%d\n",
                      result);
            return false;
        }
        if (!callback(i, line, user))
            break;
    }
    return true;
}
