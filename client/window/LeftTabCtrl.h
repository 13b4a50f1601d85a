#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <vector>

// The left panel's accordion: a column of 23-pixel headers, each an image and
// a language-pack text, with the selected row's page filling the space
// between the headers above and below it.
class CLeftTabCtrl : public QWidget
{
public:
    static constexpr int kRowHeight = 23;
    static constexpr int kTextLeft = 70;
    static constexpr int kMaxRows = 3;

    explicit CLeftTabCtrl(QWidget* parent = nullptr);

    // Adds a header row: its page (null: none), the pictures when not
    // selected and when selected, and the text id. Returns the row.
    int AddRow(QWidget* page, const QString& normalImage, const QString& selectedImage, unsigned textId);
    int GetCount() const { return int(m_rows.size()); }
    int GetCurSel() const { return m_selected; }
    int GetPrevSel() const { return m_previous; }
    // Selects the row, hides the previous page and shows the row's page.
    void SetCurSel(int row);
    // Places the selected page and shows it (after a resize).
    void ShowSelectedPage();

    QRect RowRect(int row) const;
    QRect PageRect() const;
    // The row whose header is at the point, -1 for none.
    int RowAt(const QPoint& point) const;
    QWidget* Page(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row
    {
        QPointer<QWidget> page;
        QImage normal;
        QImage selected;
        unsigned textId = 0;
    };
    std::vector<Row> m_rows;
    int m_selected = 0;
    int m_previous = 0;
};
