#pragma once
#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

// The framed area on the right of a settings dialog: a rounded border, a
// blue title strip with the selected page's title, and below it the pages,
// of which only the selected one is shown. Touched on the user-interface
// thread only, so its page list needs no lock.
class CSettingsPageHost : public QWidget
{
public:
    static constexpr int kMargin = 3;
    static constexpr int kTitleHeight = 23;
    static constexpr int kBorderWidth = 1;
    static constexpr int kCorner = 6;
    static constexpr int kTitleIndent = 20;

    static inline const QColor kTitleStrip{123, 156, 235};
    static inline const QColor kTitleText{255, 255, 255};
    static inline const QColor kBorder{62, 132, 210};
    static inline const QColor kBody{239, 244, 255};

    explicit CSettingsPageHost(QWidget* parent = nullptr);

    // The new page's index, -1 for no page. The page becomes a child of the
    // host, placed in the body rectangle and hidden until selected.
    int AddPage(const QString& title, QWidget* page);
    // Shows that page and hides all others.
    void SelectPage(int index);
    void SetPageTitle(QWidget* page, const QString& title);

    int GetCurSel() const { return m_curSel; }
    int GetCount() const { return int(m_pages.size()); }
    QWidget* Page(int index) const;
    QString PageTitle(int index) const;
    // Inside the border, below the title strip and the margin, above the margin.
    QRect BodyRect() const;
    // The host's size for a body of `body`.
    static QSize SizeForBody(QSize body);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Item
    {
        QString title;
        QPointer<QWidget> page;
    };

    std::vector<Item> m_pages;
    int m_curSel = -1;
};
