#include "InputVolume.h"

CInputVolume::CInputVolume(const MixerContext& context) : m_mixer(context, kInputLogPrefix)
{
    if (!m_mixer.HasDevices())
        return;
    unsigned mixerId = 0;
    const int mapper = m_mixer.Backend()->GetWaveInMapperMixer(mixerId);
    if (mapper != kMixerOk) {
        m_mixer.Log(".InputXxxVolume: FAILURE: Could not open Mixer. mmResult=%d\n", mapper);
        return;
    }
    if (!m_mixer.Open(mixerId, [this](uint32_t id) { m_mixer.NotifyVolumeChange(id); }))
        return;
    unsigned index = 0;
    MixerControl volume;
    if (m_mixer.FindDestination(kMixerDstWaveIn, index, m_destination) &&
        m_mixer.FindControl(m_destination.lineId, kMixerCtlVolume, volume) && !volume.disabled &&
        (volume.type & kMixerCtlClassMask) == kMixerCtlClassFader) {
        m_mixer.Bind(volume);
        return;
    }
    m_mixer.Close();
}

void CInputVolume::EnableLine()
{
    if (m_mixer.IsOpen())
        EnableInputLine(m_mixer, m_destination.lineId, m_destination.lineId);
}

void CInputVolume::DisableLine()
{
    m_mixer.Log(".InputXxxVolume: WARNING: Disable line has no sense. The function not implemented.\n");
}

void EnableInputLine(MixerConnection& mixer, uint32_t destinationLineId, uint32_t lineId)
{
    IMixerBackend& backend = *mixer.Backend();
    std::vector<MixerControl> controls;
    bool enabled = false;
    if (backend.GetLineControls(destinationLineId, controls) == kMixerOk) {
        for (const auto& control : controls) {
            if ((control.type & kMixerCtlUnitsMask) != kMixerCtlUnitsBoolean)
                continue;
            int result = kMixerErrInvalControl;
            if (control.multipleItems > 0) {
                std::vector<MixerListItem> items;
                if (backend.GetListItems(control, items) != kMixerOk)
                    continue;
                size_t item = 0;
                while (item < items.size() && items[item].lineId != lineId)
                    ++item;
                // A list without this line keeps its selection: writing it
                // with every item off would leave nothing recording.
                if (item == items.size())
                    continue;
                const size_t perChannel = control.multipleItems;
                const size_t channels = std::max(control.channels, 1u);
                std::vector<int32_t> values(channels * perChannel, 0);
                for (size_t ch = 0; ch < channels; ++ch)
                    if (item < perChannel)
                        values[ch * perChannel + item] = 1;
                result = backend.SetValues(control, values);
            } else {
                result = mixer.SetAll(control, 1);
            }
            if (result == kMixerOk) {
                mixer.Log(".InputXxxVolume: Enabling Line: Line control \"%s\" has been enabled.\n",
                          control.name.c_str());
                enabled = true;
            }
        }
    }
    if (!enabled)
        mixer.Log(".InputXxxVolume: WARNING: No controls were found for enabling the line.\n");
}
