// The frame's notification-area icon: the window hides into it when minimised.
#include "MainFrame.h"

#include "MenuBar.h"
#include "SkinFiles.h"
#include "SkinLanguage.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QMetaObject>
#include <QSystemTrayIcon>

namespace {

constexpr int kTrayPopupPosition = 1;
constexpr unsigned kTrayCommands[] = {33034, 33045, 33076, 33075};
constexpr int kMaxToolTip = 127;

class CSystemTrayIcon final : public IFrameTray
{
public:
    explicit CSystemTrayIcon(CMainFrame* frame)
        : m_icon(QIcon(ResolveSkinPath(QString::fromUtf8(CMainFrame::kTrayIconPicture))))
    {
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, frame,
                         [frame](QSystemTrayIcon::ActivationReason r) {
                             if (r == QSystemTrayIcon::DoubleClick)
                                 frame->OnTrayNotify(CMainFrame::TrayNotify::DoubleClick);
                             else if (r == QSystemTrayIcon::Context)
                                 frame->OnTrayNotify(CMainFrame::TrayNotify::ContextMenu);
                         });
    }
    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void Show(const QString& toolTip) override
    {
        m_icon.setToolTip(toolTip);
        m_icon.show();
    }
    void Hide() override { m_icon.hide(); }
    bool IsVisible() const override { return m_icon.isVisible(); }

private:
    QSystemTrayIcon m_icon;
};

// At most `count` characters of the text, never half a character.
QString CutText(const QString& text, int count)
{
    if (text.size() <= count)
        return text;
    if (count > 0 && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

} // namespace

IFrameTray& CMainFrame::Tray()
{
    if (!m_context.tray) {
        m_ownTray = std::make_unique<CSystemTrayIcon>(this);
        m_context.tray = m_ownTray.get();
    }
    return *m_context.tray;
}

void CMainFrame::changeEvent(QEvent* event)
{
    // Without a notification area a hidden window could never come back:
    // it is left minimised to the window manager then.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && Tray().IsAvailable()) {
        // After the change: showMinimized() shows the window once its state is set.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isMinimized())
                    return;
                hide();
                Tray().Show(CutText(windowTitle(), kMaxToolTip));
            },
            Qt::QueuedConnection);
    }
    CDBFrame::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        LayoutPanels();
}

unsigned CMainFrame::OnTrayNotify(TrayNotify what)
{
    if (what == TrayNotify::DoubleClick) {
        Tray().Hide();
        showNormal();
        raise();
        activateWindow();
        return 0;
    }
    const std::unique_ptr<QMenu> menu = CreateTrayMenu();
    if (!menu)
        return 0;
    activateWindow();
    // Right-aligned at the cursor, as notification-area menus open.
    QAction* chosen = menu->exec(QCursor::pos() - QPoint(menu->sizeHint().width(), 0));
    if (!chosen)
        return 0;
    const unsigned command = chosen->data().toUInt();
    for (unsigned allowed : kTrayCommands) {
        if (command == allowed) {
            OnCommand(command);
            return command;
        }
    }
    return 0;
}

std::unique_ptr<QMenu> CMainFrame::CreateTrayMenu()
{
    if (!m_menuBar || !m_menuBar->Menu())
        return nullptr;
    const QList<QAction*> top = m_menuBar->Menu()->actions();
    if (top.size() <= kTrayPopupPosition || !top[kTrayPopupPosition]->menu())
        return nullptr;
    // A copy: the bar's own items run their commands when chosen. The copy
    // follows the same command-UI rules, so "stop recording" is greyed while
    // nothing records (it would otherwise start a recording: one toggle).
    auto menu = std::make_unique<QMenu>();
    for (const QAction* item : top[kTrayPopupPosition]->menu()->actions()) {
        if (item->isSeparator()) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(item->text())->setData(item->data());
    }
    TranslateMenu(m_context.language, QString::fromUtf8(CMenuBar::kMenuSection), menu.get());
    m_menuPainter.Attach(menu.get());
    AttachCommandUi(menu.get());
    return menu;
}
