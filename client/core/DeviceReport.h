#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CLanguageManager;
class IAvManager;
class Logger;
struct ClientSettings;

// The device settings a report carries and an apply record changes, in the
// order and under the names of the client settings block.
struct DeviceSettings
{
    uint32_t Audio_Capture = 0;
    uint32_t Audio_Play = 0;
    uint32_t Audio_Format = 0; // only the low byte travels
    uint32_t Audio_PlayLocal = 0;
    uint32_t Audio_Denoise = 0;
    uint32_t Audio_FECType = 0;
    uint32_t Audio_AutoFEC = 0;
    uint32_t Audio_ASC = 0;
    uint32_t Audio_AEC = 0;
    uint32_t Audio_AGC = 0;
    uint32_t Audio_AutoVolume = 0;
    uint32_t Video_CaptureDev = 0;
    uint32_t Video_Input = 0; // 0xFFFFFFFF: no input selected
    uint32_t Video_CameraType = 0;
    uint32_t Video_Encoder = 0;
    uint32_t Video_EncodeMode = 0;
    uint32_t Video_BitRate = 0;
    uint32_t Video_Size = 0;
    uint32_t Video_EnableImgFilter = 0;
    uint32_t Video_UserOverlay = 0;
    uint32_t pollingInterval = 0; // seconds, read as signed
    uint32_t Video_ControlPort = 0;
    uint32_t Video_FrameRate = 0;

    static DeviceSettings From(const ClientSettings& settings);
    bool operator==(const DeviceSettings&) const = default;
};

// Settings received from another participant, checked field by field: a field
// that fails its check keeps the current value, with a log line naming it.
class ReceivedSettingsCheck
{
public:
    // `family` names the settings in the log line ("audio", "video").
    ReceivedSettingsCheck(const DeviceSettings& received, const ClientSettings& current, Logger* log,
                          const char* family);
    const DeviceSettings& Received() const { return m_received; }
    void Keep(uint32_t DeviceSettings::*field, bool ok, const char* name);
    static bool IsFlag(uint32_t value) { return value <= 1; }
    const DeviceSettings& Result() const { return m_result; }

private:
    const DeviceSettings m_received;
    const DeviceSettings m_current;
    DeviceSettings m_result;
    Logger* m_log;
    const char* m_family;
};

// The record one client sends another as broadcast data to ask for its
// devices (request, 2 bytes), to describe them (report, 5992 bytes) or to
// change them (apply, 104 bytes). Little-endian throughout.
class DeviceReport
{
public:
    static constexpr size_t kSize = 5992;
    static constexpr size_t kApplySize = 104;
    static constexpr size_t kRequestSize = 2;
    static constexpr uint16_t kRequest = 1;
    static constexpr uint16_t kReport = 2;
    static constexpr uint16_t kApply = 3;

    // The eight name lists, in the order they lie in the record.
    enum List
    {
        kVideoDevices,
        kVideoInputs,
        kVideoFormats,
        kVideoEncoders,
        kEncodeModes,
        kAudioCaptures,
        kAudioPlays,
        kAudioFormats,
        kListCount
    };
    struct ListField
    {
        size_t offset;
        size_t width;
    };
    static constexpr std::array<ListField, kListCount> kLists = {{{104, 1024},
                                                                  {1128, 1024},
                                                                  {2152, 1024},
                                                                  {3176, 256},
                                                                  {3432, 256},
                                                                  {3688, 1024},
                                                                  {4712, 1024},
                                                                  {5736, 256}}};
    static_assert(kLists[kAudioFormats].offset + kLists[kAudioFormats].width == kSize);

    DeviceSettings settings;
    std::array<std::vector<std::string>, kListCount> lists;

    static std::vector<uint8_t> WriteRequest();
    // The whole record; each list keeps its names up to the first that does
    // not fit (its start plus its length past width - 2).
    std::vector<uint8_t> WriteReport() const;
    // The sub-type and the settings part; camera type, control port and the
    // two reserved fields go out as 0.
    std::vector<uint8_t> WriteApply() const;

    // The u16 sub-type at offset 0, or 0 for data shorter than 2 bytes.
    static uint16_t SubTypeOf(std::span<const uint8_t> data);
    // A report of at least kSize bytes; each list read only inside its field.
    static std::optional<DeviceReport> ReadReport(std::span<const uint8_t> data);
    // The settings of an apply record of at least kApplySize bytes (camera
    // type and control port are not read and stay 0).
    static std::optional<DeviceSettings> ReadApply(std::span<const uint8_t> data);
};

// This client's report: its settings and the names of its devices, encoders
// and formats as the audio/video manager lists them.
DeviceReport BuildDeviceReport(IAvManager& av, const ClientSettings& settings,
                               const CLanguageManager& language);
