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

VideoWidget::VideoWidget(QtVideoWindowHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_clientSize(size())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_id = m_host.Register(this);
}

VideoWidget::~VideoWidget()
{
    m_host.Unregister(m_id);
}

bool VideoWidget::TakePicture(const uint8_t* picture, const PictureFormat& format, const VideoRect& source,
                              const VideoRect& destination)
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
        return false;
    }
    if (!picture || width <= 0 || height <= 0)
        return false;
    // The copy detaches from the caller's memory.
    Picture taken{QImage(picture, width, height, stride, qformat).copy(),
                  QRect(QPoint(source.left, source.top), QPoint(source.right - 1, source.bottom - 1)),
                  QRect(QPoint(destination.left, destination.top),
                        QPoint(destination.right - 1, destination.bottom - 1))};
    {
        std::lock_guard lock(m_lock);
        std::erase_if(m_pictures,
                      [&](const Picture& kept) { return kept.destination.intersects(taken.destination); });
        m_pictures.push_back(std::move(taken));
    }
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
    return true;
}

VideoRect VideoWidget::ClientRect() const
{
    std::lock_guard lock(m_lock);
    return {0, 0, m_clientSize.width(), m_clientSize.height()};
}

void VideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    std::lock_guard lock(m_lock);
    for (const Picture& kept : m_pictures)
        painter.drawImage(kept.destination, kept.image, kept.source);
}

void VideoWidget::KeepPictures(const std::vector<QRect>& destinations)
{
    {
        std::lock_guard lock(m_lock);
        std::erase_if(m_pictures, [&](const Picture& kept) {
            return std::find(destinations.begin(), destinations.end(), kept.destination) == destinations.end();
        });
    }
    update();
}

void VideoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    std::lock_guard lock(m_lock);
    m_clientSize = size();
}

void VideoWidget::customEvent(QEvent* event)
{
    if (auto* notify = dynamic_cast<VideoNotifyEvent*>(event))
        emit Notified(notify->Message(), notify->WParam(), notify->LParam());
}

VideoWindowId QtVideoWindowHost::Register(VideoWidget* widget)
{
    std::lock_guard lock(m_lock);
    const VideoWindowId id = m_nextId++;
    m_widgets[id] = widget;
    return id;
}

void QtVideoWindowHost::Unregister(VideoWindowId id)
{
    std::lock_guard lock(m_lock);
    m_widgets.erase(id);
}

VideoWidget* QtVideoWindowHost::Find(VideoWindowId id)
{
    auto it = m_widgets.find(id);
    return it != m_widgets.end() ? it->second.data() : nullptr;
}

bool QtVideoWindowHost::Exists(VideoWindowId id)
{
    std::lock_guard lock(m_lock);
    return Find(id) != nullptr;
}

bool QtVideoWindowHost::ClientRect(VideoWindowId id, VideoRect& rect)
{
    std::lock_guard lock(m_lock);
    VideoWidget* widget = Find(id);
    if (!widget)
        return false;
    rect = widget->ClientRect();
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
    VideoWidget* widget = Find(id);
    return widget && widget->TakePicture(picture, format, source, destination);
}

void QtVideoWindowHost::Notify(VideoWindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard lock(m_lock);
    if (VideoWidget* widget = Find(id))
        QCoreApplication::postEvent(widget, new VideoNotifyEvent(message, wParam, lParam));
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
            parent = Find(owner);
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
