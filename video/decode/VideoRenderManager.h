#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "ImgFilterSetting.h"
#include "ScopedLock.h"
#include "VideoFrameHead.h"
#include "VideoWindowHost.h"

class CVideoRenderDec;
class Logger;

// The render table of the video library: decode-and-render objects named by
// ids counted from 1 and never reused, kept in eleven buckets (id modulo 11),
// and the library-wide post-processing switch and filter settings that every
// render gets. Each VIDEO_Render_ export is one call of this table.
//
// The table lock is held around every call into a render, so a render is
// never deleted under another caller. Destroy and teardown stop a render only
// after unlinking it and letting go of the lock: its thread may be inside a
// record callback that is itself waiting for the table.
class VideoRenderManager
{
public:
    static constexpr size_t kBuckets = 11;
    // Makes one render, not started; null when it cannot be made.
    using RenderFactory = std::function<std::unique_ptr<CVideoRenderDec>()>;

    explicit VideoRenderManager(Logger* log = nullptr, const Clock& clock = Clock::System(),
                                std::string settingsFile = DefaultSettingsFile(),
                                const char* fontFile = nullptr);
    VideoRenderManager(Logger* log, RenderFactory factory);
    // Renders that callers did not destroy are stopped and freed.
    ~VideoRenderManager();
    VideoRenderManager(const VideoRenderManager&) = delete;
    VideoRenderManager& operator=(const VideoRenderManager&) = delete;

    static std::string DefaultSettingsFile();
    static size_t BucketOf(uint32_t id) { return id % kBuckets; }

    // 0 when the window does not exist or the render cannot be made; then no
    // id is used up.
    uint32_t Create(VideoWindowId window);
    void Destroy(uint32_t id);
    void Write(uint32_t id, const uint8_t* frame, uint32_t length);
    void SetWindowPos(uint32_t id, const VideoRect& rect);
    void EnableRend(uint32_t id, int on);
    void DrawText(uint32_t id, const char* text);
    void DrawTextAt(uint32_t id, const char* text, int x, int y);
    int SetImage(uint32_t id, const char* file, int mode);
    int SetImageAt(uint32_t id, const char* file, int x, int y);
    int SavePicture(uint32_t id, const char* path);
    void OnEraseBk(uint32_t id);
    void SetNotify(uint32_t id, VideoWindowId window, uint32_t message, uintptr_t wParam);
    void SetRecord(uint32_t id, int on, void* user, VIDEO_RECORD_CALLBACK callback);
    uint16_t GetWidth(uint32_t id);
    uint16_t GetHeight(uint32_t id);
    void EnablePostProcForRender(uint32_t id, int on);
    void EnablePostProc(int on);
    void SetImgProcSetting(const ImgFilterSetting& setting);
    static void GetDefImgProcSetting(ImgFilterSetting& setting);

    // The ids of one bucket in chain order.
    std::vector<uint32_t> BucketIds(size_t bucket) const;

private:
    struct Node
    {
        uint32_t id = 0;
        int drawing = 1;
        std::unique_ptr<CVideoRenderDec> render;
    };

    // Under the table lock; null for an id that names no render.
    Node* Find(uint32_t id);
    void Free(std::unique_ptr<Node> node);

    Logger* m_log;
    RenderFactory m_factory;
    int m_postProc = 0;
    uint32_t m_nextId = 1;
    mutable CriticalSection m_tableLock;
    std::array<std::vector<std::unique_ptr<Node>>, kBuckets> m_buckets;
    ImgFilterSetting m_settings;
};
