#pragma once
#include <cstdint>
#include <memory>

#include "BitmapInfoHeader.h"
#include "CaptureDevice.h"
#include "VideoWindowHost.h"

class Logger;

// Colour controls of the capture exports.
enum VIDEO_COLOR_PARAM : int
{
    VIDEO_COLOR_RESET = 0, // set only: brightness, hue, contrast and saturation to their defaults
    VIDEO_COLOR_BRIGHTNESS = 1,
    VIDEO_COLOR_HUE = 2,
    VIDEO_COLOR_CONTRAST = 3,
    VIDEO_COLOR_SATURATION = 4,
    VIDEO_COLOR_GAMMA = 5,
};

// Groups of analogue video standards.
enum VIDEO_STANDAND_PARAM : int
{
    VIDEO_STANDAND_NONE = 0,
    VIDEO_STANDAND_PAL = 1,
    VIDEO_STANDAND_NTSC = 2,
    VIDEO_STANDAND_SECAM = 3,
};

// Which camera to run, in which of its formats, from which of its inputs.
struct CaptureSettings
{
    int32_t device = 0;
    int32_t format = 0;
    int32_t input = 0;
};

// Runs one camera of the device list (CaptureDeviceList.h): picks its format
// and input, streams its pictures to OnCaptureData, drives its colour
// controls and analogue standard, and shows its pages through the window host.
// Operations run on the caller's thread; the owner must not call them from two
// threads at once. OnCaptureData runs on the device's streaming thread (or,
// for the test-pattern camera in step mode, inside StepCapture).
class CDSCapture
{
public:
    explicit CDSCapture(Logger* log = nullptr);
    virtual ~CDSCapture();
    CDSCapture(const CDSCapture&) = delete;
    CDSCapture& operator=(const CDSCapture&) = delete;

    virtual int StartCapture(const CaptureSettings& settings);
    virtual void StopCapture();
    // One picture in the capture picture format; does nothing here.
    virtual void OnCaptureData(double sampleTime, uint8_t* buffer, int32_t length);

    static unsigned GetDevicesCount();
    // Copies the name with its terminator when it is shorter than size; its length, else 0.
    static unsigned GetDevicesName(unsigned index, char* buffer, unsigned size);

    unsigned GetDevicesVideoFormatCount();
    // 1 when format index exists and its text was copied (with its terminator,
    // when it fits in size); 0 without a device or for an index past the list.
    unsigned GetDevicesVideoFormatInfo(unsigned index, char* buffer, unsigned size);

    // The device's controls, its formats (the choice is applied by a restart)
    // and its inputs, shown by the window host over the owner window.
    void ShowPropertyPage(VideoWindowId owner);
    int ShowConfigPage(VideoWindowId owner);
    void ShowCrossBar(VideoWindowId owner);

    unsigned GetInputCount() const;
    unsigned GetInputName(unsigned index, char* buffer, unsigned size);
    int SetInputIndex(unsigned index);
    int SetInputType(long number);

    int GetVideoColor(int control, long& value);
    int SetVideoColor(int control, long value);
    int GetVideoStandand(int& group);
    int SetVideoStandand(int group);

    // The test-pattern camera in step mode delivers exactly one picture per
    // call, through OnCaptureData on this thread, before the call returns;
    // 1 when a picture was delivered, 0 for any other device or state.
    int StepCapture();

    // Layout of the pictures handed to OnCaptureData.
    const BITMAPINFOHEADER& GetCaptureFormat() const { return m_captureFormat; }
    // The open camera; null before StartCapture and after StopCapture.
    CaptureDevice* GetDevice() const { return m_device.get(); }

protected:
    CaptureSettings m_settings;
    BITMAPINFOHEADER m_captureFormat;

private:
    int BuildPreviewGraph();
    // Opens the pictures' way from the device in its current format and input.
    int ConnectDevice();
    void GetVideoInput();
    int StartView();
    void StopView();
    bool ShowPages(VideoWindowId owner, DevicePages& pages, const char* method);
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Logger* m_log;
    std::unique_ptr<CaptureDevice> m_device;
    int m_inputCount = 0;
    std::vector<uint32_t> m_connectors; // of the crossbar inputs
    int m_routedInput = -1;
    bool m_viewing = false;
};
