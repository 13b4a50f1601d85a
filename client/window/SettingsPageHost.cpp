#include "SettingsPageHost.h"

#include "SettingsNavList.h"

#include <QPainter>
#include <QPainterPath>

CSettingsPageHost::CSettingsPageHost(QWidget* parent) : QWidget(parent)
{
    setFont(CSettingsNavList::ListFont());
}

QRect CSettingsPageHost::BodyRect() const
{
    return rect()
        .adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth)
        .adjusted(0, kMargin + kTitleHeight, 0, -kMargin);
}

QSize CSettingsPageHost::SizeForBody(QSize body)
{
    return body + QSize(2 * kBorderWidth, 2 * kBorderWidth + kMargin + kTitleHeight + kMargin);
}

int CSettingsPageHost::AddPage(const QString& title, QWidget* page)
{
    if (!page)
        return -1;
    // A page may be made as a dialog; here it is part of the host.
    if (page->parentWidget() != this || page->isWindow())
        page->setParent(this, Qt::Widget);
    page->setGeometry(BodyRect());
    page->hide();
    m_pages.push_back({title, page});
    return int(m_pages.size()) - 1;
}

QWidget* CSettingsPageHost::Page(int index) const
{
    return index >= 0 && index < GetCount() ? m_pages[size_t(index)].page.data() : nullptr;
}

QString CSettingsPageHost::PageTitle(int index) const
{
    return index >= 0 && index < GetCount() ? m_pages[size_t(index)].title : QString();
}

void CSettingsPageHost::SelectPage(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    m_curSel = index;
    for (int i = 0; i < GetCount(); ++i)
        if (QWidget* page = m_pages[size_t(i)].page)
            page->setVisible(i == index);
    update(QRect(0, 0, width(), kTitleHeight + kBorderWidth));
}

void CSettingsPageHost::SetPageTitle(QWidget* page, const QString& title)
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_pages[size_t(i)].page == page) {
            m_pages[size_t(i)].title = title;
            if (i == m_curSel)
                update(QRect(0, 0, width(), kTitleHeight + kBorderWidth));
        }
}

void CSettingsPageHost::resizeEvent(QResizeEvent* event)
{
    const QRect body = BodyRect();
    for (int i = 0; i < GetCount(); ++i)
        if (QWidget* page = m_pages[size_t(i)].page) {
            page->setGeometry(body);
            page->setVisible(i == m_curSel);
        }
    QWidget::resizeEvent(event);
}

void CSettingsPageHost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = kCorner / 2.0;
    painter.setPen(QPen(kBorder, kBorderWidth));
    painter.setBrush(kBody);
    painter.drawRoundedRect(outline, radius, radius);

    // The strip is the top of the same rounded outline.
    QPainterPath rounded;
    rounded.addRoundedRect(outline, radius, radius);
    painter.save();
    painter.setClipRect(QRect(0, 0, width(), kTitleHeight));
    painter.drawPath(rounded);
    painter.fillPath(rounded, kTitleStrip);
    painter.restore();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(kBorder, kBorderWidth));
    painter.drawLine(0, kTitleHeight, width() - 1, kTitleHeight);

    const QString title = PageTitle(m_curSel);
    if (title.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(kTitleText);
    const QFontMetrics metrics(font());
    const int top = (kTitleHeight - metrics.height()) / 2 + 3;
    painter.drawText(QRect(kTitleIndent, top, width() - kTitleIndent - kBorderWidth, metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
}
