#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "BufferQueue.h"
#include "Clock.h"
#include "DSCapture.h"
#include "PreviewRenderList.h"
#include "ThreadBase.h"
#include "VideoCodec.h"
#include "VideoFrameHead.h"
#include "VideoTypes.h"

class Logger;

// One camera feeding one encoder: the device's streaming thread only copies
// each picture into a queue of one buffer; the object's own thread draws it
// into the preview renders, thins the pictures out to the wanted rate, encodes
// the chosen ones and hands each frame, head in front, to the data callback.
// Pictures that arrive while the buffer is busy are dropped, so a slow encoder
// lowers the measured capture rate instead of piling pictures up.
//
// The owner calls the operations from one thread at a time; the data callback
// runs on the encode thread with the encoder lock held, so a parameter change
// waits until the callback has returned.
class CVideoCapEncDS : public CDSCapture, public ThreadBase, public BufferQueue
{
public:
    // The largest frame, head included, that a video message carries.
    static constexpr uint32_t kMaxFrameLength = 61422;
    static constexpr uint32_t kQueueBufferSize = 1440000;

    CVideoCapEncDS(void* user, VIDEO_DATA_CALLBACK callback, Logger* log = nullptr,
                   const Clock& clock = Clock::System());
    ~CVideoCapEncDS() override;

    // 1 when capture, encoder and encode thread all run.
    virtual int StartCaptureEncode(const VIDEO_CAPENC_PARAM& param);
    // Restarts what the change needs: everything for a new device or format,
    // the encoder for new encoding fields, only the routing for a new input.
    virtual int SetParam(const VIDEO_CAPENC_PARAM& param);
    void StopCapture() override;
    // Frames reach the data callback only while on; the first one after it
    // comes back on is a key frame, since the pictures in between were not encoded.
    void EnableDataCallback(int on);
    void OnCaptureData(double sampleTime, uint8_t* buffer, int32_t length) override;
    // The device's format page; a new format is applied by a full restart, so
    // that the encoder and previews follow the new picture size.
    int ShowConfigPage(VideoWindowId owner);

    uint32_t AddRender(VideoWindowId window);
    int RemoveRender(uint32_t id);
    int EnableRender(uint32_t id, int on);
    int SetRenderPos(uint32_t id, const VideoRect& rect);
    int SetRenderText(uint32_t id, const char* text);
    int SetRenderText(uint32_t id, const char* text, int x, int y);
    int SetImage(uint32_t id, const char* file, int mode);
    int SetImage(uint32_t id, const char* file, int x, int y);
    int SavePicture(uint32_t id, const char* path);

    uint32_t ThreadProcEx() override;

    // The last accepted parameters.
    VIDEO_CAPENC_PARAM GetParam() const;

private:
    void QueueFrame(const uint8_t* picture, int32_t length);
    void ProcessCaptureData(const uint8_t* picture, uint32_t length);
    CVideoEncoder* StartEncoder();
    // Caller holds m_encoderLock.
    CVideoEncoder* CreateEncoderLocked();
    void StopEncoder();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Logger* m_log;
    const Clock& m_clock;

    mutable std::recursive_mutex m_encoderLock;
    CVideoEncoder* m_encoder = nullptr;
    VIDEO_CAPENC_PARAM m_capEncParam;
    std::unique_ptr<uint8_t[]> m_frameBlock;
    uint8_t* m_frame;
    VIDEO_DATA_CALLBACK m_dataCallback;
    void* m_user;
    // Off from creation: the manager switches delivery on while it sends or
    // records, and a capture that only previews encodes nothing.
    std::atomic<int> m_dataCallbackOn{0};
    // The encoder skipped pictures while delivery was off: the next one must be a key frame.
    std::atomic<bool> m_needKeyFrame{false};
    VideoFrameHeadWriter m_head;
    // The capture format the encoder was started for: the device pages change
    // the capture format on the caller's thread while the encode thread runs.
    BITMAPINFOHEADER m_encoderFormat;

    // Rate measurement and decimation, under m_encoderLock.
    uint32_t m_measureStart = 0;
    uint32_t m_framesCounted = 0;
    uint32_t m_captureFrameRate = 25;
    double m_accumulator = 0.0;
    double m_ratio = 1.0;

    // Size of the pictures the running encoder and previews were set up for;
    // the streaming thread drops every other size.
    std::atomic<uint32_t> m_imageSize{0};

    PreviewRenderList m_previews;
};
