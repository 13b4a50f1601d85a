#pragma once
#include "MixerConnection.h"

// The wave-in destination's own volume on the mixer of the default recording
// device.
class CInputVolume : public CMixerVolume
{
public:
    explicit CInputVolume(const MixerContext& context);

    bool IsAvailable() override { return m_mixer.IsAvailable(); }
    void EnableLine() override;
    void DisableLine() override;
    uint32_t GetVolumeStep() override { return m_mixer.GetVolumeStep(); }
    uint32_t GetMinVolume() override { return m_mixer.GetMinVolume(); }
    uint32_t GetMaxVolume() override { return m_mixer.GetMaxVolume(); }
    uint32_t GetVolume() override { return m_mixer.GetVolume(); }
    void SetVolume(uint32_t value) override { m_mixer.SetVolume(value); }
    void SetNotifySink(MixerVolumeSink sink, void* user) override { m_mixer.SetSink(sink, user); }

private:
    MixerConnection m_mixer;
    MixerLine m_destination;
};

inline constexpr const char* kInputLogPrefix = ".InputXxxVolume: ";

// Turns the line on in every boolean control of the wave-in destination: in a
// list its item alone, in a switch every channel.
void EnableInputLine(MixerConnection& mixer, uint32_t destinationLineId, uint32_t lineId);
