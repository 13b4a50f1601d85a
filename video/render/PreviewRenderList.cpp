#include "PreviewRenderList.h"

PreviewRenderList::PreviewRenderList(Logger* log) : m_log(log)
{}

PreviewRenderList::~PreviewRenderList()
{
    RemoveAll();
}

CVideoRenderRaw* PreviewRenderList::Find(uint32_t id)
{
    for (Node& node : m_renders)
        if (node.id == id)
            return node.render.get();
    return nullptr;
}

uint32_t PreviewRenderList::Add(VideoWindowId window)
{
    auto render = std::make_unique<CVideoRenderRaw>(m_log);
    std::lock_guard lock(m_lock);
    // A render that cannot start would hold an id that never draws.
    if (!render->StartRender(window, m_format))
        return 0;
    const uint32_t id = m_nextId++;
    m_renders.push_back({id, std::move(render)});
    return id;
}

int PreviewRenderList::Remove(uint32_t id)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_renders.begin(); it != m_renders.end(); ++it)
        if (it->id == id) {
            it->render->StopRender();
            m_renders.erase(it);
            break;
        }
    return 1;
}

void PreviewRenderList::SetFormat(const BITMAPINFOHEADER& format)
{
    std::lock_guard lock(m_lock);
    m_format = format;
    for (Node& node : m_renders)
        node.render->RestartRender(format);
}

void PreviewRenderList::Write(const uint8_t* picture, size_t length)
{
    std::lock_guard lock(m_lock);
    for (Node& node : m_renders)
        node.render->WriteData(picture, length);
}

int PreviewRenderList::EnableRender(uint32_t id, int on)
{
    std::lock_guard lock(m_lock);
    CVideoRenderRaw* render = Find(id);
    if (!render)
        return 0;
    render->EnableRender(on);
    return 1;
}

int PreviewRenderList::SetRenderPos(uint32_t id, const VideoRect& rect)
{
    std::lock_guard lock(m_lock);
    CVideoRenderRaw* render = Find(id);
    if (!render)
        return 0;
    render->SetRenderPos(rect);
    return 1;
}

int PreviewRenderList::SetRenderText(uint32_t id, const char* text)
{
    std::lock_guard lock(m_lock);
    CVideoRenderRaw* render = Find(id);
    if (!render)
        return 0;
    render->SetText(text);
    return 1;
}

int PreviewRenderList::SetRenderText(uint32_t id, const char* text, int x, int y)
{
    std::lock_guard lock(m_lock);
    CVideoRenderRaw* render = Find(id);
    return render ? render->DrawTextAt(text, x, y) : 0;
}

int PreviewRenderList::SetImage(uint32_t id, const char* file, int mode)
{
    std::lock_guard lock(m_lock);
    CVideoRenderRaw* render = Find(id);
    if (!render)
        return 0;
    render->SetImage(file, mode);
    return 1;
}

int PreviewRenderList::SetImage(uint32_t id, const char* file, int x, int y)
{
    std::lock_guard lock(m_lock);
    CVideoRenderRaw* render = Find(id);
    if (!render)
        return 0;
    render->SetImageAt(file, x, y);
    return 1;
}

int PreviewRenderList::SavePicture(uint32_t id, const char* path)
{
    std::lock_guard lock(m_lock);
    CVideoRenderRaw* render = Find(id);
    return render ? render->SavePicture(path) : 0;
}

void PreviewRenderList::RemoveAll()
{
    std::lock_guard lock(m_lock);
    for (Node& node : m_renders)
        node.render->StopRender();
    m_renders.clear();
}

int PreviewRenderList::Count() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_renders.size());
}
