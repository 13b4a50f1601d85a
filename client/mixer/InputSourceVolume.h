#pragma once
#include "InputVolume.h"

#include <string>

// The volume of one source line (microphone, line in, ...) of the wave-in
// destination.
class CInputSourceVolume : public CMixerVolume
{
public:
    CInputSourceVolume(const MixerContext& context, unsigned mixerId, unsigned index);

    bool IsAvailable() override { return m_mixer.IsAvailable(); }
    void EnableLine() override;
    void DisableLine() override;
    uint32_t GetVolumeStep() override { return m_mixer.GetVolumeStep(); }
    uint32_t GetMinVolume() override { return m_mixer.GetMinVolume(); }
    uint32_t GetMaxVolume() override { return m_mixer.GetMaxVolume(); }
    uint32_t GetVolume() override { return m_mixer.GetVolume(); }
    void SetVolume(uint32_t value) override { m_mixer.SetVolume(value); }
    void SetNotifySink(MixerVolumeSink sink, void* user) override { m_mixer.SetSink(sink, user); }

    const std::string& GetLineName() const { return m_source.name; }
    // Index of the first microphone source line, -1 when there is none.
    int GetMicrophoneIndex() const { return m_microphoneIndex; }

private:
    MixerConnection m_mixer;
    MixerLine m_destination;
    MixerLine m_source;
    int m_microphoneIndex = -1;
};

// callback(index, source line, user) for each source line of the wave-in
// destination in order, until it returns false. False when the mixer, the
// destination or a source line cannot be read.
using InputSourceCallback = bool (*)(unsigned index, const MixerLine& line, void* user);
bool EnumerateInputSources(const MixerContext& context, InputSourceCallback callback, unsigned mixerId,
                           void* user);
