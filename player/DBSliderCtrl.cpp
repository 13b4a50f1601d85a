#include "DBSliderCtrl.h"

#include "PlayerSkin.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdint>

namespace ostrel {

CDBSliderCtrl::CDBSliderCtrl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    // Hover over the thumb is noticed on plain moves, not only while pressed.
    setMouseTracking(true);
    Reset();
}

void CDBSliderCtrl::Reset()
{
    m_pos = 0;
    m_lower = 0;
    m_upper = 100;
    m_thumbSize = QSize(0, 0);
    m_notify = QEvent::None;
    m_dragging = false;
    m_state = isEnabled() ? kNormal : kDisabled;
}

bool CDBSliderCtrl::Create(int playedId, int remainingId, int thumbStripId, const QRect& rect,
                           QWidget* parent, int id, bool horizontal)
{
    if (!parent)
        return false;
    setParent(parent);
    setGeometry(rect);
    m_id = id;
    Reset();
    const QImage strip = LoadPlayerBitmap(thumbStripId);
    m_thumbSize = QSize(strip.width() / 4, strip.height());
    m_thumb = CutStrip(strip);
    m_played.Attach(LoadPlayerBitmap(playedId), 10, 20, horizontal);
    m_remaining.Attach(LoadPlayerBitmap(remainingId), 10, 20, horizontal);
    show();
    return true;
}

void CDBSliderCtrl::SetRange(int lower, int upper, bool redraw)
{
    m_lower = lower;
    m_upper = upper;
    if (redraw)
        update();
}

void CDBSliderCtrl::GetRange(int& lower, int& upper) const
{
    lower = m_lower;
    upper = m_upper;
}

void CDBSliderCtrl::SetPos(int position)
{
    m_pos = position;
    update();
}

QRect CDBSliderCtrl::ChannelRectFor(const QRect& client, int channelHeight)
{
    return QRect(client.left(), client.top() + (client.height() - channelHeight) / 2, client.width(),
                 channelHeight);
}

QRect CDBSliderCtrl::ThumbRectFor(const QRect& channel, const QSize& thumb, int lower, int upper,
                                  int position)
{
    const int tw = thumb.width(), th = thumb.height();
    const int left = channel.left(), right = channel.left() + channel.width();
    // An empty range has no fraction: the thumb sits at the left end.
    const double f = upper == lower ? 0.0 : (double(position) - lower) / (double(upper) - lower);
    const double centre = left + tw / 2 + (channel.width() - tw) * f;
    // Limited before it becomes an int, so that a far-off position cannot overflow it.
    const double limited = std::min(std::max(centre, double(left + tw / 2)), double(right - tw / 2));
    const int cx = int(limited);
    const int cy = (channel.top() + channel.top() + channel.height()) / 2;
    return QRect(cx - tw / 2, cy - th / 2, tw, th);
}

int CDBSliderCtrl::PositionForPoint(const QRect& channel, int thumbWidth, int lower, int upper, int x)
{
    const int64_t span = int64_t(channel.width()) - thumbWidth;
    if (span <= 0)
        return lower;
    // The offset is held inside the channel: the result is clamped into the
    // range anyway, and the product (range below 2^32, offset below 2^31)
    // then fits 64 bits. A one-hour range times 600 pixels does not fit 32.
    const int64_t offset = std::clamp<int64_t>(int64_t(x) - channel.left() - thumbWidth / 2, 0, span);
    const int64_t position = lower + (int64_t(upper) - lower) * offset / span;
    return int(std::clamp<int64_t>(position, std::min(lower, upper), std::max(lower, upper)));
}

QRect CDBSliderCtrl::ChannelRect() const
{
    return ChannelRectFor(rect(), m_played.GetHeight());
}

QRect CDBSliderCtrl::ThumbRect() const
{
    return ThumbRectFor(ChannelRect(), m_thumbSize, m_lower, m_upper, m_pos);
}

int CDBSliderCtrl::PositionFromPoint(int x) const
{
    return PositionForPoint(ChannelRect(), m_thumbSize.width(), m_lower, m_upper, x);
}

bool CDBSliderCtrl::HasCapture() const
{
    return QWidget::mouseGrabber() == this;
}

void CDBSliderCtrl::Capture()
{
    if (isVisible() && !HasCapture())
        grabMouse();
}

void CDBSliderCtrl::ReleaseCapture()
{
    if (HasCapture())
        releaseMouse();
}

void CDBSliderCtrl::paintEvent(QPaintEvent*)
{
    CBufferDC buffer(width(), height());
    if (!buffer.IsValid())
        return;
    const QRect channel = ChannelRect();
    const QRect thumb = ThumbRect();
    const int centre = thumb.left() + m_thumbSize.width() / 2;
    {
        QPainter p(&buffer.Image());
        p.fillRect(rect(), QColor::fromRgb(kBackground));
        p.setClipRect(QRect(channel.left(), channel.top(), centre - channel.left(), channel.height()));
        m_played.Draw(p, channel.left(), channel.top(), channel.width(), channel.height());
        p.setClipRect(
            QRect(centre, channel.top(), channel.left() + channel.width() - centre, channel.height()));
        m_remaining.Draw(p, channel.left(), channel.top(), channel.width(), channel.height());
        p.setClipping(false);
        const QImage& picture = m_thumb[size_t(m_state)];
        if (!picture.isNull())
            p.drawImage(thumb.topLeft(), picture);
    }
    QPainter out(this);
    out.drawImage(0, 0, buffer.Image());
}

void CDBSliderCtrl::SetPosFromPoint(int x)
{
    SetPos(PositionFromPoint(x));
}

void CDBSliderCtrl::Scroll(int code, int position)
{
    if (auto* listener = dynamic_cast<ISliderScrollListener*>(parentWidget()))
        listener->OnSliderScroll(*this, code, position);
}

void CDBSliderCtrl::mousePressEvent(QMouseEvent* event)
{
    if (m_state == kDisabled || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const QRect oldThumb = ThumbRect();
    // On the channel outside the thumb the thumb jumps under the pointer at
    // once; the parent hears of it only when the button comes up.
    if (!oldThumb.contains(at) && ChannelRect().contains(at))
        SetPosFromPoint(at.x());
    if (oldThumb.contains(at) || ChannelRect().contains(at)) {
        m_dragging = true;
        Capture();
        m_state = kDragging;
        update(oldThumb);
    }
    QWidget::mousePressEvent(event);
}

void CDBSliderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (m_state == kDisabled) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    if (m_dragging) {
        if (m_state != kDragging) {
            Capture();
            m_state = kDragging;
        }
        SetPosFromPoint(at.x());
        Scroll(kThumbTrack, m_pos);
    } else if (ThumbRect().contains(at)) {
        if (m_state != kHover) {
            Capture();
            m_state = kHover;
            update(ThumbRect());
        }
    } else if (m_state == kHover) {
        ReleaseCapture();
        m_state = kNormal;
        update(ThumbRect());
    }
    QWidget::mouseMoveEvent(event);
}

void CDBSliderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_state == kDisabled || !m_dragging || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    if (ThumbRect().contains(event->position().toPoint())) {
        // The mouse stays held until the pointer leaves the thumb.
        m_state = kHover;
        Capture();
    } else {
        ReleaseCapture();
        m_state = kNormal;
    }
    update(ThumbRect());
    if (m_notify != QEvent::None && parentWidget())
        QCoreApplication::postEvent(parentWidget(), new CSliderNotifyEvent(m_notify, this));
    Scroll(kThumbPosition, m_pos);
    Scroll(kEndScroll, 0);
    QWidget::mouseReleaseEvent(event);
}

void CDBSliderCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        m_state = isEnabled() ? kNormal : kDisabled;
        if (!isEnabled()) {
            m_dragging = false;
            ReleaseCapture();
        }
    }
    QWidget::changeEvent(event);
}

} // namespace ostrel
