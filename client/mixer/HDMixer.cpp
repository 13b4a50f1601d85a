#include "HDMixer.h"

#include "InputVolume.h"

#include <cstdlib>

CHDMixer::CHDMixer(const MixerContext& context) : m_mixer(context, kInputLogPrefix)
{}

bool CHDMixer::Open()
{
    m_mixer.Close();
    if (!m_mixer.HasDevices())
        return false;
    m_mixer.Log("\r\n 开始打开HD设备 \r\n");
    unsigned mixerId = 0;
    const int mapper = m_mixer.Backend()->GetWaveInMapperMixer(mixerId);
    if (mapper != kMixerOk) {
        m_mixer.Log(".InputXxxVolume: FAILURE: Could not open WaveIn Mapper. mmResult=%d\n", mapper);
        return false;
    }
    if (m_mixer.OpenQuietly(mixerId, {}) != kMixerOk) {
        m_mixer.Log("\r\n mixeropen 失败 \r\n");
        return false;
    }
    unsigned index = 0;
    MixerLine waveIn;
    if (!m_mixer.FindDestination(kMixerDstWaveIn, index, waveIn)) {
        m_mixer.Log("\r\n mixergetlineinfo mxl 失败 ，返回值 11%ld\r\n", long(kMixerErrInvalLine));
        m_mixer.Close();
        return false;
    }
    std::vector<MixerControl> controls;
    if (m_mixer.Backend()->GetLineControls(waveIn.lineId, controls) != kMixerOk) {
        m_mixer.Log("\r\n mixergetlinecontrols 失败 \r\n");
        m_mixer.Close();
        return false;
    }
    for (const auto& control : controls) {
        m_mixer.Log("找到的设备id为:%ld", long(control.type));
        if (control.type == kMixerCtlVolume && !m_mixer.IsAvailable()) {
            m_mixer.Bind(control);
            m_mixer.Log("\r\n 找到HD设备 \r\n");
        }
    }
    if (!m_mixer.IsAvailable()) {
        m_mixer.Log("\r\n 未找到HD设备 \r\n");
        m_mixer.Close();
        return false;
    }
    return true;
}

uint32_t CHDMixer::GetVolume()
{
    if (!m_mixer.IsAvailable())
        return 0;
    std::vector<int32_t> values;
    if (m_mixer.Backend()->GetValues(m_mixer.Volume(), values) != kMixerOk || values.empty())
        return 0;
    return uint32_t(std::abs(int64_t(values.front())));
}

bool CHDMixer::SetVolume(uint32_t value)
{
    return m_mixer.IsAvailable() && m_mixer.SetAll(m_mixer.Volume(), int32_t(value)) == kMixerOk;
}

bool CHDMixer::GetRange(uint32_t& maximum, uint32_t& minimum) const
{
    if (!m_mixer.IsAvailable() || m_mixer.Volume().minimum == m_mixer.Volume().maximum)
        return false;
    maximum = uint32_t(m_mixer.Volume().maximum);
    minimum = uint32_t(m_mixer.Volume().minimum);
    return true;
}
