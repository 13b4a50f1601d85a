#pragma once
#include <QBasicTimer>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

// The main window's menu as a bar of picture buttons: one per top-level
// item of the window's menu, which the bar takes over. A command button runs
// its action; a popup button opens its menu under itself, and while one is
// open, moving the pointer onto another popup button switches to that one.
class CMenuBar : public QWidget
{
public:
    static constexpr int kImageButtons = 6;
    static constexpr int kStates = 3; // normal, hot, pressed
    static constexpr int kHotTrackMs = 100;
    static constexpr const char* kMenuSection = "MainFrameMenu";

    explicit CMenuBar(QWidget* parent = nullptr);
    ~CMenuBar() override;

    // Takes the window's menu bar apart into buttons (commands carry their id
    // as the action's data) and deletes it; its menus and actions move here.
    bool Create(QMenuBar* windowMenu);

    int ButtonCount() const { return int(m_buttons.size()); }
    // Hides a button and empties its text; the buttons after it move up.
    void HideButton(int index);
    bool IsButtonHidden(int index) const;
    // Empty for a hidden button.
    QRect ButtonRect(int index) const;
    QString ButtonText(int index) const;
    bool IsPopupButton(int index) const;
    // The command id of a command button, position + 1 of a popup button.
    int ButtonCommand(int index) const;
    int ButtonAt(const QPoint& point) const;
    // What a click on the button does: run the command or open the popup.
    void ClickButton(int index);
    void OpenPopup(int index);
    // Index of the button whose popup is open, or -1.
    int OpenPopupIndex() const { return m_openIndex; }
    QMenu* OpenMenu() const { return m_openMenu; }
    // The hot-tracking rule, for the pointer at a global position.
    void HotTrackAt(const QPoint& globalPos);
    // The menu the buttons stand for: one action per button.
    QMenu* Menu() const { return m_menu; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct Button
    {
        QAction* action = nullptr;
        int command = 0;
        QString text;
        bool hidden = false;
    };
    int VisibleButtonCount() const;
    void CopyTexts();
    const QImage& Image(int index, int state) const;
    void OnPopupClosed(QMenu* menu);

    std::array<std::array<QImage, kStates>, kImageButtons> m_images;
    QImage m_backgroundImage;
    QSize m_buttonSize;
    int m_barHeight = 0;
    QMenu* m_menu = nullptr;
    std::vector<Button> m_buttons;
    int m_openIndex = -1;
    QPointer<QMenu> m_openMenu;
    int m_hotIndex = -1;
    int m_downIndex = -1;
    // A click outside an open popup closes it and reaches the bar too: the
    // press on the button whose popup it closed must not open it again.
    int m_justClosedIndex = -1;
    QBasicTimer m_hotTimer;
};
