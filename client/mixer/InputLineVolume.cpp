#include "InputLineVolume.h"

CInputLineVolume::CInputLineVolume(const MixerContext& context, unsigned mixerId)
    : m_mixer(context, kInputLogPrefix)
{
    if (m_mixer.HasDevices())
        m_mixer.Open(mixerId, {});
}

bool CInputLineVolume::SelectRecordSource(const std::string& name)
{
    if (!m_mixer.IsOpen())
        return false;
    IMixerBackend& backend = *m_mixer.Backend();
    unsigned index = 0;
    MixerLine waveIn;
    MixerControl list;
    if (!m_mixer.FindDestination(kMixerDstWaveIn, index, waveIn) ||
        !m_mixer.FindControl(waveIn.lineId, kMixerCtlMux, list) || list.multipleItems == 0)
        return false;
    std::vector<MixerListItem> items;
    if (backend.GetListItems(list, items) != kMixerOk)
        return false;
    size_t found = 0;
    while (found < items.size() && items[found].name != name)
        ++found;
    const size_t perChannel = list.multipleItems;
    if (found >= items.size() || found >= perChannel)
        return false;
    std::vector<int32_t> values;
    if (backend.GetValues(list, values) != kMixerOk ||
        values.size() != size_t(std::max(list.channels, 1u)) * perChannel)
        return false;
    // A single-select list keeps one item on: the others of the channel go off.
    for (size_t i = 0; i < perChannel; ++i)
        values[i] = 0;
    values[found] = 1;
    return backend.SetValues(list, values) == kMixerOk;
}
