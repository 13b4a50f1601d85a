#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "CVideoRenderRaw.h"

// The preview windows of one capture: each id owns a raw-frame renderer that
// draws every captured picture. Ids start at 1 and are never reused.
class PreviewRenderList
{
public:
    explicit PreviewRenderList(Logger* log = nullptr);
    virtual ~PreviewRenderList();
    PreviewRenderList(const PreviewRenderList&) = delete;
    PreviewRenderList& operator=(const PreviewRenderList&) = delete;

    // 0, and nothing added, when the renderer cannot start for the window.
    uint32_t Add(VideoWindowId window);
    int Remove(uint32_t id);
    void SetFormat(const BITMAPINFOHEADER& format);
    void Write(const uint8_t* picture, size_t length);
    int EnableRender(uint32_t id, int on);
    int SetRenderPos(uint32_t id, const VideoRect& rect);
    int SetRenderText(uint32_t id, const char* text);
    int SetRenderText(uint32_t id, const char* text, int x, int y);
    int SetImage(uint32_t id, const char* file, int mode);
    int SetImage(uint32_t id, const char* file, int x, int y);
    int SavePicture(uint32_t id, const char* path);
    void RemoveAll();
    int Count() const;

private:
    struct Node
    {
        uint32_t id;
        std::unique_ptr<CVideoRenderRaw> render;
    };
    CVideoRenderRaw* Find(uint32_t id);

    Logger* m_log;
    BITMAPINFOHEADER m_format;
    uint32_t m_nextId = 1;
    mutable std::mutex m_lock;
    std::list<Node> m_renders;
};
