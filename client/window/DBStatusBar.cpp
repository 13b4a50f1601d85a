#include "DBStatusBar.h"

#include "SkinLanguage.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

CDBStatusBar::CDBStatusBar(QWidget* parent) : QWidget(parent)
{
    m_background.LoadFromFile(QStringLiteral("Skins\\Pavistra\\DBFrame\\DBStatusBarBkgnd.bmp"), 5, 25, true);
    m_barHeight = m_background.GetHeight() > 0 ? m_background.GetHeight() : 24;
    setFont(QApplication::font());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CDBStatusBar::sizeHint() const
{
    const int w = parentWidget() ? parentWidget()->width() : width();
    return QSize(w, m_barHeight);
}

bool CDBStatusBar::SetIndicators(const std::vector<unsigned>& ids)
{
    m_panes.clear();
    for (unsigned id : ids) {
        Pane pane;
        pane.id = id;
        m_panes.push_back(pane);
        SetPaneText(int(m_panes.size()) - 1, PackString(id));
    }
    update();
    return true;
}

int CDBStatusBar::CommandToIndex(unsigned id) const
{
    for (size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == id)
            return int(i);
    return -1;
}

void CDBStatusBar::SetPaneText(int index, const QString& text)
{
    if (index < 0 || index >= PaneCount())
        return;
    Pane& pane = m_panes[size_t(index)];
    if (text.size() != pane.text.size() || pane.width == 0)
        pane.width = QFontMetrics(font()).horizontalAdvance(text);
    pane.text = text;
    update();
}

QString CDBStatusBar::GetPaneText(int index) const
{
    return index >= 0 && index < PaneCount() ? m_panes[size_t(index)].text : QString();
}

int CDBStatusBar::PaneWidth(int index) const
{
    return index >= 0 && index < PaneCount() ? m_panes[size_t(index)].width : 0;
}

QRect CDBStatusBar::PaneRect(int index) const
{
    if (index < 0 || index >= PaneCount())
        return {};
    // Right to left from the bar's end; the first pane gets what is left.
    int right = width() - kPaneGap;
    for (int i = PaneCount() - 1; i > 0; --i) {
        const int w = m_panes[size_t(i)].width;
        if (i == index)
            return QRect(right - w, 0, w, height());
        right -= w + kPaneGap;
    }
    const int left = kPaneGap / 2;
    return QRect(left, 0, std::max(m_panes[0].width, right - left), height());
}

std::pair<QString, QString> CDBStatusBar::SplitLabel(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {text, QString()};
    return {text.left(colon + 1), text.mid(colon + 1)};
}

void CDBStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_background.IsEmpty())
        p.fillRect(rect(), QColor::fromRgb(kSkinFaceColour));
    else
        m_background.Draw(p, 0, 0, width(), height());
    p.setFont(font());
    const QFontMetrics metrics(font());
    for (int i = 0; i < PaneCount(); ++i) {
        QRect r = PaneRect(i);
        const auto [label, value] = SplitLabel(m_panes[size_t(i)].text);
        p.setPen(QColor::fromRgb(kLabelColour));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(label, Qt::ElideRight, r.width()));
        r.setLeft(r.left() + metrics.horizontalAdvance(label));
        if (!value.isEmpty() && r.width() > 0) {
            p.setPen(QColor::fromRgb(kValueColour));
            p.drawText(QRect(r.left(), r.top(), metrics.horizontalAdvance(value) + 1, r.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, value);
        }
    }
}
