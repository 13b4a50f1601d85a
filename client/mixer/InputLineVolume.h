#pragma once
#include "InputVolume.h"

#include <string>

// Chooses which source line the wave-in destination records; binds no volume.
class CInputLineVolume : public CMixerVolume
{
public:
    CInputLineVolume(const MixerContext& context, unsigned mixerId);

    bool IsAvailable() override { return false; }
    void EnableLine() override {}
    void DisableLine() override {}
    uint32_t GetVolumeStep() override { return kMixerNoValue; }
    uint32_t GetMinVolume() override { return kMixerNoValue; }
    uint32_t GetMaxVolume() override { return kMixerNoValue; }
    uint32_t GetVolume() override { return kMixerNoValue; }
    void SetVolume(uint32_t) override {}
    void SetNotifySink(MixerVolumeSink, void*) override {}

    // Selects the item named exactly name in the wave-in destination's
    // single-select list; false without such a list or item, or when the
    // mixer refuses.
    bool SelectRecordSource(const std::string& name);

private:
    MixerConnection m_mixer;
};
