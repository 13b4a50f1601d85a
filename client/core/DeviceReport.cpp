#include "DeviceReport.h"

#include "ByteIo.h"
#include "ClientSettings.h"
#include "IAvManager.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "StringIds.h"

#include <cstring>

namespace {

struct SettingField
{
    size_t offset;
    uint32_t DeviceSettings::*member;
    bool inApply; // false: written as 0 in an apply record and not read from one
};

// Offsets 84 and 96 are reserved and always 0.
constexpr SettingField kFields[] = {
    {4, &DeviceSettings::Audio_Capture, true},
    {8, &DeviceSettings::Audio_Play, true},
    {12, &DeviceSettings::Audio_Format, true},
    {16, &DeviceSettings::Audio_PlayLocal, true},
    {20, &DeviceSettings::Audio_Denoise, true},
    {24, &DeviceSettings::Audio_FECType, true},
    {28, &DeviceSettings::Audio_AutoFEC, true},
    {32, &DeviceSettings::Audio_ASC, true},
    {36, &DeviceSettings::Audio_AEC, true},
    {40, &DeviceSettings::Audio_AGC, true},
    {44, &DeviceSettings::Audio_AutoVolume, true},
    {48, &DeviceSettings::Video_CaptureDev, true},
    {52, &DeviceSettings::Video_Input, true},
    {56, &DeviceSettings::Video_CameraType, false},
    {60, &DeviceSettings::Video_Encoder, true},
    {64, &DeviceSettings::Video_EncodeMode, true},
    {68, &DeviceSettings::Video_BitRate, true},
    {72, &DeviceSettings::Video_Size, true},
    {76, &DeviceSettings::Video_EnableImgFilter, true},
    {80, &DeviceSettings::Video_UserOverlay, true},
    {88, &DeviceSettings::pollingInterval, true},
    {92, &DeviceSettings::Video_ControlPort, false},
    {100, &DeviceSettings::Video_FrameRate, true},
};
constexpr size_t kAudioFormatOffset = 12;

void WriteSettings(ByteWriter& w, const DeviceSettings& s, bool apply)
{
    for (const SettingField& f : kFields) {
        if (apply && !f.inApply)
            continue;
        // The format setting is one byte wide; the record's upper bytes are 0.
        const uint32_t v = f.offset == kAudioFormatOffset ? (s.*f.member & 0xFF) : s.*f.member;
        w.U32(f.offset, v);
    }
}

DeviceSettings ReadSettings(const ByteReader& r, bool apply)
{
    DeviceSettings s;
    for (const SettingField& f : kFields) {
        if (apply && !f.inApply)
            continue;
        s.*f.member = f.offset == kAudioFormatOffset ? r.U8(f.offset) : r.U32(f.offset);
    }
    return s;
}

// Names each ended by a NUL and then an empty name. A name goes in only while
// its start plus its length stays within width - 2, so that both NULs lie in
// the field; the first that does not fit ends the list.
void WriteList(ByteWriter& w, DeviceReport::ListField field, const std::vector<std::string>& names)
{
    size_t pos = 0;
    for (const std::string& full : names) {
        // A name is text up to its first NUL.
        const std::string_view name(full.c_str());
        if (pos + name.size() > field.width - 2)
            break;
        w.Bytes(field.offset + pos, {reinterpret_cast<const uint8_t*>(name.data()), name.size()});
        pos += name.size() + 1;
    }
}

// Only the field's own bytes are read: a name without its NUL ends at the
// field's end and is the last one.
std::vector<std::string> ReadList(const ByteReader& r, DeviceReport::ListField field)
{
    const std::span<const uint8_t> bytes = r.Bytes(field.offset, field.width);
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const auto* start = bytes.data() + pos;
        const auto* nul = static_cast<const uint8_t*>(std::memchr(start, 0, bytes.size() - pos));
        const size_t length = nul ? size_t(nul - start) : bytes.size() - pos;
        if (length == 0)
            break;
        names.emplace_back(reinterpret_cast<const char*>(start), length);
        pos += length + 1;
    }
    return names;
}

std::string BufferText(const char* buffer, size_t size)
{
    return std::string(buffer, strnlen(buffer, size));
}

} // namespace

ReceivedSettingsCheck::ReceivedSettingsCheck(const DeviceSettings& received, const ClientSettings& current,
                                             Logger* log, const char* family)
    : m_received(received), m_current(DeviceSettings::From(current)), m_result(received), m_log(log),
      m_family(family)
{}

void ReceivedSettingsCheck::Keep(uint32_t DeviceSettings::*field, bool ok, const char* name)
{
    if (ok)
        return;
    if (m_log)
        m_log->Print(1, "remote %s setting %s %u out of range, kept %u\n", m_family, name,
                     unsigned(m_received.*field), unsigned(m_current.*field));
    m_result.*field = m_current.*field;
}

DeviceSettings DeviceSettings::From(const ClientSettings& c)
{
    DeviceSettings s;
    s.Audio_Capture = c.Audio_Capture;
    s.Audio_Play = c.Audio_Play;
    s.Audio_Format = c.Audio_Format & 0xFF;
    s.Audio_PlayLocal = c.Audio_PlayLocal;
    s.Audio_Denoise = c.Audio_Denoise;
    s.Audio_FECType = c.Audio_FECType;
    s.Audio_AutoFEC = c.Audio_AutoFEC;
    s.Audio_ASC = c.Audio_ASC;
    s.Audio_AEC = c.Audio_AEC;
    s.Audio_AGC = c.Audio_AGC;
    s.Audio_AutoVolume = c.Audio_AutoVolume;
    s.Video_CaptureDev = c.Video_CaptureDev;
    s.Video_Input = c.Video_Input;
    s.Video_CameraType = c.Video_CameraType;
    s.Video_Encoder = c.Video_Encoder;
    s.Video_EncodeMode = c.Video_EncodeMode;
    s.Video_BitRate = c.Video_BitRate;
    s.Video_Size = c.Video_Size;
    s.Video_EnableImgFilter = c.Video_EnableImgFilter;
    s.Video_UserOverlay = c.Video_UserOverlay;
    s.pollingInterval = c.videoPollingInterval;
    s.Video_ControlPort = c.Video_ControlPort;
    s.Video_FrameRate = c.Video_FrameRate;
    return s;
}

std::vector<uint8_t> DeviceReport::WriteRequest()
{
    ByteWriter w(kRequestSize);
    w.U16(0, kRequest);
    return w.Take();
}

std::vector<uint8_t> DeviceReport::WriteReport() const
{
    ByteWriter w(kSize);
    w.U32(0, kReport);
    WriteSettings(w, settings, false);
    for (size_t i = 0; i < kListCount; ++i)
        WriteList(w, kLists[i], lists[i]);
    return w.Take();
}

std::vector<uint8_t> DeviceReport::WriteApply() const
{
    ByteWriter w(kApplySize);
    w.U32(0, kApply);
    WriteSettings(w, settings, true);
    return w.Take();
}

uint16_t DeviceReport::SubTypeOf(std::span<const uint8_t> data)
{
    return ByteReader(data).U16(0);
}

std::optional<DeviceReport> DeviceReport::ReadReport(std::span<const uint8_t> data)
{
    if (data.size() < kSize)
        return std::nullopt;
    const ByteReader r(data.first(kSize));
    DeviceReport report;
    report.settings = ReadSettings(r, false);
    for (size_t i = 0; i < kListCount; ++i)
        report.lists[i] = ReadList(r, kLists[i]);
    return report;
}

std::optional<DeviceSettings> DeviceReport::ReadApply(std::span<const uint8_t> data)
{
    if (data.size() < kApplySize)
        return std::nullopt;
    return ReadSettings(ByteReader(data.first(kApplySize)), true);
}

DeviceReport BuildDeviceReport(IAvManager& av, const ClientSettings& settings,
                               const CLanguageManager& language)
{
    DeviceReport report;
    report.settings = DeviceSettings::From(settings);
    char name[256];
    // A device whose name cannot be read is left out.
    for (int i = 0, n = av.GetPlayDevicesCount(); i < n; ++i) {
        name[0] = 0;
        if (av.GetPlayDeviceName(unsigned(i), name, sizeof name))
            report.lists[DeviceReport::kAudioPlays].push_back(BufferText(name, sizeof name));
    }
    for (int i = 0, n = av.GetCapDevicesCount(); i < n; ++i) {
        name[0] = 0;
        if (av.GetCapDeviceName(unsigned(i), name, sizeof name))
            report.lists[DeviceReport::kAudioCaptures].push_back(BufferText(name, sizeof name));
    }
    for (unsigned i = 0, n = av.GetEncodeFormatCount(); i < n; ++i) {
        uint8_t codec = 0;
        name[0] = 0;
        av.GetEncodeFormatName(uint8_t(i), codec, name, sizeof name);
        report.lists[DeviceReport::kAudioFormats].push_back(BufferText(name, sizeof name));
    }
    av.EnumDevices(report.lists[DeviceReport::kVideoDevices]);
    av.EnumEncoders(report.lists[DeviceReport::kVideoEncoders]);
    av.GetVideoSource(report.lists[DeviceReport::kVideoInputs]);
    std::string mode;
    language.GetString(IDS_ENCODE_MODE_0, mode);
    report.lists[DeviceReport::kEncodeModes].push_back(mode);
    mode.clear();
    language.GetString(IDS_ENCODE_MODE_1, mode);
    report.lists[DeviceReport::kEncodeModes].push_back(mode);
    av.GetDevicesVideoFormat(report.lists[DeviceReport::kVideoFormats]);
    return report;
}
