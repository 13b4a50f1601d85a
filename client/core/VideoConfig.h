#pragma once
#include <cstdint>
#include <functional>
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
    // Starts the own capture with the stored settings; 1 when it runs. A
    // program whose capture starts by rules of its own (the terminal, which
    // shows no preview) hands them to StartVideo, ApplyVideoBlock and
    // SelectDevice; without one they start the capture by this client's rules.
    using CaptureStart = std::function<int()>;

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
    // Render switches, the capture (local rule) and the bit rate in start-up
    // order; answers has-video.
    int StartVideo(const CaptureStart& start = {});

    // The local page's OK: `wanted` holds the page's values (the input is used
    // only when the device has inputs); answers has-video.
    int ApplyLocal(const DeviceSettings& wanted, uint32_t pollingSwitch, int hasVideo);
    // The video block of a received apply record (capture by the remote
    // rule); a value outside its range keeps the current setting. Answers has-video.
    int ApplyVideoBlock(const DeviceSettings& received, int hasVideo, const CaptureStart& start = {});
    // Switches to device `index` of `deviceCount` (capture by the local rule):
    // refused (0) for an index past the list or the current device; else
    // `hasVideo` takes the start's result.
    int SelectDevice(uint8_t index, int deviceCount, int& hasVideo, const CaptureStart& start = {});

    IAvManager& Av() const { return m_av; }

    // What the last successful start read from the device (inputs are
    // emptied by every start).
    const std::vector<std::string>& Formats() const { return m_formats; }
    const std::vector<std::string>& Inputs() const { return m_inputs; }

    // 5, 10, 15, 20, 25 or 30 frames per second.
    static bool IsListedFrameRate(uint32_t fps);

private:
    int StartCapture(bool remote);
    // `start` when given, else this client's rule.
    int StartCaptureWith(const CaptureStart& start, bool remote);
    // `received` with every field outside its range replaced by the setting.
    DeviceSettings Checked(const DeviceSettings& received);

    IAvManager& m_av;
    ClientSettings& m_settings;
    ILocalPreview* m_preview;
    InfoMessageFn m_message;
    Logger* m_log;
    std::vector<std::string> m_formats;
    std::vector<std::string> m_inputs;
};
