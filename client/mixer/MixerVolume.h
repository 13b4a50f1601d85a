#pragma once
#include <cstdint>

// callback(volume, user): a bound volume control changed.
using MixerVolumeSink = void (*)(uint32_t volume, void* user);

inline constexpr uint32_t kMixerNoValue = 0xFFFFFFFF;

// One volume control of one mixer line, in the control's raw units.
class CMixerVolume
{
public:
    virtual bool IsAvailable() = 0;
    virtual void EnableLine() = 0;
    virtual void DisableLine() = 0;
    // kMixerNoValue while not available.
    virtual uint32_t GetVolumeStep() = 0;
    virtual uint32_t GetMinVolume() = 0;
    virtual uint32_t GetMaxVolume() = 0;
    virtual uint32_t GetVolume() = 0;
    // Ignored unless available and minimum <= value <= maximum.
    virtual void SetVolume(uint32_t value) = 0;
    virtual void SetNotifySink(MixerVolumeSink sink, void* user) = 0;
    virtual ~CMixerVolume() = default;
};
