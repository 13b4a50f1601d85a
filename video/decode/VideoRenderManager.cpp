#include "VideoRenderManager.h"

#include <new>
#include <utility>

#include "Logger.h"
#include "VideoRenderDec.h"

VideoRenderManager::VideoRenderManager(Logger* log, const Clock& clock, std::string settingsFile,
                                       const char* fontFile)
    : VideoRenderManager(log, [log, &clock, settingsFile = std::move(settingsFile),
                               font = std::string(fontFile ? fontFile : "")] {
          return std::make_unique<CVideoRenderDec>(log, clock, settingsFile,
                                                   font.empty() ? nullptr : font.c_str());
      })
{}

VideoRenderManager::VideoRenderManager(Logger* log, RenderFactory factory)
    : m_log(log), m_factory(std::move(factory))
{
    GetDefaultFilterSetting(m_settings);
}

VideoRenderManager::~VideoRenderManager()
{
    std::vector<std::unique_ptr<Node>> left;
    {
        std::lock_guard table(m_tableLock);
        for (auto& bucket : m_buckets) {
            for (auto& node : bucket)
                left.push_back(std::move(node));
            bucket.clear();
        }
    }
    for (auto& node : left) {
        if (m_log)
            m_log->Print(
                1, "<VideoRenderManager::~VideoRenderManager>,render %u was not destroyed, stopping it\n",
                node->id);
        Free(std::move(node));
    }
}

std::string VideoRenderManager::DefaultSettingsFile()
{
    return CVideoRenderDec::DefaultSettingsFile();
}

void VideoRenderManager::GetDefImgProcSetting(ImgFilterSetting& setting)
{
    GetDefaultFilterSetting(setting);
}

VideoRenderManager::Node* VideoRenderManager::Find(uint32_t id)
{
    for (auto& node : m_buckets[BucketOf(id)])
        if (node->id == id)
            return node.get();
    return nullptr;
}

void VideoRenderManager::Free(std::unique_ptr<Node> node)
{
    node->render->Stop();
    node.reset();
}

uint32_t VideoRenderManager::Create(VideoWindowId window)
{
    auto node = std::unique_ptr<Node>(new (std::nothrow) Node);
    if (!node)
        return 0;
    try {
        node->render = m_factory();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!node->render)
        return 0;
    // A render for a window that does not exist would never draw: its
    // caller is told at once instead.
    if (!node->render->Start(window)) {
        if (m_log)
            m_log->Print(1, "<VideoRenderManager::Create>,window %lu does not exist\n",
                         static_cast<unsigned long>(window));
        return 0;
    }
    std::lock_guard table(m_tableLock);
    node->id = m_nextId++;
    node->render->EnablePostProc(m_postProc);
    node->render->SetImgProcSetting(m_settings);
    const uint32_t id = node->id;
    m_buckets[BucketOf(id)].push_back(std::move(node));
    return id;
}

void VideoRenderManager::Destroy(uint32_t id)
{
    std::unique_ptr<Node> node;
    {
        std::lock_guard table(m_tableLock);
        auto& bucket = m_buckets[BucketOf(id)];
        for (auto it = bucket.begin(); it != bucket.end(); ++it) {
            if ((*it)->id == id) {
                node = std::move(*it);
                bucket.erase(it);
                break;
            }
        }
    }
    if (node)
        Free(std::move(node));
}

void VideoRenderManager::Write(uint32_t id, const uint8_t* frame, uint32_t length)
{
    std::lock_guard table(m_tableLock);
    if (Node* node = Find(id))
        node->render->Write(frame, length);
}

void VideoRenderManager::SetWindowPos(uint32_t id, const VideoRect& rect)
{
    std::lock_guard table(m_tableLock);
    if (Node* node = Find(id))
        node->render->SetWindowPos(rect);
}

void VideoRenderManager::EnableRend(uint32_t id, int on)
{
    std::lock_guard table(m_tableLock);
    Node* node = Find(id);
    if (!node || node->drawing == on)
        return;
    node->drawing = on;
    node->render->EnableRend(on);
}

void VideoRenderManager::DrawText(uint32_t id, const char* text)
{
    std::lock_guard table(m_tableLock);
    if (Node* node = Find(id))
        node->render->DrawText(text);
}

void VideoRenderManager::DrawTextAt(uint32_t id, const char* text, int x, int y)
{
    std::lock_guard table(m_tableLock);
    if (Node* node = Find(id))
        node->render->DrawTextAt(text, x, y);
}

int VideoRenderManager::SetImage(uint32_t id, const char* file, int mode)
{
    std::lock_guard table(m_tableLock);
    Node* node = Find(id);
    return node ? node->render->SetImage(file, mode) : 0;
}

int VideoRenderManager::SetImageAt(uint32_t id, const char* file, int x, int y)
{
    std::lock_guard table(m_tableLock);
    Node* node = Find(id);
    return node ? node->render->SetImageAt(file, x, y) : 0;
}

int VideoRenderManager::SavePicture(uint32_t id, const char* path)
{
    std::lock_guard table(m_tableLock);
    Node* node = Find(id);
    return node ? node->render->SavePicture(path) : 0;
}

void VideoRenderManager::OnEraseBk(uint32_t id)
{
    std::lock_guard table(m_tableLock);
    if (Node* node = Find(id))
        node->render->OnEraseBk();
}

void VideoRenderManager::SetNotify(uint32_t id, VideoWindowId window, uint32_t message, uintptr_t wParam)
{
    std::lock_guard table(m_tableLock);
    if (Node* node = Find(id))
        node->render->SetNotify(window, message, wParam);
}

void VideoRenderManager::SetRecord(uint32_t id, int on, void* user, VIDEO_RECORD_CALLBACK callback)
{
    std::lock_guard table(m_tableLock);
    if (Node* node = Find(id))
        node->render->SetRecord(on, user, callback);
}

uint16_t VideoRenderManager::GetWidth(uint32_t id)
{
    std::lock_guard table(m_tableLock);
    Node* node = Find(id);
    return node ? node->render->GetWidth() : 0;
}

uint16_t VideoRenderManager::GetHeight(uint32_t id)
{
    std::lock_guard table(m_tableLock);
    Node* node = Find(id);
    return node ? node->render->GetHeight() : 0;
}

void VideoRenderManager::EnablePostProcForRender(uint32_t id, int on)
{
    std::lock_guard table(m_tableLock);
    if (Node* node = Find(id))
        node->render->EnablePostProc(on);
}

void VideoRenderManager::EnablePostProc(int on)
{
    std::lock_guard table(m_tableLock);
    if (on == m_postProc)
        return;
    m_postProc = on;
    for (auto& bucket : m_buckets)
        for (auto& node : bucket)
            node->render->EnablePostProc(on);
}

void VideoRenderManager::SetImgProcSetting(const ImgFilterSetting& setting)
{
    std::lock_guard table(m_tableLock);
    m_settings = setting;
    for (auto& bucket : m_buckets)
        for (auto& node : bucket)
            node->render->SetImgProcSetting(setting);
}

std::vector<uint32_t> VideoRenderManager::BucketIds(size_t bucket) const
{
    std::lock_guard table(m_tableLock);
    std::vector<uint32_t> ids;
    if (bucket < kBuckets)
        for (const auto& node : m_buckets[bucket])
            ids.push_back(node->id);
    return ids;
}
