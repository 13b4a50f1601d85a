#include "MixerConnection.h"

#include "Logger.h"

#include <cstdarg>

MixerConnection::MixerConnection(const MixerContext& context, const char* logPrefix)
    : m_context(context), m_prefix(logPrefix)
{
    if (m_context.createBackend)
        m_backend = m_context.createBackend();
}

MixerConnection::~MixerConnection()
{
    Close();
}

bool MixerConnection::HasDevices()
{
    return m_backend && m_backend->GetDeviceCount() > 0;
}

bool MixerConnection::Open(unsigned mixerId, std::function<void(uint32_t)> onChange)
{
    const int result = OpenQuietly(mixerId, std::move(onChange));
    if (result != kMixerOk)
        Log("%sFAILURE: Could not open Mixer. mmResult=%d\n", m_prefix, result);
    return result == kMixerOk;
}

int MixerConnection::OpenQuietly(unsigned mixerId, std::function<void(uint32_t)> onChange)
{
    if (!m_backend)
        return kMixerErrBadDevice;
    const int result = m_backend->Open(mixerId, std::move(onChange));
    m_open = result == kMixerOk;
    return result;
}

void MixerConnection::Close()
{
    m_available = false;
    if (!m_open)
        return;
    m_open = false;
    if (m_backend->Close() != kMixerOk)
        Log("%sWARNING: Could not close Mixer.\n", m_prefix);
}

bool MixerConnection::FindDestination(uint32_t componentType, unsigned& index, MixerLine& line)
{
    const unsigned count = m_backend->GetDestinationCount();
    for (unsigned i = 0; i < count; ++i) {
        if (m_backend->GetDestination(i, line) == kMixerOk && line.componentType == componentType) {
            index = i;
            return true;
        }
    }
    return false;
}

bool MixerConnection::FindControl(uint32_t lineId, uint32_t type, MixerControl& control)
{
    std::vector<MixerControl> controls;
    if (m_backend->GetLineControls(lineId, controls) != kMixerOk)
        return false;
    for (const auto& c : controls) {
        if (c.type == type) {
            control = c;
            return true;
        }
    }
    return false;
}

int MixerConnection::SetAll(const MixerControl& control, int32_t value)
{
    const size_t count = size_t(std::max(control.channels, 1u)) * std::max(control.multipleItems, 1u);
    return m_backend->SetValues(control, std::vector<int32_t>(count, value));
}

uint32_t MixerConnection::GetVolumeStep() const
{
    return IsAvailable() ? m_volume.steps : kMixerNoValue;
}

uint32_t MixerConnection::GetMinVolume() const
{
    return IsAvailable() ? uint32_t(m_volume.minimum) : kMixerNoValue;
}

uint32_t MixerConnection::GetMaxVolume() const
{
    return IsAvailable() ? uint32_t(m_volume.maximum) : kMixerNoValue;
}

uint32_t MixerConnection::GetVolume()
{
    if (!IsAvailable())
        return kMixerNoValue;
    std::vector<int32_t> values;
    const int result = m_backend->GetValues(m_volume, values);
    if (result != kMixerOk || values.empty()) {
        Log("%sFAILURE: Could not get volume. mmResult=%d\n", m_prefix, result);
        return kMixerNoValue;
    }
    return uint32_t(values.front());
}

void MixerConnection::SetVolume(uint32_t value)
{
    if (!IsAvailable() || value < uint32_t(m_volume.minimum) || value > uint32_t(m_volume.maximum))
        return;
    const int result = SetAll(m_volume, int32_t(value));
    if (result != kMixerOk)
        Log("%sFAILURE: Could not set volume(%d) mmResult=%d\n", m_prefix, int(value), result);
}

void MixerConnection::SetSink(MixerVolumeSink sink, void* user)
{
    m_sink = sink;
    m_user = user;
}

void MixerConnection::NotifyVolumeChange(uint32_t controlId)
{
    if (!IsAvailable() || controlId != m_volume.controlId || !m_sink)
        return;
    const uint32_t volume = GetVolume();
    if (volume != kMixerNoValue)
        m_sink(volume, m_user);
}

void MixerConnection::Log(const char* format, ...)
{
    if (!m_context.log)
        return;
    va_list args;
    va_start(args, format);
    m_context.log->VPrint(format, args);
    va_end(args);
}
