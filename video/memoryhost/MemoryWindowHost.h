#pragma once
#include <map>
#include <mutex>
#include <vector>

#include "VideoWindowHost.h"

// A window host without windows: each window has a set client rect and
// formats, and keeps what was presented and notified to it.
class MemoryWindowHost : public VideoWindowHost
{
public:
    struct Frame
    {
        std::vector<uint8_t> bytes; // top-down, as presented
        PictureFormat format;
        VideoRect source;
        VideoRect destination;
    };
    struct Notification
    {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };

    void AddWindow(VideoWindowId id, const VideoRect& client, const VideoAcceptedFormats& formats);
    void RemoveWindow(VideoWindowId id);
    // Later presents into the window fail (and keep nothing).
    void FailPresent(VideoWindowId id, bool fail);

    std::vector<Frame> Frames(VideoWindowId id) const;
    std::vector<Notification> Notifications(VideoWindowId id) const;

    bool Exists(VideoWindowId id) override;
    bool ClientRect(VideoWindowId id, VideoRect& rect) override;
    bool AcceptedFormats(VideoWindowId id, VideoAcceptedFormats& formats) override;
    bool Present(VideoWindowId id, const uint8_t* picture, const PictureFormat& format,
                 const VideoRect& source, const VideoRect& destination) override;
    void Notify(VideoWindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    struct Window
    {
        VideoRect client;
        VideoAcceptedFormats formats;
        bool failPresent = false;
        std::vector<Frame> frames;
        std::vector<Notification> notifications;
    };

    mutable std::mutex m_lock;
    std::map<VideoWindowId, Window> m_windows;
};
