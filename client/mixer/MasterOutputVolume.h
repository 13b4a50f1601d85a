#pragma once
#include "MixerConnection.h"

// callback(mute, user): the speakers' mute changed.
using MixerMuteSink = void (*)(uint32_t mute, void* user);

// The speakers destination: its volume and its mute.
class CMasterOutputVolume : public CMixerVolume
{
public:
    CMasterOutputVolume(const MixerContext& context, unsigned mixerId);

    bool IsAvailable() override { return m_mixer.IsAvailable(); }
    // Mute off and every list or mixer control on; DisableLine the opposite.
    void EnableLine() override { SetLine(true); }
    void DisableLine() override { SetLine(false); }
    uint32_t GetVolumeStep() override { return m_mixer.GetVolumeStep(); }
    uint32_t GetMinVolume() override { return m_mixer.GetMinVolume(); }
    uint32_t GetMaxVolume() override { return m_mixer.GetMaxVolume(); }
    uint32_t GetVolume() override { return m_mixer.GetVolume(); }
    void SetVolume(uint32_t value) override { m_mixer.SetVolume(value); }
    void SetNotifySink(MixerVolumeSink sink, void* user) override { m_mixer.SetSink(sink, user); }
    virtual void SetNotifySink(MixerVolumeSink volumeSink, MixerMuteSink muteSink, void* user);

    // 0 when there is no mute control or the mixer refuses.
    uint32_t GetMute();
    bool SetMute(bool on);

private:
    void SetLine(bool enable);
    void OnChange(uint32_t controlId);

    MixerConnection m_mixer;
    MixerLine m_speakers;
    MixerControl m_mute;
    bool m_hasMute = false;
    MixerMuteSink m_muteSink = nullptr;
};
