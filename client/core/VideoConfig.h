#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "AudioConfig.h"

// The own preview in the video area, opened once the own capture runs.
class ILocalPreview
{
public:
    virtual ~ILocalPreview() = default;
    virtual void StartLocalPreview() = 0;
    virtual void SetLocalPreviewRender(int on) = 0;
};

// How the video settings reach the audio/video manager: the capture starts
// (local, and for a received apply record), the start-up order, the local
// page's OK, a received apply record and the switch to another device. Each
// changed value is stored before its call; an unchanged one makes no call.
class CVideoConfig
{
public:
    static constexpr int kCaptureWidth = 800;
    static constexpr int kCaptureHeight = 600;
    static constexpr uint32_t kMaxBitRate = 2048;
    static constexpr uint32_t kEncodeModeCount = 2;
    static constexpr uint32_t kDefaultBitRate = 128;

    CVideoConfig(IAvManager& av, ClientSettings& settings, ILocalPreview* preview, InfoMessageFn message,
                 Logger* log = nullptr);

    // The own capture with the stored settings; on success the formats and
    // inputs of the device are read, the input and the frame rate set (only
    // when the device has inputs) and the preview opened. 1 when started.
    int StartLocalCapture();
    // The same for a received apply record: a failure shows its message, the
    // frame rate is set with or without inputs, the preview is left alone.
    int StartRemoteCapture();
    // Render switches, the capture and the bit rate in start-up order;
    // answers has-video.
    int StartVideo();

    // The local page's OK: `wanted` holds the page's values (the input is used
    // only when the device has inputs); answers has-video.
    int ApplyLocal(const DeviceSettings& wanted, uint32_t pollingSwitch, int hasVideo);
    // The video block of a received apply record; a value outside its range
    // keeps the current setting. Answers has-video.
    int ApplyVideoBlock(const DeviceSettings& received, int hasVideo);
    // Switches to device `index` of `deviceCount`: refused (0) for an index
    // past the list or the current device; else `hasVideo` takes the start's result.
    int SelectDevice(uint8_t index, int deviceCount, int& hasVideo);

    IAvManager& Av() const { return m_av; }

    // What the last successful start read from the device (inputs are
    // emptied by every start).
    const std::vector<std::string>& Formats() const { return m_formats; }
    const std::vector<std::string>& Inputs() const { return m_inputs; }

    // 5, 10, 15, 20, 25 or 30 frames per second.
    static bool IsListedFrameRate(uint32_t fps);

    // `received` with every field outside its range replaced by the setting;
    // the terminal applies received video settings in its own way with these checks.
    DeviceSettings Checked(const DeviceSettings& received);

private:
    int StartCapture(bool remote);

    IAvManager& m_av;
    ClientSettings& m_settings;
    ILocalPreview* m_preview;
    InfoMessageFn m_message;
    Logger* m_log;
    std::vector<std::string> m_formats;
    std::vector<std::string> m_inputs;
};
