#include "FakeMixerBackend.h"

#include <QMetaObject>

std::vector<int32_t> FakeMixerMachine::Values(uint32_t controlId)
{
    std::lock_guard guard(lock);
    Control* c = Find(controlId);
    return c ? c->values : std::vector<int32_t>{};
}

void FakeMixerMachine::SetValues(uint32_t controlId, std::vector<int32_t> values)
{
    std::lock_guard guard(lock);
    if (Control* c = Find(controlId))
        c->values = std::move(values);
}

FakeMixerMachine::Control* FakeMixerMachine::Find(uint32_t controlId)
{
    for (auto& d : destinations) {
        for (auto& c : d.line.controls)
            if (c.info.controlId == controlId)
                return &c;
        for (auto& s : d.sources)
            for (auto& c : s.controls)
                if (c.info.controlId == controlId)
                    return &c;
    }
    return nullptr;
}

void FakeMixerMachine::RaiseChange(uint32_t controlId)
{
    std::lock_guard guard(lock);
    // The context object lives and dies with its backend on the opening
    // thread, so a call still queued for a closed mixer is dropped.
    for (FakeMixerBackend* backend : open)
        QMetaObject::invokeMethod(
            backend->Context(), [backend, controlId] { backend->Deliver(controlId); }, Qt::QueuedConnection);
}

int FakeMixerMachine::OpenCount()
{
    std::lock_guard guard(lock);
    return int(open.size());
}

FakeMixerBackend::FakeMixerBackend(FakeMixerMachine& machine) : m_machine(machine)
{}

FakeMixerBackend::~FakeMixerBackend()
{
    Close();
}

unsigned FakeMixerBackend::GetDeviceCount()
{
    return m_machine.deviceCount;
}

int FakeMixerBackend::GetWaveInMapperMixer(unsigned& mixerId)
{
    mixerId = m_machine.mapperMixer;
    return m_machine.mapperResult;
}

int FakeMixerBackend::Open(unsigned mixerId, ChangeHandler onChange)
{
    if (mixerId >= m_machine.deviceCount)
        return kMixerErrBadDevice;
    if (m_machine.openResult != 0)
        return m_machine.openResult;
    std::lock_guard guard(m_machine.lock);
    m_onChange = std::move(onChange);
    m_open = true;
    m_machine.open.insert(this);
    return kMixerOk;
}

int FakeMixerBackend::Close()
{
    std::lock_guard guard(m_machine.lock);
    if (!m_open)
        return kMixerOk;
    m_open = false;
    m_machine.open.erase(this);
    return m_machine.closeResult;
}

unsigned FakeMixerBackend::GetDestinationCount()
{
    return m_open ? unsigned(m_machine.destinations.size()) : 0;
}

int FakeMixerBackend::GetDestination(unsigned index, MixerLine& line)
{
    if (!m_open || index >= m_machine.destinations.size())
        return kMixerErrInvalLine;
    line = m_machine.destinations[index].line.info;
    line.sourceCount = unsigned(m_machine.destinations[index].sources.size());
    return kMixerOk;
}

int FakeMixerBackend::GetSource(unsigned destination, unsigned source, MixerLine& line)
{
    if (m_machine.sourceResult != 0)
        return m_machine.sourceResult;
    if (!m_open || destination >= m_machine.destinations.size() ||
        source >= m_machine.destinations[destination].sources.size())
        return kMixerErrInvalLine;
    line = m_machine.destinations[destination].sources[source].info;
    return kMixerOk;
}

int FakeMixerBackend::GetLineControls(uint32_t lineId, std::vector<MixerControl>& controls)
{
    if (!m_open)
        return kMixerErrInvalLine;
    controls.clear();
    auto take = [&controls](const FakeMixerMachine::Line& line) {
        for (const auto& c : line.controls)
            controls.push_back(c.info);
    };
    for (const auto& d : m_machine.destinations) {
        if (d.line.info.lineId == lineId) {
            take(d.line);
            return kMixerOk;
        }
        for (const auto& s : d.sources) {
            if (s.info.lineId == lineId) {
                take(s);
                return kMixerOk;
            }
        }
    }
    return kMixerErrInvalLine;
}

int FakeMixerBackend::GetValues(const MixerControl& control, std::vector<int32_t>& values)
{
    std::lock_guard guard(m_machine.lock);
    FakeMixerMachine::Control* c = m_open ? m_machine.Find(control.controlId) : nullptr;
    if (!c)
        return kMixerErrInvalControl;
    if (c->refuseGet != 0)
        return c->refuseGet;
    values = c->values;
    return kMixerOk;
}

int FakeMixerBackend::SetValues(const MixerControl& control, const std::vector<int32_t>& values)
{
    std::lock_guard guard(m_machine.lock);
    FakeMixerMachine::Control* c = m_open ? m_machine.Find(control.controlId) : nullptr;
    if (!c)
        return kMixerErrInvalControl;
    if (c->refuseSet != 0)
        return c->refuseSet;
    if (values.size() != c->values.size())
        return kMixerErrInvalParam;
    c->values = values;
    m_machine.writes.emplace_back(control.controlId, values);
    return kMixerOk;
}

int FakeMixerBackend::GetListItems(const MixerControl& control, std::vector<MixerListItem>& items)
{
    std::lock_guard guard(m_machine.lock);
    FakeMixerMachine::Control* c = m_open ? m_machine.Find(control.controlId) : nullptr;
    if (!c || c->info.multipleItems == 0)
        return kMixerErrInvalControl;
    items = c->items;
    return kMixerOk;
}

void FakeMixerBackend::Deliver(uint32_t controlId)
{
    if (m_open && m_onChange)
        m_onChange(controlId);
}

MixerContext FakeMixerContext(FakeMixerMachine& machine, Logger* log)
{
    return {[&machine] { return std::make_unique<FakeMixerBackend>(machine); }, log};
}

namespace fakemixer {

namespace {

FakeMixerMachine::Control Volume(uint32_t id, const char* name, uint32_t channels, int32_t value)
{
    FakeMixerMachine::Control c;
    c.info = {id, kMixerCtlVolume, channels, 0, false, 0, 65535, 65535, name};
    c.values.assign(channels, value);
    return c;
}

FakeMixerMachine::Control Switch(uint32_t id, uint32_t type, const char* name, uint32_t channels,
                                 int32_t value)
{
    FakeMixerMachine::Control c;
    c.info = {id, type, channels, 0, false, 0, 1, 0, name};
    c.values.assign(channels, value);
    return c;
}

FakeMixerMachine::Control List(uint32_t id, uint32_t type, const char* name, std::vector<MixerListItem> items,
                               size_t selected)
{
    FakeMixerMachine::Control c;
    c.info = {id, type, 1, uint32_t(items.size()), false, 0, 1, 0, name};
    c.values.assign(items.size(), 0);
    c.values[selected] = 1;
    c.items = std::move(items);
    return c;
}

} // namespace

void BuildUsualCard(FakeMixerMachine& m)
{
    m.destinations.clear();
    FakeMixerMachine::Destination speakers;
    speakers.line.info = {kSpeakersLine, kMixerDstSpeakers, 2, 0, "Master Volume"};
    speakers.line.controls = {
        Volume(kSpeakersVolume, "Master Volume", 2, 30000),
        Switch(kSpeakersMute, kMixerCtlMute, "Master Mute", 1, 1),
        List(kSpeakersMixer, kMixerCtlMixer, "Output Mixer", {{"Wave", 0}, {"SW Synth", 0}}, 0)};
    FakeMixerMachine::Destination waveIn;
    waveIn.line.info = {kWaveInLine, kMixerDstWaveIn, 2, 0, "Recording Control"};
    waveIn.line.controls = {Volume(kWaveInVolume, "Recording Control", 2, 40000),
                            Switch(kWaveInSwitch, kMixerCtlBoolean, "Capture Switch", 2, 0),
                            List(kWaveInList, kMixerCtlMux, "Recording Source",
                                 {{"Line", kLineLine}, {"Microphone", kMicLine}, {"CD", kCdLine}}, 0)};
    FakeMixerMachine::Line line{{kLineLine, kMixerSrcUndefined, 2, 0, "Line"},
                                {Volume(kLineVolume, "Line", 2, 1000)}};
    FakeMixerMachine::Line mic{{kMicLine, kMixerSrcMicrophone, 1, 0, "Microphone"},
                               {Volume(kMicVolume, "Mic Volume", 1, 20000)}};
    FakeMixerMachine::Line cd{{kCdLine, kMixerSrcUndefined, 2, 0, "CD"}, {Volume(kCdVolume, "CD", 2, 500)}};
    waveIn.sources = {line, mic, cd};
    m.destinations = {speakers, waveIn};
}

} // namespace fakemixer
