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

// What the host asks of one of its windows, under its lock.
class HostedVideoWindow
{
public:
    virtual ~HostedVideoWindow() = default;
    virtual QWidget* Widget() = 0;
    virtual VideoRect ClientRect() const = 0;
    // Any thread: copies the picture; the paint follows on the widget's thread.
    virtual bool TakePicture(const uint8_t* picture, const PictureFormat& format, const VideoRect& source,
                             const VideoRect& destination) = 0;
};

// A detached copy of a presented picture: null when the format is not one the
// host takes (32- or 24-bit RGB) or the picture is missing.
QImage CopyPresentedPicture(const uint8_t* picture, const PictureFormat& format);

// A window shared by several renders, each presenting at its own rectangle
// (the video cells of a panel). It keeps the last picture of each rectangle;
// a picture replaces every kept one its rectangle overlaps, so a render that
// moves leaves nothing behind where another now draws. The owning widget
// paints them itself, at the point of its own painting it chooses, and gets
// the notifications as posted events (QEvent::User + N).
class VideoPictures final : public HostedVideoWindow
{
public:
    VideoPictures(QtVideoWindowHost& host, QWidget& widget);
    ~VideoPictures() override;
    VideoPictures(const VideoPictures&) = delete;
    VideoPictures& operator=(const VideoPictures&) = delete;

    VideoWindowId Id() const { return m_id; }
    // The owner's thread: the widget's new size, as the renders see it.
    void Resized(const QSize& size);
    // Draws the kept pictures that lie inside `area`.
    void Paint(QPainter& painter, const QRect& area) const;
    // Drops the kept pictures that lie inside `area` (a cell whose video went).
    void Forget(const QRect& area);
    // Drops the kept pictures whose destination is none of these.
    void Keep(const std::vector<QRect>& destinations);
    int Count() const;

    QWidget* Widget() override { return &m_widget; }
    VideoRect ClientRect() const override;
    bool TakePicture(const uint8_t* picture, const PictureFormat& format, const VideoRect& source,
                     const VideoRect& destination) override;

private:
    struct Picture
    {
        QImage image;
        QRect source;
        QRect destination;
    };

    QtVideoWindowHost& m_host;
    QWidget& m_widget;
    VideoWindowId m_id;
    mutable std::mutex m_lock;
    std::vector<Picture> m_pictures;
    QSize m_clientSize;
};

// A window the video library draws into: keeps the last picture presented
// into each destination and paints them, scaled, whenever the widget is
// painted. Several renders may share the window at their own rectangles.
class VideoWidget : public QWidget
{
    Q_OBJECT

public:
    VideoWidget(QtVideoWindowHost& host, QWidget* parent = nullptr);

    VideoWindowId Id() const { return m_pictures.Id(); }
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
    VideoPictures m_pictures;
};

// The window host of the Qt programs: widgets register themselves and
// unregister when destroyed, so drawing into a closed window does nothing.
class QtVideoWindowHost : public VideoWindowHost
{
public:
    VideoWindowId Register(HostedVideoWindow* window);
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
    HostedVideoWindow* Find(VideoWindowId id);

    // Held while a widget is used from another thread, so that its
    // destruction waits for the use to end.
    std::mutex m_lock;
    // Each window unregisters in its destructor, before its widget goes.
    std::map<VideoWindowId, HostedVideoWindow*> m_widgets;
    VideoWindowId m_nextId = 1;
};
