#include "SettingsNavList.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

CSettingsNavList::CSettingsNavList(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFont(ListFont());
}

QFont CSettingsNavList::ListFont()
{
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

int CSettingsNavList::AddItem(const QString& title)
{
    Item item;
    item.title = title;
    m_items.push_back(item);
    LayOutItems();
    update(m_items.back().rect);
    return int(m_items.size()) - 1;
}

void CSettingsNavList::SetItemText(int index, const QString& title)
{
    if (index < 0 || index >= GetCount())
        return;
    m_items[size_t(index)].title = title;
    update(m_items[size_t(index)].rect);
}

int CSettingsNavList::GetState(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[size_t(index)].state : -1;
}

QRect CSettingsNavList::ItemRect(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[size_t(index)].rect : QRect();
}

QString CSettingsNavList::ItemText(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[size_t(index)].title : QString();
}

void CSettingsNavList::SetState(int index, int state)
{
    if (index < 0 || index >= GetCount() || m_items[size_t(index)].state == state)
        return;
    m_items[size_t(index)].state = state;
    update(m_items[size_t(index)].rect);
}

void CSettingsNavList::SetCurSel(int index)
{
    SetState(m_curSel, kNormal);
    m_curSel = index;
    SetState(m_curSel, kSelected);
}

int CSettingsNavList::HitTest(QPoint point) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_items[size_t(i)].rect.contains(point))
            return i;
    return -1;
}

void CSettingsNavList::LayOutItems()
{
    const QRect area = rect().adjusted(kInset, kInset, -kInset, -kInset);
    int top = area.top() + kTopOffset;
    for (Item& item : m_items) {
        item.rect = QRect(area.left(), top, area.width(), kItemHeight);
        top += kItemHeight;
    }
}

void CSettingsNavList::resizeEvent(QResizeEvent* event)
{
    LayOutItems();
    QWidget::resizeEvent(event);
}

void CSettingsNavList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(kBorder, 1));
    painter.setBrush(kBackground);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    painter.setFont(font());
    const QFontMetrics metrics(font());
    // Every title starts at the same indent, as wide as ten letters from the middle.
    const QSize sample = metrics.size(Qt::TextSingleLine, QStringLiteral("aaaaaaaaaa"));
    for (const Item& item : m_items) {
        const QColor fill = item.state == kSelected ? kSelectedFill
                            : item.state == kHover  ? kHoverFill
                                                    : kNormalFill;
        painter.fillRect(item.rect, fill);
        painter.setPen(item.state == kSelected ? kSelectedText : QColor(Qt::black));
        const QPoint at(item.rect.left() + (item.rect.width() - sample.width()) / 2,
                        item.rect.top() + (item.rect.height() - sample.height()) / 2);
        painter.drawText(QRect(at, QSize(item.rect.right() - at.x(), sample.height())),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item.title);
    }
}

void CSettingsNavList::mouseMoveEvent(QMouseEvent* event)
{
    const int index = HitTest(event->position().toPoint());
    if (index != m_hover) {
        if (m_hover != m_curSel)
            SetState(m_hover, kNormal);
        m_hover = index;
        if (m_hover != m_curSel)
            SetState(m_hover, kHover);
    }
    QWidget::mouseMoveEvent(event);
}

void CSettingsNavList::leaveEvent(QEvent* event)
{
    if (m_hover != m_curSel)
        SetState(m_hover, kNormal);
    m_hover = -1;
    QWidget::leaveEvent(event);
}

void CSettingsNavList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
        m_onClick(event->position().toPoint());
    QWidget::mouseReleaseEvent(event);
}
