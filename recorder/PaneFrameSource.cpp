#include "PaneFrameSource.h"

#include <cstring>

#include <QPainter>

CPaneFrameSource::CPaneFrameSource()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1000 / kFramesPerSecond);
    connect(&m_timer, &QTimer::timeout, this, &CPaneFrameSource::Compose);
}

void CPaneFrameSource::SetPanes(const std::vector<QWidget*>& panes)
{
    m_panes.assign(panes.begin(), panes.end());
}

void CPaneFrameSource::Start()
{
    Compose();
    m_timer.start();
}

void CPaneFrameSource::Stop()
{
    m_timer.stop();
}

void CPaneFrameSource::Compose()
{
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    frame.fill(Qt::black);
    {
        QPainter painter(&frame);
        for (const QPointer<QWidget>& pane : m_panes) {
            if (!pane || pane->isHidden() || pane->width() <= 0 || pane->height() <= 0)
                continue;
            pane->render(&painter, pane->pos(), QRegion(),
                         QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
    }
    // Made ready here, in the converter's own layout (B, G, R rows bottom-up),
    // so that the converter's thread only copies: it must keep pace with the
    // audio it is handed.
    QImage ready = frame.convertToFormat(QImage::Format_BGR888).mirrored(false, true);
    std::lock_guard lock(m_lock);
    m_latest = std::move(frame);
    m_ready = std::move(ready);
}

QImage CPaneFrameSource::Latest() const
{
    std::lock_guard lock(m_lock);
    return m_latest;
}

bool CPaneFrameSource::GrabFrame(const VIDEOFORMAT& format, uint8_t* picture, uint32_t size)
{
    const RECT& r = format.rcCapture;
    if (picture && r.left == 0 && r.top == 0 && r.right == kWidth && r.bottom == kHeight &&
        format.nWidth == kWidth && format.nHeight == kHeight && format.nBitCount == 24) {
        std::lock_guard lock(m_lock);
        const size_t bytes = static_cast<size_t>(m_ready.sizeInBytes());
        if (m_ready.isNull() || m_ready.bytesPerLine() != kWidth * 3 || size < bytes)
            return false;
        std::memcpy(picture, m_ready.constBits(), bytes);
        return true;
    }
    QImage latest = Latest();
    const int width = static_cast<int>(format.nWidth), height = static_cast<int>(format.nHeight);
    if (latest.isNull() || !picture || width <= 0 || height <= 0 ||
        (format.nBitCount != 24 && format.nBitCount != 32))
        return false;
    QImage part = latest.copy(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    if (part.size() != QSize(width, height))
        part = part.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // B, G, R (and X) bytes, bottom-up, rows padded to 4 bytes.
    part = part.convertToFormat(format.nBitCount == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
    const size_t rowBytes = static_cast<size_t>(width) * (format.nBitCount / 8);
    const size_t stride = (rowBytes + 3) & ~size_t{3};
    if (size < stride * static_cast<size_t>(height))
        return false;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture + stride * static_cast<size_t>(height - 1 - y);
        std::memcpy(row, part.constScanLine(y), rowBytes);
        std::memset(row + rowBytes, 0, stride - rowBytes);
    }
    return true;
}
