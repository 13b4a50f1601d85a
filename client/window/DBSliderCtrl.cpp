#include "DBSliderCtrl.h"

#include "SkinFiles.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

CDBSliderCtrl::CDBSliderCtrl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
}

bool CDBSliderCtrl::Create(const QString& filledChannel, const QString& emptyChannel,
                           const QString& thumbStrip, const QRect& rect, QWidget* parent, int id,
                           bool horizontal)
{
    setParent(parent);
    setGeometry(rect);
    m_id = id;
    m_horizontal = horizontal;
    m_thumb = CutStrip(LoadSkinImage(thumbStrip));
    m_thumbSize = m_thumb[0].isNull() ? QSize() : m_thumb[0].size();
    m_filledChannel.LoadFromFile(filledChannel, 10, 20, true);
    m_emptyChannel.LoadFromFile(emptyChannel, 10, 20, true);
    m_state = isEnabled() ? StateNormal : StateDisabled;
    show();
    return true;
}

void CDBSliderCtrl::SetRange(int minimum, int maximum, bool redraw)
{
    m_min = minimum;
    m_max = maximum;
    if (redraw)
        update();
}

void CDBSliderCtrl::GetRange(int& minimum, int& maximum) const
{
    minimum = m_min;
    maximum = m_max;
}

void CDBSliderCtrl::SetPos(int position)
{
    m_pos = position;
    update();
}

QRect CDBSliderCtrl::ChannelRect() const
{
    if (m_horizontal) {
        const int thick = m_filledChannel.GetHeight();
        return QRect(0, (height() - thick) / 2, width(), thick);
    }
    const int thick = m_filledChannel.GetWidth();
    return QRect((width() - thick) / 2, 0, thick, height());
}

int CDBSliderCtrl::ThumbCentreFor(int channelStart, int channelLength, int thumbLength, int minimum,
                                  int maximum, int position)
{
    const int64_t travel = int64_t(channelLength) - thumbLength;
    const int64_t low = int64_t(channelStart) + thumbLength / 2;
    const int64_t high = int64_t(channelStart) + channelLength - thumbLength / 2;
    // An empty range or a channel no longer than the thumb leaves the thumb at
    // the minimum instead of dividing by zero.
    int64_t centre = low;
    if (maximum != minimum && travel > 0)
        centre = low + (int64_t(position) - minimum) * travel / (int64_t(maximum) - minimum);
    return int(std::max(low, std::min(centre, high)));
}

int CDBSliderCtrl::PositionFor(int channelStart, int channelLength, int thumbLength, int minimum, int maximum,
                               int p)
{
    const int64_t travel = int64_t(channelLength) - thumbLength;
    if (maximum == minimum || travel <= 0)
        return minimum;
    const int64_t offset = int64_t(p) - channelStart - thumbLength / 2;
    const int64_t position = minimum + offset * (int64_t(maximum) - minimum) / travel;
    return int(std::clamp<int64_t>(position, std::min(minimum, maximum), std::max(minimum, maximum)));
}

int CDBSliderCtrl::ThumbCentre() const
{
    const QRect channel = ChannelRect();
    return m_horizontal
               ? ThumbCentreFor(channel.left(), channel.width(), m_thumbSize.width(), m_min, m_max, m_pos)
               : ThumbCentreFor(channel.top(), channel.height(), m_thumbSize.height(), m_min, m_max, m_pos);
}

int CDBSliderCtrl::PositionFromPoint(int p) const
{
    const QRect channel = ChannelRect();
    return m_horizontal ? PositionFor(channel.left(), channel.width(), m_thumbSize.width(), m_min, m_max, p)
                        : PositionFor(channel.top(), channel.height(), m_thumbSize.height(), m_min, m_max, p);
}

QRect CDBSliderCtrl::ThumbRect() const
{
    const QRect channel = ChannelRect();
    const int along = ThumbCentre();
    const int across =
        m_horizontal ? channel.top() + channel.height() / 2 : channel.left() + channel.width() / 2;
    const int w = m_thumbSize.width(), h = m_thumbSize.height();
    return m_horizontal ? QRect(along - w / 2, across - h / 2, w, h)
                        : QRect(across - w / 2, along - h / 2, w, h);
}

void CDBSliderCtrl::paintEvent(QPaintEvent*)
{
    CBufferDC buffer(std::max(width(), 1), std::max(height(), 1));
    if (!buffer.IsValid())
        return;
    QPainter p(&buffer.Image());
    p.fillRect(rect(), m_background);
    const QRect channel = ChannelRect();
    const int centre = ThumbCentre();
    const QRect before = m_horizontal
                             ? QRect(channel.left(), channel.top(), centre - channel.left(), channel.height())
                             : QRect(channel.left(), channel.top(), channel.width(), centre - channel.top());
    const QRect after = m_horizontal
                            ? QRect(centre, channel.top(), channel.right() + 1 - centre, channel.height())
                            : QRect(channel.left(), centre, channel.width(), channel.bottom() + 1 - centre);
    p.setClipRect(before);
    m_filledChannel.Draw(p, channel.x(), channel.y(), channel.width(), channel.height());
    p.setClipRect(after);
    m_emptyChannel.Draw(p, channel.x(), channel.y(), channel.width(), channel.height());
    p.setClipping(false);
    const QImage& thumb = m_thumb[size_t(m_state)];
    if (!thumb.isNull())
        p.drawImage(ThumbRect().topLeft(), thumb);
    p.end();
    QPainter(this).drawImage(0, 0, buffer.Image());
}

void CDBSliderCtrl::SetState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    update();
}

void CDBSliderCtrl::Notify(int code, int position)
{
    if (m_onScroll)
        m_onScroll(*this, code, position);
}

// Qt grabs the pointer for the widget between press and release, which is the
// capture a drag needs; the hot thumb is left through the leave event.
void CDBSliderCtrl::mousePressEvent(QMouseEvent* event)
{
    if (m_state == StateDisabled || event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    if (ThumbRect().contains(at)) {
        m_dragging = true;
        m_state = StatePressed;
        update();
    } else if (ChannelRect().contains(at)) {
        // The thumb jumps to the pointer; the parent hears of it on the first
        // move or on the release.
        m_pos = PositionFromPoint(Along(at));
        m_dragging = true;
        m_state = StatePressed;
        update();
    }
}

void CDBSliderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (m_state == StateDisabled)
        return;
    const QPoint at = event->position().toPoint();
    if (m_dragging) {
        m_state = StatePressed;
        m_pos = PositionFromPoint(Along(at));
        update();
        Notify(kThumbTrack, m_pos);
        return;
    }
    const bool overThumb = ThumbRect().contains(at);
    if (overThumb && m_state != StateHot)
        SetState(StateHot);
    else if (!overThumb && m_state == StateHot)
        SetState(StateNormal);
}

void CDBSliderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_state == StateDisabled || !m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_state = ThumbRect().contains(event->position().toPoint()) ? StateHot : StateNormal;
    update();
    Notify(kThumbPosition, m_pos);
    Notify(kEndScroll, 0);
}

void CDBSliderCtrl::leaveEvent(QEvent* event)
{
    if (!m_dragging && m_state == StateHot)
        SetState(StateNormal);
    QWidget::leaveEvent(event);
}

void CDBSliderCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        m_dragging = false;
        SetState(isEnabled() ? StateNormal : StateDisabled);
    }
    QWidget::changeEvent(event);
}
