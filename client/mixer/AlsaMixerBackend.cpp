#include "AlsaMixerBackend.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <alsa/asoundlib.h>
#include <poll.h>

namespace {

constexpr uint32_t kSpeakersLineId = 0;
constexpr uint32_t kWaveInLineId = 1;
constexpr uint32_t kSourceLineBase = 0x10000;

std::vector<snd_mixer_selem_channel_id_t> Channels(snd_mixer_elem_t* elem, bool playback)
{
    std::vector<snd_mixer_selem_channel_id_t> channels;
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
        const auto id = snd_mixer_selem_channel_id_t(ch);
        if (playback ? snd_mixer_selem_has_playback_channel(elem, id)
                     : snd_mixer_selem_has_capture_channel(elem, id))
            channels.push_back(id);
    }
    return channels;
}

} // namespace

AlsaMixerBackend::AlsaMixerBackend(const char* device) : m_device(device)
{}

AlsaMixerBackend::~AlsaMixerBackend()
{
    Close();
}

unsigned AlsaMixerBackend::GetDeviceCount()
{
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, m_device.c_str(), SND_CTL_NONBLOCK) < 0)
        return 0;
    snd_ctl_close(ctl);
    return 1;
}

int AlsaMixerBackend::GetWaveInMapperMixer(unsigned& mixerId)
{
    // The recording device must open with the client's own format before its
    // mixer counts as the one that serves it.
    snd_pcm_t* pcm = nullptr;
    int result = snd_pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (result < 0)
        return result;
    result =
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 22050, 1, 500000);
    snd_pcm_close(pcm);
    if (result < 0)
        return result;
    mixerId = 0;
    return kMixerOk;
}

int AlsaMixerBackend::Open(unsigned mixerId, ChangeHandler onChange)
{
    Close();
    if (mixerId != 0)
        return kMixerErrBadDevice;
    int result = snd_mixer_open(&m_mixer, 0);
    if (result < 0) {
        m_mixer = nullptr;
        return result;
    }
    if ((result = snd_mixer_attach(m_mixer, m_device.c_str())) < 0 ||
        (result = snd_mixer_selem_register(m_mixer, nullptr, nullptr)) < 0 ||
        (result = snd_mixer_load(m_mixer)) < 0) {
        snd_mixer_close(m_mixer);
        m_mixer = nullptr;
        return result;
    }
    m_onChange = std::move(onChange);
    BuildModel();
    // Without an event loop on this thread the mixer still works, unwatched.
    if (QCoreApplication::instance()) {
        const int count = snd_mixer_poll_descriptors_count(m_mixer);
        std::vector<pollfd> fds(size_t(std::max(count, 0)));
        const int filled = count > 0 ? snd_mixer_poll_descriptors(m_mixer, fds.data(), unsigned(count)) : 0;
        for (int i = 0; i < filled; ++i) {
            if (!(fds[size_t(i)].events & POLLIN))
                continue;
            auto* notifier = new QSocketNotifier(fds[size_t(i)].fd, QSocketNotifier::Read);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { HandleEvents(); });
            m_notifiers.push_back(notifier);
        }
    }
    return kMixerOk;
}

int AlsaMixerBackend::Close()
{
    for (QSocketNotifier* n : m_notifiers)
        delete n;
    m_notifiers.clear();
    m_elements.clear();
    m_sources.clear();
    m_exclusive.clear();
    m_seen.clear();
    m_changed.clear();
    m_speakers = m_capture = m_sourceList = -1;
    if (!m_mixer)
        return kMixerOk;
    const int result = snd_mixer_close(m_mixer);
    m_mixer = nullptr;
    return result < 0 ? result : kMixerOk;
}

void AlsaMixerBackend::BuildModel()
{
    int master = -1, firstPlayback = -1;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
        const int slot = int(m_elements.size());
        const std::string name = snd_mixer_selem_get_name(e);
        m_elements.push_back({e, name});
        snd_mixer_elem_set_callback(e, &AlsaMixerBackend::ElementCallback);
        snd_mixer_elem_set_callback_private(e, this);
        if (snd_mixer_selem_has_playback_volume(e)) {
            if (name == "Master" && master < 0)
                master = slot;
            else if (firstPlayback < 0)
                firstPlayback = slot;
        }
        if (name == "Capture" && m_capture < 0)
            m_capture = slot;
        else if ((name == "Capture Source" || name == "Input Source") && snd_mixer_selem_is_enumerated(e) &&
                 m_sourceList < 0)
            m_sourceList = slot;
    }
    m_speakers = master >= 0 ? master : firstPlayback;
    if (m_sourceList < 0) {
        int group = -1;
        for (int slot = 0; slot < int(m_elements.size()); ++slot) {
            snd_mixer_elem_t* e = m_elements[size_t(slot)].elem;
            if (!snd_mixer_selem_has_capture_switch_exclusive(e))
                continue;
            if (group < 0)
                group = snd_mixer_selem_get_capture_group(e);
            if (snd_mixer_selem_get_capture_group(e) == group)
                m_exclusive.push_back(slot);
        }
    }
    for (int slot = 0; slot < int(m_elements.size()); ++slot)
        if (slot != m_capture && snd_mixer_selem_has_capture_volume(m_elements[size_t(slot)].elem))
            m_sources.push_back(slot);
    // Remember what every control holds now, for the change reports.
    for (unsigned d = 0; d < GetDestinationCount(); ++d) {
        MixerLine line;
        std::vector<MixerControl> controls;
        if (GetDestination(d, line) == kMixerOk && GetLineControls(line.lineId, controls) == kMixerOk)
            for (const auto& c : controls)
                ReadValues(c.controlId, m_seen[c.controlId]);
    }
    for (size_t k = 0; k < m_sources.size(); ++k) {
        std::vector<MixerControl> controls;
        if (GetLineControls(kSourceLineBase + uint32_t(k), controls) == kMixerOk)
            for (const auto& c : controls)
                ReadValues(c.controlId, m_seen[c.controlId]);
    }
}

unsigned AlsaMixerBackend::GetDestinationCount()
{
    return unsigned(m_speakers >= 0) + unsigned(m_capture >= 0 || m_sourceList >= 0 || !m_exclusive.empty());
}

int AlsaMixerBackend::GetDestination(unsigned index, MixerLine& line)
{
    if (index >= GetDestinationCount())
        return kMixerErrInvalLine;
    if (index == 0 && m_speakers >= 0) {
        const Element& e = m_elements[size_t(m_speakers)];
        if (!e.elem)
            return kMixerErrInvalLine;
        line = {kSpeakersLineId, kMixerDstSpeakers, uint32_t(Channels(e.elem, true).size()), 0, e.name};
        return kMixerOk;
    }
    if (m_capture < 0) {
        line = {kWaveInLineId, kMixerDstWaveIn, 1, uint32_t(m_sources.size()), "Capture"};
        return kMixerOk;
    }
    const Element& e = m_elements[size_t(m_capture)];
    if (!e.elem)
        return kMixerErrInvalLine;
    const size_t channels = Channels(e.elem, false).size();
    line = {kWaveInLineId, kMixerDstWaveIn, uint32_t(std::max<size_t>(channels, 1)),
            uint32_t(m_sources.size()), e.name};
    return kMixerOk;
}

int AlsaMixerBackend::GetSource(unsigned destination, unsigned source, MixerLine& line)
{
    MixerLine waveIn;
    if (GetDestination(destination, waveIn) != kMixerOk || waveIn.lineId != kWaveInLineId ||
        source >= m_sources.size())
        return kMixerErrInvalLine;
    const Element& e = m_elements[size_t(m_sources[source])];
    if (!e.elem)
        return kMixerErrInvalLine;
    const bool mic = e.name.find("Mic") != std::string::npos;
    line = {kSourceLineBase + source, mic ? kMixerSrcMicrophone : kMixerSrcUndefined,
            uint32_t(Channels(e.elem, false).size()), 0, e.name};
    return kMixerOk;
}

int AlsaMixerBackend::GetLineControls(uint32_t lineId, std::vector<MixerControl>& controls)
{
    controls.clear();
    std::vector<uint32_t> ids;
    auto add = [&ids, this](int slot, bool playback) {
        if (slot < 0 || !m_elements[size_t(slot)].elem)
            return;
        snd_mixer_elem_t* e = m_elements[size_t(slot)].elem;
        const uint32_t base = uint32_t(slot) * 8;
        if (playback) {
            if (snd_mixer_selem_has_playback_volume(e))
                ids.push_back(base + kPlaybackVolume);
            if (snd_mixer_selem_has_playback_switch(e))
                ids.push_back(base + kPlaybackMute);
        } else {
            if (snd_mixer_selem_has_capture_volume(e))
                ids.push_back(base + kCaptureVolume);
            if (snd_mixer_selem_has_capture_switch(e))
                ids.push_back(base + kCaptureSwitch);
        }
    };
    if (lineId == kSpeakersLineId && m_speakers >= 0) {
        add(m_speakers, true);
    } else if (lineId == kWaveInLineId && GetDestinationCount() > unsigned(m_speakers >= 0)) {
        add(m_capture, false);
        if (m_sourceList >= 0 && m_elements[size_t(m_sourceList)].elem)
            ids.push_back(uint32_t(m_sourceList) * 8 + kSourceList);
        else if (!m_exclusive.empty())
            ids.push_back(kExclusiveList);
    } else if (lineId >= kSourceLineBase && lineId - kSourceLineBase < m_sources.size()) {
        add(m_sources[lineId - kSourceLineBase], false);
    } else {
        return kMixerErrInvalLine;
    }
    for (uint32_t id : ids) {
        MixerControl c;
        if (DescribeControl(id, c))
            controls.push_back(c);
    }
    return kMixerOk;
}

bool AlsaMixerBackend::DescribeControl(uint32_t controlId, MixerControl& c)
{
    if (controlId == kExclusiveList) {
        for (int slot : m_exclusive)
            if (!m_elements[size_t(slot)].elem)
                return false;
        if (m_exclusive.empty())
            return false;
        c = {};
        c.controlId = controlId;
        c.type = kMixerCtlMux;
        c.name = "Capture Source";
        c.channels = 1;
        c.multipleItems = uint32_t(m_exclusive.size());
        c.maximum = 1;
        return true;
    }
    const size_t slot = controlId / 8;
    if (slot >= m_elements.size() || !m_elements[slot].elem)
        return false;
    snd_mixer_elem_t* e = m_elements[slot].elem;
    const std::string& name = m_elements[slot].name;
    c = {};
    c.controlId = controlId;
    c.disabled = !snd_mixer_selem_is_active(e);
    long low = 0, high = 0;
    switch (controlId % 8) {
    case kPlaybackVolume:
    case kCaptureVolume: {
        const bool playback = controlId % 8 == kPlaybackVolume;
        c.type = kMixerCtlVolume;
        c.name = name;
        c.channels = uint32_t(Channels(e, playback).size());
        if (playback)
            snd_mixer_selem_get_playback_volume_range(e, &low, &high);
        else
            snd_mixer_selem_get_capture_volume_range(e, &low, &high);
        c.minimum = int32_t(low);
        c.maximum = int32_t(high);
        c.steps = uint32_t(high - low);
        return true;
    }
    case kPlaybackMute:
        c.type = kMixerCtlMute;
        c.name = name + " Playback Switch";
        c.channels = uint32_t(Channels(e, true).size());
        c.maximum = 1;
        return true;
    case kCaptureSwitch:
        c.type = kMixerCtlBoolean;
        c.name = name + " Capture Switch";
        c.channels = uint32_t(Channels(e, false).size());
        c.maximum = 1;
        return true;
    case kSourceList: {
        const int items = snd_mixer_selem_get_enum_items(e);
        if (items <= 0)
            return false;
        c.type = kMixerCtlMux;
        c.name = name;
        c.channels = 1;
        c.multipleItems = uint32_t(items);
        c.maximum = 1;
        return true;
    }
    default:
        return false;
    }
}

int AlsaMixerBackend::ReadValues(uint32_t controlId, std::vector<int32_t>& values)
{
    MixerControl c;
    if (!DescribeControl(controlId, c))
        return kMixerErrInvalControl;
    values.clear();
    if (controlId == kExclusiveList) {
        for (int slot : m_exclusive) {
            snd_mixer_elem_t* e = m_elements[size_t(slot)].elem;
            int on = 0;
            const auto channels = Channels(e, false);
            const int result =
                channels.empty() ? -EINVAL : snd_mixer_selem_get_capture_switch(e, channels.front(), &on);
            if (result < 0)
                return result;
            values.push_back(on ? 1 : 0);
        }
        return kMixerOk;
    }
    snd_mixer_elem_t* e = m_elements[controlId / 8].elem;
    const uint32_t kind = controlId % 8;
    if (kind == kSourceList) {
        unsigned selected = 0;
        const int result = snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &selected);
        if (result < 0)
            return result;
        values.assign(c.multipleItems, 0);
        if (selected < c.multipleItems)
            values[selected] = 1;
        return kMixerOk;
    }
    const bool playback = kind == kPlaybackVolume || kind == kPlaybackMute;
    for (auto ch : Channels(e, playback)) {
        long v = 0;
        int on = 0, result = 0;
        switch (kind) {
        case kPlaybackVolume:
            result = snd_mixer_selem_get_playback_volume(e, ch, &v);
            break;
        case kCaptureVolume:
            result = snd_mixer_selem_get_capture_volume(e, ch, &v);
            break;
        case kPlaybackMute:
            // ALSA's switch is "sound on": muted is its opposite.
            result = snd_mixer_selem_get_playback_switch(e, ch, &on);
            v = !on;
            break;
        default:
            result = snd_mixer_selem_get_capture_switch(e, ch, &on);
            v = on;
            break;
        }
        if (result < 0)
            return result;
        values.push_back(int32_t(v));
    }
    return kMixerOk;
}

int AlsaMixerBackend::GetValues(const MixerControl& control, std::vector<int32_t>& values)
{
    if (!m_mixer)
        return kMixerErrInvalControl;
    Refresh();
    return ReadValues(control.controlId, values);
}

int AlsaMixerBackend::SetValues(const MixerControl& control, const std::vector<int32_t>& values)
{
    if (!m_mixer)
        return kMixerErrInvalControl;
    // ALSA skips a write that matches its cached value: the cache must be fresh.
    Refresh();
    MixerControl c;
    if (!DescribeControl(control.controlId, c))
        return kMixerErrInvalControl;
    const uint32_t kind = c.controlId % 8;
    if (values.size() != size_t(c.channels) * std::max(c.multipleItems, 1u))
        return kMixerErrInvalParam;
    for (int32_t v : values)
        if (v < c.minimum || v > c.maximum)
            return kMixerErrInvalValue;
    size_t selected = values.size();
    if (kind == kSourceList || kind == kExclusiveList) {
        // The card records from one source: exactly one item must be on.
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] == 0)
                continue;
            if (selected != values.size())
                return kMixerErrInvalValue;
            selected = i;
        }
        if (selected == values.size())
            return kMixerErrInvalValue;
    }
    if (kind == kExclusiveList) {
        // Switching one member on switches the others of the group off.
        const int result =
            snd_mixer_selem_set_capture_switch_all(m_elements[size_t(m_exclusive[selected])].elem, 1);
        return result < 0 ? result : kMixerOk;
    }
    snd_mixer_elem_t* e = m_elements[c.controlId / 8].elem;
    if (kind == kSourceList) {
        int result = 0;
        unsigned current = 0;
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
            const auto id = snd_mixer_selem_channel_id_t(ch);
            if (ch > 0 && snd_mixer_selem_get_enum_item(e, id, &current) < 0)
                break;
            if ((result = snd_mixer_selem_set_enum_item(e, id, unsigned(selected))) < 0)
                return result;
        }
        return kMixerOk;
    }
    const bool playback = kind == kPlaybackVolume || kind == kPlaybackMute;
    const auto channels = Channels(e, playback);
    for (size_t i = 0; i < channels.size(); ++i) {
        int result = 0;
        switch (kind) {
        case kPlaybackVolume:
            result = snd_mixer_selem_set_playback_volume(e, channels[i], values[i]);
            break;
        case kCaptureVolume:
            result = snd_mixer_selem_set_capture_volume(e, channels[i], values[i]);
            break;
        case kPlaybackMute:
            result = snd_mixer_selem_set_playback_switch(e, channels[i], !values[i]);
            break;
        default:
            result = snd_mixer_selem_set_capture_switch(e, channels[i], values[i]);
            break;
        }
        if (result < 0)
            return result;
    }
    return kMixerOk;
}

int AlsaMixerBackend::GetListItems(const MixerControl& control, std::vector<MixerListItem>& items)
{
    MixerControl c;
    if (!m_mixer || !DescribeControl(control.controlId, c) || c.multipleItems == 0)
        return kMixerErrInvalControl;
    items.clear();
    for (unsigned i = 0; i < c.multipleItems; ++i) {
        MixerListItem item;
        if (c.controlId == kExclusiveList) {
            item.name = m_elements[size_t(m_exclusive[i])].name;
        } else {
            char name[64] = {};
            const int result = snd_mixer_selem_get_enum_item_name(m_elements[c.controlId / 8].elem, i,
                                                                  sizeof name - 1, name);
            if (result < 0)
                return result;
            item.name = name;
        }
        for (size_t k = 0; k < m_sources.size(); ++k)
            if (m_elements[size_t(m_sources[k])].name == item.name)
                item.lineId = kSourceLineBase + uint32_t(k);
        items.push_back(std::move(item));
    }
    return kMixerOk;
}

int AlsaMixerBackend::ElementCallback(snd_mixer_elem_t* elem, unsigned mask)
{
    auto* self = static_cast<AlsaMixerBackend*>(snd_mixer_elem_get_callback_private(elem));
    if (self)
        self->OnElementEvent(elem, mask);
    return 0;
}

bool AlsaMixerBackend::UsesSlot(uint32_t controlId, size_t slot) const
{
    if (controlId == kExclusiveList)
        return std::find(m_exclusive.begin(), m_exclusive.end(), int(slot)) != m_exclusive.end();
    return controlId / 8 == slot;
}

void AlsaMixerBackend::OnElementEvent(snd_mixer_elem_t* elem, unsigned mask)
{
    for (size_t slot = 0; slot < m_elements.size(); ++slot) {
        if (m_elements[slot].elem != elem)
            continue;
        if (mask == SND_CTL_EVENT_MASK_REMOVE) {
            // The element is freed after this call: nothing may reach it again.
            m_elements[slot].elem = nullptr;
            return;
        }
        if (!(mask & SND_CTL_EVENT_MASK_VALUE))
            return;
        for (auto& [id, seen] : m_seen) {
            if (!UsesSlot(id, slot))
                continue;
            std::vector<int32_t> now;
            if (ReadValues(id, now) == kMixerOk && now != seen) {
                seen = now;
                m_changed.push_back(id);
            }
        }
        return;
    }
}

void AlsaMixerBackend::HandleEvents()
{
    if (!m_mixer)
        return;
    snd_mixer_handle_events(m_mixer);
    Dispatch();
}

void AlsaMixerBackend::Refresh()
{
    snd_mixer_handle_events(m_mixer);
    if (m_changed.empty())
        return;
    if (m_notifiers.empty())
        m_changed.clear();
    else
        QMetaObject::invokeMethod(
            m_notifiers.front(), [this] { Dispatch(); }, Qt::QueuedConnection);
}

void AlsaMixerBackend::Dispatch()
{
    // Reported after ALSA has finished with its element list, so that a sink
    // may read any control.
    std::vector<uint32_t> changed;
    changed.swap(m_changed);
    for (uint32_t id : changed)
        if (m_onChange)
            m_onChange(id);
}

MixerContext AlsaMixerContext(Logger* log)
{
    return {[] { return std::make_unique<AlsaMixerBackend>(); }, log};
}
