#include "OverlayList.h"

#include <cstdio>

OverlayList::OverlayList(Logger* log, const char* fontFile) : m_log(log), m_fontFile(fontFile ? fontFile : "")
{}

OverlayList::~OverlayList() = default;

int OverlayList::FileExists(const char* path)
{
    if (!path)
        return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 0;
    std::fclose(f);
    return 1;
}

void OverlayList::AddText(const char* text, int x, int y)
{
    std::lock_guard lock(m_lock);
    m_texts.remove_if([&](const auto& e) { return e.x == x && e.y == y; });
    if (!text)
        return;
    auto overlay = std::make_unique<TextOverlay>(m_fontFile.empty() ? nullptr : m_fontFile.c_str());
    overlay->SetTextAt(text, x, y);
    if (m_format)
        overlay->SetFormat(*m_format);
    m_texts.push_back({x, y, std::move(overlay)});
}

void OverlayList::AddImage(const char* file, int x, int y)
{
    std::lock_guard lock(m_lock);
    m_images.remove_if([&](const auto& e) { return e.x == x && e.y == y; });
    if (!FileExists(file))
        return;
    auto overlay = std::make_unique<ImageOverlay>(m_log);
    overlay->SetImageAt(file, x, y);
    if (m_format)
        overlay->SetFormat(*m_format);
    m_images.push_back({x, y, std::move(overlay)});
}

void OverlayList::SetFormat(const BITMAPINFOHEADER& format)
{
    std::lock_guard lock(m_lock);
    m_format = format;
    for (auto& e : m_texts)
        e.overlay->SetFormat(format);
    for (auto& e : m_images)
        e.overlay->SetFormat(format);
}

void OverlayList::DrawAll(uint8_t* picture, size_t length)
{
    std::lock_guard lock(m_lock);
    for (auto& e : m_texts)
        e.overlay->Draw(picture, length);
    for (auto& e : m_images)
        e.overlay->Draw(picture, length);
}

void OverlayList::Clear()
{
    std::lock_guard lock(m_lock);
    m_texts.clear();
    m_images.clear();
}

size_t OverlayList::Count() const
{
    std::lock_guard lock(m_lock);
    return m_texts.size() + m_images.size();
}
