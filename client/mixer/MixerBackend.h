#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Logger;

// The sound card's mixer as the volume classes see it: destination lines
// (speakers, wave-in), the wave-in's source lines, and per line its controls
// with raw values per channel and item. Values stay in the control's own units.

// Results: 0, one of the codes below, or (ALSA backend) ALSA's negative error.
enum MixerResult : int
{
    kMixerOk = 0,
    kMixerErrBadDevice = 2,
    kMixerErrNotSupported = 8,
    kMixerErrInvalParam = 11,
    kMixerErrInvalLine = 1024,
    kMixerErrInvalControl = 1025,
    kMixerErrInvalValue = 1026,
};

// Component types of lines.
inline constexpr uint32_t kMixerDstSpeakers = 4;
inline constexpr uint32_t kMixerDstWaveIn = 7;
inline constexpr uint32_t kMixerSrcUndefined = 0x1000;
inline constexpr uint32_t kMixerSrcMicrophone = 0x1003;

// Control types.
inline constexpr uint32_t kMixerCtlBoolean = 0x20010000;
inline constexpr uint32_t kMixerCtlMute = 0x20010002;
inline constexpr uint32_t kMixerCtlVolume = 0x50030001;
inline constexpr uint32_t kMixerCtlSingleSelect = 0x70010000;
inline constexpr uint32_t kMixerCtlMux = 0x70010001;
inline constexpr uint32_t kMixerCtlMultipleSelect = 0x71010000;
inline constexpr uint32_t kMixerCtlMixer = 0x71010001;
inline constexpr uint32_t kMixerCtlClassMask = 0xF0000000;
inline constexpr uint32_t kMixerCtlClassFader = 0x50000000;
inline constexpr uint32_t kMixerCtlUnitsMask = 0x00FF0000;
inline constexpr uint32_t kMixerCtlUnitsBoolean = 0x00010000;

struct MixerLine
{
    uint32_t lineId = 0;
    uint32_t componentType = 0;
    uint32_t channels = 0;
    uint32_t sourceCount = 0; // destinations only
    std::string name;
};

struct MixerControl
{
    uint32_t controlId = 0;
    uint32_t type = 0;
    uint32_t channels = 1;
    uint32_t multipleItems = 0; // 0: one value per channel; n: n items per channel
    bool disabled = false;
    int32_t minimum = 0;
    int32_t maximum = 0;
    uint32_t steps = 0;
    std::string name;
};

// An item of a list control; lineId names the source line it selects (0: none).
struct MixerListItem
{
    std::string name;
    uint32_t lineId = 0;
};

class IMixerBackend
{
public:
    // Called on the thread that opened the mixer when a control changed there
    // or elsewhere (another program, the system's volume panel).
    using ChangeHandler = std::function<void(uint32_t controlId)>;

    virtual ~IMixerBackend() = default;

    // 0 on a machine without mixer devices.
    virtual unsigned GetDeviceCount() = 0;
    // The mixer that serves the default recording device.
    virtual int GetWaveInMapperMixer(unsigned& mixerId) = 0;
    virtual int Open(unsigned mixerId, ChangeHandler onChange) = 0;
    virtual int Close() = 0;

    virtual unsigned GetDestinationCount() = 0;
    virtual int GetDestination(unsigned index, MixerLine& line) = 0;
    virtual int GetSource(unsigned destination, unsigned source, MixerLine& line) = 0;
    virtual int GetLineControls(uint32_t lineId, std::vector<MixerControl>& controls) = 0;
    // channels x max(1, multipleItems) values, channel by channel.
    virtual int GetValues(const MixerControl& control, std::vector<int32_t>& values) = 0;
    virtual int SetValues(const MixerControl& control, const std::vector<int32_t>& values) = 0;
    virtual int GetListItems(const MixerControl& control, std::vector<MixerListItem>& items) = 0;
};

// What the volume classes are made with: where their mixers come from and the
// client log they write into (null: no log).
struct MixerContext
{
    std::function<std::unique_ptr<IMixerBackend>()> createBackend;
    Logger* log = nullptr;
};

// The sound card's mixer through ALSA.
MixerContext AlsaMixerContext(Logger* log);
