#pragma once
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

namespace ostrel {

// One of the two folder lists of the recording browser: the subfolders of a
// folder, drawn by the dialog inside a rectangle as rows of 20 pixels that
// scroll a page at a time, one of them selected.
class CFolderList
{
public:
    static constexpr int kRowHeight = 20;

    CFolderList();

    // Lists the subfolders of the path (ending in "/"), hidden ones too, by
    // name without regard to case; nothing is selected and the list shows its
    // first row. A folder that does not exist lists nothing.
    void Scan(const QString& path);
    // Also scrolls back to the first row; the selection stays.
    void SetRect(const QRect& rect);
    void SetColors(QColor text, QColor background, QColor selected);
    QRect GetRect() const { return m_rect; }
    // Empty unless the point is on a visible row; that row then becomes the
    // selected one and the result is its folder: path + name + "/".
    QString HitTest(int x, int y);
    void Draw(QPainter& painter) const;
    bool CanPageUp() const;
    bool CanPageDown() const;
    void PageUp();
    void PageDown();

    const QString& Path() const { return m_path; }
    const QStringList& Names() const { return m_names; }
    int Selected() const { return m_selected; }
    int Top() const { return m_top; }
    // A whole number of rows: the rectangle's height rounded down to rows.
    int PageHeight() const;
    const QFont& Font() const { return m_font; }

private:
    int Bottom() const { return m_rect.top() + m_rect.height(); }
    bool RowVisible(int row) const;

    QStringList m_names;
    int m_top = 0;
    int m_rowHeight = kRowHeight;
    int m_selected = -1;
    QString m_path;
    QRect m_rect;
    QFont m_font;
    QColor m_text = Qt::black;
    QColor m_background = QColor(128, 128, 128);
    QColor m_selectedColour = Qt::white;
};

} // namespace ostrel
