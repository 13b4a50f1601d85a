#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BitmapInfoHeader.h"
#include "DevicePages.h"

// One capture format of a device: a V4L2 pixel format, a size and a frame
// interval in seconds (numerator / denominator; 0 / 0 when the device gives none).
struct CaptureFormat
{
    uint32_t pixelFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t intervalNumerator = 0;
    uint32_t intervalDenominator = 0;

    int FramesPerSecond() const
    {
        return intervalNumerator ? static_cast<int>(intervalDenominator / intervalNumerator) : 0;
    }
};

// The pixel formats a capture device can deliver to the library.
bool IsDeliverablePixelFormat(uint32_t pixelFormat);
// "%dx%d ,%d fps ," followed by the picture format's name.
std::string CaptureFormatText(const CaptureFormat& format);
// The layout of the pictures handed on for a format of that pixel format and
// size: packed or planar YUV top-down, RGB24 bottom-up, MJPEG decoded into I420.
bool DeliveredPictureFormat(uint32_t pixelFormat, int32_t width, int32_t height, BITMAPINFOHEADER& header);

// One camera as the capture object drives it. Pictures go to the sink in the
// layout DeliveredPictureFormat gives for the format in force.
class CaptureDevice
{
public:
    using FrameSink = std::function<void(double sampleTime, uint8_t* picture, int32_t length)>;

    virtual ~CaptureDevice() = default;

    virtual std::string Name() const = 0;

    virtual const std::vector<CaptureFormat>& Formats() const = 0;
    // False when there is no such format or the device did not take it.
    virtual bool SelectFormat(size_t index) = 0;
    // Index of the format in force; -1 when it is none of the list.
    virtual int CurrentFormat() = 0;
    // Layout of the pictures the format in force delivers; false when the
    // device is in a format that cannot be delivered.
    virtual bool PictureFormat(BITMAPINFOHEADER& header) = 0;

    // Streaming: the sink is called on the device's thread until Stop, which
    // waits for a running call to return.
    virtual bool Start(FrameSink sink) = 0;
    virtual void Stop() = 0;
    // Delivers one picture on the caller's thread; false for devices that
    // stream by themselves.
    virtual bool Step() { return false; }

    // Controls by V4L2 control id, in the device's units.
    virtual std::vector<DeviceControl> Controls() = 0;
    // Range and current value; false when the control is missing or unreadable.
    virtual bool QueryControl(uint32_t id, DeviceControl& control) = 0;
    // Sets the value and turns the control's automatic counterpart off.
    virtual bool SetControl(uint32_t id, int32_t value) = 0;

    // Analogue video standards as V4L2 standard ids.
    virtual bool SetStandard(uint64_t standard) = 0;
    virtual bool GetStandard(uint64_t& standard) = 0;

    // Connector type of each video input (1 tuner, 2 composite, 3 S-Video...).
    virtual std::vector<uint32_t> InputConnectors() = 0;
    virtual bool RouteInput(int index) = 0;
};
