#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "BufferQueue.h"
#include "Clock.h"
#include "DDSDraw.h"
#include "ImageOverlay.h"
#include "ImgFilterChain.h"
#include "OverlayList.h"
#include "TextOverlay.h"
#include "ThreadBase.h"
#include "VideoCodec.h"
#include "VideoFrameHead.h"
#include "VideoWindowHost.h"

class Logger;

// Turns a stream of received encoded frames into pictures in one window. The
// caller's thread only copies each frame into a queue of ten buffers; the
// object's own thread checks the head, makes the surface and the decoder for
// the stream's size and codec, hands the frame to the record callback,
// decodes, filters, paints the overlays and draws. Once a second the received
// bit rate and frame rate are posted to the notify window.
//
// Locks, always in this order: render lock, then decoder lock. The record
// callback runs with neither held, so that it may call back into the render
// table without meeting a caller that holds the table and waits for this
// render.
class CVideoRenderDec : public BufferQueue, public ThreadBase
{
public:
    static constexpr uint32_t kQueueBuffers = 10;
    static constexpr uint32_t kQueueBufferBytes = 65536;
    // The largest picture a head may announce, as the decoders take it.
    static constexpr int64_t kMaxPixels = 4096 * 3072;

    // settingsFile: the "set.ini" whose [param] num drops every n-th frame.
    explicit CVideoRenderDec(Logger* log = nullptr, const Clock& clock = Clock::System(),
                             const std::string& settingsFile = DefaultSettingsFile(),
                             const char* fontFile = nullptr);
    ~CVideoRenderDec() override;

    // "set.ini" beside the program (not the library).
    static std::string DefaultSettingsFile();

    // 0 when the window does not exist (no thread is started).
    int Start(VideoWindowId window);
    void Stop();
    // Never waits: the frame is copied into a free buffer or dropped.
    void Write(const uint8_t* frame, uint32_t length);

    void SetWindowPos(const VideoRect& rect);
    // Virtual, so that a table's bookkeeping of these switches can be watched.
    virtual void EnableRend(int on);
    virtual void EnablePostProc(int on);
    virtual void SetImgProcSetting(const ImgFilterSetting& setting);
    void SetNotify(VideoWindowId window, uint32_t message, uintptr_t wParam);
    void SetRecord(int on, void* user, VIDEO_RECORD_CALLBACK callback);
    void OnEraseBk();
    void DrawText(const char* text);
    void DrawTextAt(const char* text, int x, int y);
    int SetImage(const char* file, int mode);
    int SetImageAt(const char* file, int x, int y);
    int SavePicture(const char* path);
    uint16_t GetWidth() const;
    uint16_t GetHeight() const;

    uint32_t GetTestDropInterval() const { return m_testDropInterval; }

protected:
    uint32_t ThreadProcEx() override;

private:
    // 1 when the frame was decoded.
    int ProcessFrame(uint8_t* frame, uint32_t length);
    // Steps under the render and decoder locks before the record callback:
    // surface and decoder for the stream; false when the frame is skipped.
    bool PrepareStream(const VIDEO_FRAME_HEAD& head, bool& madeNew);
    bool MakeDecoderLocked(int codecId);
    void RealDraw(int codecId);
    void PostNotify(intptr_t lParam);
    void StatisticsStep(uint32_t length);

    Logger* m_log;
    const Clock& m_clock;

    int m_postProc = 0;
    std::unique_ptr<ImgFilterChain> m_filterChain;
    int m_captionOn = 0;
    std::unique_ptr<TextOverlay> m_caption;
    std::unique_ptr<ImageOverlay> m_pictureOverlay;
    int m_pictureOverlayOn = 0;

    // Guards the notify target and the statistics: Write reads them without
    // waiting for a frame's processing.
    std::mutex m_statsLock;
    VideoWindowId m_notifyWindow = 0;
    uint32_t m_notifyMessage = 0;
    uintptr_t m_notifyWParam = 0;
    uint32_t m_statsStart = 0;
    double m_statsBytes = 0.0;
    uint32_t m_statsFrames = 0;

    int m_recordOn = 0;
    void* m_recordUser = nullptr;
    VIDEO_RECORD_CALLBACK m_recordCallback = nullptr;

    VideoWindowId m_window = 0;
    DDSDraw m_drawer;
    CVideoDecoder* m_decoder = nullptr;
    std::unique_ptr<uint8_t[]> m_picture;
    uint32_t m_pictureCapacity = 0;
    bool m_pictureDecoded = false;
    uint8_t m_currentFlags = 0;
    uint8_t m_streamFlags = 0;
    uint16_t m_pictureWidth = 0;
    uint16_t m_pictureHeight = 0;
    VideoRect m_destination{0, 0, 1, 1};
    std::mutex m_decoderLock;
    mutable std::mutex m_renderLock;
    PictureFormat m_pictureFormat;
    int m_drawing = 1;
    uint8_t m_lastKeyFSeq = 0;
    uint8_t m_lastFSeq = 0;
    int m_redraw = 0;
    OverlayList m_overlays;
    uint32_t m_streamWidth = 0;
    uint32_t m_streamHeight = 0;
    uint32_t m_testCounter = 0;
    uint32_t m_testDropInterval = 0;
};
