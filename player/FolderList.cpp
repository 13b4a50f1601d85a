#include "FolderList.h"

#include <QDir>
#include <QPainter>

namespace ostrel {

CFolderList::CFolderList()
{
    // 14 pixels high in the CJK font the scripts install, so that day and
    // meeting names in Chinese draw as characters, not boxes.
    m_font.setFamilies({QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
    m_font.setPixelSize(14);
    m_font.setWeight(QFont::Normal);
}

void CFolderList::Scan(const QString& path)
{
    m_names.clear();
    m_path = path;
    // Hidden folders are listed as well; the names come in the order the
    // user sees them elsewhere: by name, case aside.
    QDir dir(path);
    if (!path.isEmpty() && dir.exists())
        m_names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                QDir::Name | QDir::IgnoreCase);
    m_selected = -1;
    m_top = m_rect.top();
}

void CFolderList::SetRect(const QRect& rect)
{
    m_rect = rect;
    m_top = rect.top();
}

void CFolderList::SetColors(QColor text, QColor background, QColor selected)
{
    m_text = text;
    m_background = background;
    m_selectedColour = selected;
}

bool CFolderList::RowVisible(int row) const
{
    const int y = m_top + row * m_rowHeight;
    return y >= m_rect.top() && y + m_rowHeight <= Bottom();
}

QString CFolderList::HitTest(int x, int y)
{
    if (!m_rect.contains(x, y) || y < m_top)
        return {};
    const int row = (y - m_top) / m_rowHeight;
    if (row >= m_names.size() || !RowVisible(row))
        return {};
    m_selected = row;
    return m_path + m_names.at(row) + QLatin1Char('/');
}

void CFolderList::Draw(QPainter& p) const
{
    p.save();
    p.setFont(m_font);
    for (int row = 0; row < m_names.size(); ++row) {
        const int y = m_top + row * m_rowHeight;
        if (y + m_rowHeight > Bottom())
            break;
        if (y < m_rect.top())
            continue;
        const QRect line(m_rect.left(), y, m_rect.width(), m_rowHeight);
        p.fillRect(line, row == m_selected ? m_selectedColour : m_background);
        p.setPen(m_text);
        // drawText takes the name as plain text, whatever it holds.
        p.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_names.at(row));
    }
    p.restore();
}

int CFolderList::PageHeight() const
{
    return m_rect.height() / m_rowHeight * m_rowHeight;
}

bool CFolderList::CanPageUp() const
{
    return m_top < m_rect.top();
}

bool CFolderList::CanPageDown() const
{
    return int(m_names.size()) * m_rowHeight + m_top > Bottom();
}

void CFolderList::PageUp()
{
    if (!CanPageUp())
        return;
    m_top = std::min(m_top + PageHeight(), m_rect.top());
}

void CFolderList::PageDown()
{
    if (CanPageDown())
        m_top -= PageHeight();
}

} // namespace ostrel
