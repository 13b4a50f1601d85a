#include "QtVideoWindowHost.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <algorithm>

#include "DevicePagesDialog.h"

VideoNotifyEvent::VideoNotifyEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
    : QEvent(static_cast<QEvent::Type>(QEvent::User + static_cast<int>(message - WM_USER))),
      m_message(message), m_wParam(wParam), m_lParam(lParam)
{}

QImage CopyPresentedPicture(const uint8_t* picture, const PictureFormat& format)
{
    const BITMAPINFOHEADER& h = format.header;
    const int width = h.biWidth;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    QImage::Format qformat;
    qsizetype stride = 0;
    if (h.biCompression == BI_RGB && h.biBitCount == 32) {
        qformat = QImage::Format_RGB32;
        stride = qsizetype{width} * 4;
    } else if (h.biCompression == BI_RGB && h.biBitCount == 24) {
        qformat = QImage::Format_BGR888;
        stride = (qsizetype{width} * 3 + 3) & ~qsizetype{3};
    } else {
        return {};
    }
    if (!picture || width <= 0 || height <= 0)
        return {};
    // The copy detaches from the caller's memory.
    return QImage(picture, width, height, stride, qformat).copy();
}

namespace {
QRect ToQRect(const VideoRect& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}
} // namespace

VideoPictures::VideoPictures(QtVideoWindowHost& host, QWidget& widget)
    : m_host(host), m_widget(widget), m_clientSize(widget.size())
{
    m_id = m_host.Register(this);
}

VideoPictures::~VideoPictures()
{
    m_host.Unregister(m_id);
}

void VideoPictures::Resized(const QSize& size)
{
    std::lock_guard lock(m_lock);
    m_clientSize = size;
}

VideoRect VideoPictures::ClientRect() const
{
    std::lock_guard lock(m_lock);
    return {0, 0, m_clientSize.width(), m_clientSize.height()};
}

bool VideoPictures::TakePicture(const uint8_t* picture, const PictureFormat& format, const VideoRect& source,
                                const VideoRect& destination)
{
    QImage copy = CopyPresentedPicture(picture, format);
    const QRect at = ToQRect(destination);
    if (copy.isNull() || at.isEmpty())
        return false;
    {
        std::lock_guard lock(m_lock);
        std::erase_if(m_pictures, [&at](const Picture& kept) { return kept.destination.intersects(at); });
        m_pictures.push_back({std::move(copy), ToQRect(source), at});
    }
    QMetaObject::invokeMethod(
        &m_widget, [widget = &m_widget, at] { widget->update(at); }, Qt::QueuedConnection);
    return true;
}

void VideoPictures::Paint(QPainter& painter, const QRect& area) const
{
    std::lock_guard lock(m_lock);
    for (const Picture& kept : m_pictures)
        if (area.contains(kept.destination))
            painter.drawImage(kept.destination, kept.image, kept.source);
}

void VideoPictures::Forget(const QRect& area)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_pictures, [&area](const Picture& kept) { return area.contains(kept.destination); });
}

int VideoPictures::Count() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_pictures.size());
}

void VideoPictures::Keep(const std::vector<QRect>& destinations)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_pictures, [&destinations](const Picture& kept) {
        return std::find(destinations.begin(), destinations.end(), kept.destination) == destinations.end();
    });
}

VideoWidget::VideoWidget(QtVideoWindowHost& host, QWidget* parent) : QWidget(parent), m_pictures(host, *this)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoWidget::KeepPictures(const std::vector<QRect>& destinations)
{
    m_pictures.Keep(destinations);
    update();
}

void VideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    m_pictures.Paint(painter, rect());
}

void VideoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_pictures.Resized(size());
}

void VideoWidget::customEvent(QEvent* event)
{
    if (auto* notify = dynamic_cast<VideoNotifyEvent*>(event))
        emit Notified(notify->Message(), notify->WParam(), notify->LParam());
}

VideoWindowId QtVideoWindowHost::Register(HostedVideoWindow* window)
{
    std::lock_guard lock(m_lock);
    const VideoWindowId id = m_nextId++;
    m_widgets[id] = window;
    return id;
}

void QtVideoWindowHost::Unregister(VideoWindowId id)
{
    std::lock_guard lock(m_lock);
    m_widgets.erase(id);
}

HostedVideoWindow* QtVideoWindowHost::Find(VideoWindowId id)
{
    auto it = m_widgets.find(id);
    return it != m_widgets.end() ? it->second : nullptr;
}

bool QtVideoWindowHost::Exists(VideoWindowId id)
{
    std::lock_guard lock(m_lock);
    return Find(id) != nullptr;
}

bool QtVideoWindowHost::ClientRect(VideoWindowId id, VideoRect& rect)
{
    std::lock_guard lock(m_lock);
    HostedVideoWindow* window = Find(id);
    if (!window)
        return false;
    rect = window->ClientRect();
    return true;
}

bool QtVideoWindowHost::AcceptedFormats(VideoWindowId id, VideoAcceptedFormats& formats)
{
    std::lock_guard lock(m_lock);
    if (!Find(id))
        return false;
    formats = VideoAcceptedFormats{false, false, 32};
    return true;
}

bool QtVideoWindowHost::Present(VideoWindowId id, const uint8_t* picture, const PictureFormat& format,
                                const VideoRect& source, const VideoRect& destination)
{
    std::lock_guard lock(m_lock);
    HostedVideoWindow* window = Find(id);
    return window && window->TakePicture(picture, format, source, destination);
}

void QtVideoWindowHost::Notify(VideoWindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard lock(m_lock);
    if (HostedVideoWindow* window = Find(id))
        QCoreApplication::postEvent(window->Widget(), new VideoNotifyEvent(message, wParam, lParam));
}

bool QtVideoWindowHost::ShowDevicePages(VideoWindowId owner, DevicePages& pages)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const auto show = [this, owner, &pages] {
        QWidget* parent;
        {
            std::lock_guard lock(m_lock);
            HostedVideoWindow* window = Find(owner);
            parent = window ? window->Widget() : nullptr;
        }
        DevicePagesDialog dialog(pages, parent ? parent->window() : nullptr);
        dialog.exec();
    };
    if (QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
    return true;
}
