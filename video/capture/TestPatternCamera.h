#pragma once
#include <atomic>
#include <mutex>
#include <thread>

#include "CaptureDevice.h"
#include "Event.h"

// The camera every machine has: moving colour bars with the frame number drawn
// in large blocks at the top left, in YUY2, I420 and RGB24 from 176x144 to
// 1280x720 at 15, 25 and 30 frames per second. It has the colour controls of
// an analogue card (brightness and hue -100..100, contrast and saturation
// 0..200; no gamma), the standards PAL I, NTSC M and SECAM L, and the inputs
// Tuner, Composite and S-Video.
//
// Step mode, for tests that must not wait for pictures: while
// SetStepMode(true) is in force when the camera starts, it has no thread of
// its own; each Step call (CDSCapture::StepCapture) renders exactly one picture
// and hands it to the sink on the caller's thread before returning. Picture n
// (counted from 0 at each start) has the sample time n / frames per second.
class TestPatternCamera final : public CaptureDevice
{
public:
    static constexpr const char* kName = "Quillon Test Pattern";

    TestPatternCamera();
    ~TestPatternCamera() override;

    // Process-wide; read when a camera starts.
    static void SetStepMode(bool on);

    // Every standard that SetStandard was asked for, in order.
    std::vector<uint64_t> StandardRequests() const;
    int RoutedInput() const { return m_input.load(); }

    std::string Name() const override { return kName; }
    const std::vector<CaptureFormat>& Formats() const override { return m_formats; }
    bool SelectFormat(size_t index) override;
    int CurrentFormat() override { return m_current; }
    bool PictureFormat(BITMAPINFOHEADER& header) override;
    bool Start(FrameSink sink) override;
    void Stop() override;
    bool Step() override;
    std::vector<DeviceControl> Controls() override;
    bool QueryControl(uint32_t id, DeviceControl& control) override;
    bool SetControl(uint32_t id, int32_t value) override;
    bool SetStandard(uint64_t standard) override;
    bool GetStandard(uint64_t& standard) override;
    std::vector<uint32_t> InputConnectors() override;
    bool RouteInput(int index) override;

private:
    // Draws picture number frame of the format in force into picture (biSizeImage bytes).
    void Render(uint32_t frame, uint8_t* picture);
    void Run();
    void DeliverOne(double sampleTime);

    std::vector<CaptureFormat> m_formats;
    int m_current = 0;
    BITMAPINFOHEADER m_header;
    std::vector<uint8_t> m_picture;
    FrameSink m_sink;
    bool m_started = false;
    bool m_stepping = false;
    uint32_t m_frame = 0;
    std::thread m_thread;
    Event m_stop{true};

    mutable std::mutex m_lock; // controls, standards and inputs: set from the user's thread, read by Render
    std::vector<DeviceControl> m_controls;
    uint64_t m_standard;
    std::vector<uint64_t> m_standardRequests;
    std::atomic<int> m_input{1};
};
