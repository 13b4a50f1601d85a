#pragma once
#include <linux/videodev2.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CaptureDevice.h"
#include "V4l2PictureReader.h"

// A V4L2 video capture device with mmap streaming. The streaming thread waits
// in poll on the device and on an eventfd that Stop signals.
class V4l2Device final : public CaptureDevice
{
public:
    // Null when the path is no video capture device with streaming.
    static std::unique_ptr<V4l2Device> Open(const std::string& path);
    // The card name of a capture device; false when the path is none.
    static bool QueryCaptureCard(const std::string& path, std::string& card);
    ~V4l2Device() override;

    std::string Name() const override { return m_name; }
    const std::vector<CaptureFormat>& Formats() const override { return m_formats; }
    bool SelectFormat(size_t index) override;
    int CurrentFormat() override;
    bool PictureFormat(BITMAPINFOHEADER& header) override;
    bool Start(FrameSink sink) override;
    void Stop() override;
    std::vector<DeviceControl> Controls() override;
    bool QueryControl(uint32_t id, DeviceControl& control) override;
    bool SetControl(uint32_t id, int32_t value) override;
    bool SetStandard(uint64_t standard) override;
    bool GetStandard(uint64_t& standard) override;
    std::vector<uint32_t> InputConnectors() override;
    bool RouteInput(int index) override;

private:
    struct Buffer
    {
        void* start = nullptr;
        size_t length = 0;
    };

    V4l2Device(int fd, std::string name);
    void ListFormats();
    void Run();
    // Hands on one filled buffer when it holds a whole picture of the format.
    void Deliver(const v4l2_buffer& buffer);
    void ReleaseBuffers();

    int m_fd;
    std::string m_name;
    std::vector<CaptureFormat> m_formats;
    v4l2_pix_format m_pix{}; // the format in force while streaming
    std::vector<Buffer> m_buffers;
    int m_stopFd = -1;
    std::thread m_thread;
    FrameSink m_sink;
    V4l2PictureReader m_reader;
    std::vector<uint8_t> m_picture;
};
