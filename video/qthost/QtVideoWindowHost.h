#pragma once
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <map>
#include <mutex>
#include <vector>

#include "VideoWindowHost.h"

class QtVideoWindowHost;

// Carries a library notification to the window's thread: type QEvent::User + N
// for message WM_USER + N.
class VideoNotifyEvent : public QEvent
{
public:
    VideoNotifyEvent(uint32_t message, uintptr_t wParam, intptr_t lParam);

    uint32_t Message() const { return m_message; }
    uintptr_t WParam() const { return m_wParam; }
    intptr_t LParam() const { return m_lParam; }

private:
    uint32_t m_message;
    uintptr_t m_wParam;
    intptr_t m_lParam;
};

// A window the video library draws into: keeps the last picture presented
// into each destination and paints them, scaled, whenever the widget is
// painted. Several renders may share the window at their own rectangles; a new
// picture replaces every kept one that its destination overlaps.
class VideoWidget : public QWidget
{
    Q_OBJECT

public:
    VideoWidget(QtVideoWindowHost& host, QWidget* parent = nullptr);
    ~VideoWidget() override;

    VideoWindowId Id() const { return m_id; }

    // Any thread: copies the picture; the paint follows on the widget's thread.
    bool TakePicture(const uint8_t* picture, const PictureFormat& format, const VideoRect& source,
                     const VideoRect& destination);
    VideoRect ClientRect() const;
    // Drops the pictures whose destination is none of these (renders that
    // moved, were hidden or went away); the window is repainted.
    void KeepPictures(const std::vector<QRect>& destinations);

signals:
    void Notified(uint32_t message, quintptr wParam, qintptr lParam);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    QtVideoWindowHost& m_host;
    VideoWindowId m_id;
    struct Picture
    {
        QImage image;
        QRect source;
        QRect destination;
    };

    mutable std::mutex m_lock;
    std::vector<Picture> m_pictures;
    QSize m_clientSize;
};

// The window host of the Qt programs: widgets register themselves and
// unregister when destroyed, so drawing into a closed window does nothing.
class QtVideoWindowHost : public VideoWindowHost
{
public:
    VideoWindowId Register(VideoWidget* widget);
    void Unregister(VideoWindowId id);

    bool Exists(VideoWindowId id) override;
    bool ClientRect(VideoWindowId id, VideoRect& rect) override;
    bool AcceptedFormats(VideoWindowId id, VideoAcceptedFormats& formats) override;
    bool Present(VideoWindowId id, const uint8_t* picture, const PictureFormat& format,
                 const VideoRect& source, const VideoRect& destination) override;
    void Notify(VideoWindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // Runs the device pages dialog modally on the application's thread, over
    // the owner's window when it still exists; from another thread the call
    // waits for the dialog to close.
    bool ShowDevicePages(VideoWindowId owner, DevicePages& pages) override;

private:
    VideoWidget* Find(VideoWindowId id);

    // Held while a widget is used from another thread, so that its
    // destruction waits for the use to end.
    std::mutex m_lock;
    std::map<VideoWindowId, QPointer<VideoWidget>> m_widgets;
    VideoWindowId m_nextId = 1;
};
