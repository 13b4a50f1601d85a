#include "MemoryWindowHost.h"

#include "ColorConverter.h"

void MemoryWindowHost::AddWindow(VideoWindowId id, const VideoRect& client,
                                 const VideoAcceptedFormats& formats)
{
    std::lock_guard lock(m_lock);
    m_windows[id] = Window{client, formats, false, {}, {}};
}

void MemoryWindowHost::RemoveWindow(VideoWindowId id)
{
    std::lock_guard lock(m_lock);
    m_windows.erase(id);
}

void MemoryWindowHost::FailPresent(VideoWindowId id, bool fail)
{
    std::lock_guard lock(m_lock);
    if (auto it = m_windows.find(id); it != m_windows.end())
        it->second.failPresent = fail;
}

std::vector<MemoryWindowHost::Frame> MemoryWindowHost::Frames(VideoWindowId id) const
{
    std::lock_guard lock(m_lock);
    auto it = m_windows.find(id);
    return it != m_windows.end() ? it->second.frames : std::vector<Frame>{};
}

std::vector<MemoryWindowHost::Notification> MemoryWindowHost::Notifications(VideoWindowId id) const
{
    std::lock_guard lock(m_lock);
    auto it = m_windows.find(id);
    return it != m_windows.end() ? it->second.notifications : std::vector<Notification>{};
}

bool MemoryWindowHost::Exists(VideoWindowId id)
{
    std::lock_guard lock(m_lock);
    return m_windows.count(id) != 0;
}

bool MemoryWindowHost::ClientRect(VideoWindowId id, VideoRect& rect)
{
    std::lock_guard lock(m_lock);
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return false;
    rect = it->second.client;
    return true;
}

bool MemoryWindowHost::AcceptedFormats(VideoWindowId id, VideoAcceptedFormats& formats)
{
    std::lock_guard lock(m_lock);
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return false;
    formats = it->second.formats;
    return true;
}

bool MemoryWindowHost::Present(VideoWindowId id, const uint8_t* picture, const PictureFormat& format,
                               const VideoRect& source, const VideoRect& destination)
{
    std::lock_guard lock(m_lock);
    auto it = m_windows.find(id);
    if (it == m_windows.end() || it->second.failPresent)
        return false;
    const size_t bytes = ColorConverter::PictureBytes(format.header);
    it->second.frames.push_back(
        Frame{std::vector<uint8_t>(picture, picture + bytes), format, source, destination});
    return true;
}

void MemoryWindowHost::Notify(VideoWindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard lock(m_lock);
    if (auto it = m_windows.find(id); it != m_windows.end())
        it->second.notifications.push_back({message, wParam, lParam});
}
