#pragma once
#include "MixerConnection.h"

// The wave-in destination's volume on the default recording device's mixer,
// without change events: the microphone slider's fallback.
class CHDMixer
{
public:
    explicit CHDMixer(const MixerContext& context);

    bool Open();
    bool IsOpen() const { return m_mixer.IsAvailable(); }
    // The volume made positive; 0 when closed or refused.
    uint32_t GetVolume();
    bool SetVolume(uint32_t value);
    // True, with the bounds, when they differ.
    bool GetRange(uint32_t& maximum, uint32_t& minimum) const;

private:
    MixerConnection m_mixer;
};
