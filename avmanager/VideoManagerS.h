#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "BufferQueue.h"
#include "Clock.h"
#include "RtpSession.h"
#include "ScopedLock.h"
#include "ThreadBase.h"
#include "VideoExports.h"

class Logger;

// The own encoded frames as the video library delivered them (frame head in
// front, no network header, no checksum), for the recorder.
using VideoRecordCallback = VIDEO_RECORD_CALLBACK;

// The local camera: creates and reconfigures the video library's
// capture-and-encode object, shows its previews, derives frame rate, quality
// and encoder bit rate from the wanted rate and the width at which the video
// is watched, steers the rate by what the encoder really produces, and sends
// every encoded frame to the server from its own thread.
//
// Lock order: the manager lock, then the capture object's encoder lock (taken
// inside every parameter call). The frame callback runs with the encoder lock
// held, so it never takes the manager lock: a rate it wants changed is left
// for the send thread to apply.
class CVideoManagerS : public ThreadBase
{
public:
    static constexpr uint16_t kBasePort = 10000;
    static constexpr uint32_t kQueueBuffers = 5;
    static constexpr uint32_t kStartRate = 512000;
    static constexpr uint32_t kMinBitRate = 1000;
    static constexpr uint32_t kWindowMs = 5000;
    static constexpr int kLowerAfterWindows = 6;
    static constexpr int kRaiseAfterWindows = 100;
    static constexpr uint32_t kSendThreadResult = 9090;
    static constexpr unsigned kNameBuffer = 260;

    struct BitRateRow
    {
        int32_t frameRate;
        int32_t quality;
        uint32_t threshold; // bits per second; the first row at or below the rate applies
    };
    static constexpr std::array<BitRateRow, 16> kBitRateTable{{
        {20, 98, 3840000},
        {20, 98, 3072000},
        {20, 95, 2048000},
        {20, 95, 1536000},
        {20, 90, 1024000},
        {20, 90, 768000},
        {18, 85, 512000},
        {15, 85, 384000},
        {12, 85, 256000},
        {8, 85, 128000},
        {5, 85, 64000},
        {3, 80, 32000},
        {2, 75, 20000},
        {2, 70, 15000},
        {1, 65, 10000},
        {1, 60, 0},
    }};

    // How many watching windows are at most `bound` pixels wide (and wider
    // than the bound before).
    struct SizeClass
    {
        int32_t bound;
        int32_t count;
    };
    static constexpr std::array<int32_t, 5> kSizeBounds{200, 300, 400, 500, 2000};

    // Encoder fields for a rate in bits per second and a size class.
    struct Derived
    {
        int32_t bitRate;
        int32_t frameRate;
        int32_t quality;
    };
    static size_t BitRateRowOf(uint32_t rate);
    static Derived Derive(uint32_t rate, int32_t sizeClass);

    explicit CVideoManagerS(Logger* log = nullptr, const Clock& clock = Clock::System());
    ~CVideoManagerS() override;

    // The window host through which a new preview's message is posted (the
    // one the video library draws through); null posts nothing.
    void SetWindowHost(VideoWindowHost* host) { m_windows.store(host); }

    // Capture and parameters.
    int StartCapture(int device, int format, int encoder, int encodeMode, int bitRateKbps, int width,
                     int height);
    void StopCapture();
    void SetBitRate(int kbps);
    int SetFrameRate(int fps);
    void SetVideoWidth(int oldWidth, int newWidth);
    int SetVideoSourceIndex(int index);
    int GetDevicesVideoFormat(std::vector<std::string>& list);
    int GetVideoSource(std::vector<std::string>& list);
    void ShowPropertyPage(HWND parent);
    void ShowCrossBarPage(HWND parent);
    void ShowConfigPage(HWND parent);
    long GetVideoColor(VIDEO_COLOR_PARAM which);
    int SetVideoColor(VIDEO_COLOR_PARAM which, long value);
    VIDEO_STANDAND_PARAM GetVideoStandand();
    int SetVideoStandand(VIDEO_STANDAND_PARAM standard);
    int SetVideoInputType(long type);
    int SavePicture(const char* path);

    // Preview and overlays, on the capture object's own renderers.
    int StartPreview(void* user, HWND window, uint32_t message);
    void StopPreview();
    void SetRender(int on);
    void SetPreviewPos(const RECT& rect);
    void DrawText(const char* text, int on);
    void DrawText(const char* text, POINT at, int on);
    void DrawImage(const char* file, IMG_DISPLAYMODE mode, int on);
    void DrawImage(const char* file, POINT at, int on);
    int AddPreviewWindow(void* user, HWND window, uint32_t message);
    void StopPreviewWindow();
    void SetRenderWindow(int on);
    void SetPreviewPosWindow(const RECT& rect);
    // The capture object's renderers draw again by themselves.
    void OnEraseBk() {}
    void EnableOverlay(int on);
    // SetRecord(0) returns only after a record callback in progress has returned.
    void SetRecord(int on, void* context, VideoRecordCallback callback);

    // Sending to the server's video port.
    int StartSend(uint32_t confId, uint32_t userId, const char* serverAddress, uint16_t port);
    void StopSend();

    // The frame callback given to the capture object (user = this manager).
    static int32_t OnVideoData(void* user, unsigned char* frame, unsigned long length, unsigned char key);

    uint32_t ThreadProcEx() override;

    // State as the owner and the tests read it.
    VIDEO_CAPENC_PARAM GetParam() const;
    uint32_t GetWantedRate() const { return m_wantedRate.load(); }
    uint32_t GetControlledRate() const { return m_controlledRate.load(); }
    std::array<SizeClass, 5> GetSizeClasses() const;
    uint32_t GetQueuedCount() const { return m_queue.GetFullCount(); }
    bool IsPreviewActive() const { return m_previewActive.load() != 0; }
    bool IsSending() const { return m_sending.load() != 0; }
    // The port the send stream is bound to, 0 when not sending.
    uint16_t LocalPort() const { return m_rtp.GetPort(); }

private:
    void OnFrame(uint8_t* frame, unsigned long length, bool key);
    void RunRateControl(uint32_t bytes);
    void StartWindow(uint32_t now);
    // From the encode thread: the controlled rate should go from `from` to `to`.
    void ProposeRate(uint32_t from, uint32_t to);
    // On the send thread: applies a proposed rate unless the owner set another meanwhile.
    void ApplyProposedRate();
    // Caller holds m_lock.
    int32_t SizeClassLocked() const;
    void DeriveAllLocked(uint32_t rate);
    int SetParamLocked();
    void UpdateDataCallback();
    void ShowTextLocked();

    Logger* m_log;
    const Clock& m_clock;
    std::atomic<VideoWindowHost*> m_windows{nullptr};

    BufferQueue m_queue{kQueueBuffers, 0};
    RtpSession m_rtp;
    std::atomic<uint32_t> m_sending{0};
    bool m_threadRunning = false; // owner's thread only

    mutable CriticalSection m_lock;
    // Under m_lock: the capture object, its record and the watched widths.
    void* m_capture = nullptr;
    VIDEO_CAPENC_PARAM m_param;
    std::array<SizeClass, 5> m_sizeClasses;

    // Read by the frame callback without the manager lock.
    std::atomic<int32_t> m_encodeMode{0};
    std::atomic<uint32_t> m_wantedRate{kStartRate};
    std::atomic<uint32_t> m_controlledRate{kStartRate};
    std::atomic<uint32_t> m_confId{0};
    std::atomic<uint32_t> m_userId{0};
    std::atomic<uint32_t> m_previewActive{0};
    std::atomic<uint32_t> m_recording{0};

    // Preview state, under m_lock.
    uint32_t m_previewId = 0;
    int m_overlay = 1;
    int m_render = 1;
    void* m_previewUser = nullptr;
    HWND m_previewWindow = 0;
    uint32_t m_previewMessage = 0;
    RECT m_previewRect{};
    bool m_previewRectSet = false;
    int m_textShown = 0;
    std::string m_text;
    uint32_t m_secondId = 0;

    // Held while the record callback runs.
    std::mutex m_recordLock;
    int m_record = 0;
    void* m_recordContext = nullptr;
    VideoRecordCallback m_recordCallback = nullptr;

    // Rate control, on the encode thread only.
    bool m_windowOpen = false;
    uint32_t m_windowStart = 0;
    uint64_t m_windowBytes = 0;
    int m_windowsAbove = 0;
    int m_windowsBelow = 0;
    // A proposed change: bit 63 set, the rate it starts from in bits 32..62,
    // the new rate in bits 0..31 (rates stay below 2^31).
    std::atomic<uint64_t> m_proposedRate{0};
};
