#pragma once
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

// The column of page titles on the left of a settings dialog: one painted
// item per page, the selected one filled in the title-strip blue, the one
// under the mouse in a lighter blue. Touched on the user-interface thread
// only, so its item list needs no lock.
class CSettingsNavList : public QWidget
{
public:
    static constexpr int kItemHeight = 22;
    static constexpr int kTopOffset = 0;
    static constexpr int kInset = 1;

    enum State
    {
        kSelected = 0,
        kHover = 1,
        kNormal = 2
    };

    static inline const QColor kBackground{243, 253, 255};
    static inline const QColor kSelectedFill{123, 156, 235};
    static inline const QColor kHoverFill{187, 213, 250};
    static inline const QColor kNormalFill{243, 253, 255};
    static inline const QColor kBorder{62, 132, 210};
    static inline const QColor kSelectedText{255, 255, 255};

    explicit CSettingsNavList(QWidget* parent = nullptr);

    // The new item's index.
    int AddItem(const QString& title);
    void SetItemText(int index, const QString& title);
    // The old selection goes back to normal, the new one is selected; only
    // their rectangles are repainted.
    void SetCurSel(int index);
    int GetCurSel() const { return m_curSel; }
    int GetHover() const { return m_hover; }
    int GetCount() const { return int(m_items.size()); }
    // -1 for an index outside the list.
    int GetState(int index) const;
    QRect ItemRect(int index) const;
    QString ItemText(int index) const;
    // The index of the item under `point`, -1 when none.
    int HitTest(QPoint point) const;

    // A click anywhere on the list (the dialog decides what it selects).
    void SetOnClick(std::function<void(QPoint)> onClick) { m_onClick = std::move(onClick); }

    // The font the lists draw their titles with.
    static QFont ListFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Item
    {
        QString title;
        int state = kNormal;
        QRect rect;
        int value = 0;
    };

    void LayOutItems();
    void SetState(int index, int state);

    std::vector<Item> m_items;
    int m_curSel = -1;
    int m_hover = -1;
    std::function<void(QPoint)> m_onClick;
};
