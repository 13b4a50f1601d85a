#include "MainFrame.h"

#include "LanguageManager.h"
#include "SkinLanguage.h"
#include "WatcherDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {
// The panel's notification-area icon, drawn into the program folder's skin at build time.
class CSystemTrayIcon final : public ITrayIcon
{
public:
    CSystemTrayIcon(const QString& iconPath, CMainFrame* frame)
    {
        QIcon icon(iconPath);
        if (icon.isNull() || !QFile::exists(iconPath))
            icon = frame->style()->standardIcon(QStyle::SP_ComputerIcon);
        m_icon.setIcon(icon);
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, frame,
                         [frame](QSystemTrayIcon::ActivationReason r) {
                             if (r == QSystemTrayIcon::DoubleClick)
                                 frame->OnTrayNotify(CMainFrame::TrayNotify::DoubleClick);
                             else if (r == QSystemTrayIcon::Context)
                                 frame->OnTrayNotify(CMainFrame::TrayNotify::ContextMenu);
                         });
    }
    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void Show() override { m_icon.show(); }
    void Hide() override { m_icon.hide(); }
    bool IsVisible() const override { return m_icon.isVisible(); }
    void SetToolTip(const QString& tip) override { m_icon.setToolTip(tip); }

private:
    QSystemTrayIcon m_icon;
};
} // namespace

CMainFrame::CMainFrame(std::string programFolder, const CLanguageManager* language,
                       std::unique_ptr<ITrayIcon> tray, const Clock& clock, std::string serverName)
    : m_language(language), m_watcher(programFolder, clock, std::move(serverName)), m_tray(std::move(tray))
{
    setFixedSize(400, 430);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowTitle(QStringLiteral("Server Watchdog"));
    std::string title;
    if (m_language && m_language->GetKeyString("CWatcherFrame", "Title", title) > 0)
        setWindowTitle(QString::fromStdString(title));
    if (!m_tray)
        m_tray = std::make_unique<CSystemTrayIcon>(
            QString::fromStdString(programFolder + "Skins/Drevast/Tray.bmp"), this);
    m_tray->SetToolTip(windowTitle().left(127));

    m_dialog = new CWatcherDlg(programFolder, m_language, this);
    m_dialog->setGeometry(0, 0, 400, 430);
    m_dialog->restartServer = [this] { OnRebootServer(); };

    m_watcher.LoadProcessList();
    m_timer.setInterval(kWatchIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnWatchTimer(); });
    m_timer.start();
}

CMainFrame::~CMainFrame()
{
    Shutdown();
}

void CMainFrame::OnWatchTimer()
{
    m_tray->SetToolTip(windowTitle().left(127));
    m_watcher.WatchPass();
}

void CMainFrame::OnRebootServer()
{
    m_watcher.OnRebootServer();
}

void CMainFrame::OnTrayNotify(TrayNotify what)
{
    if (what == TrayNotify::DoubleClick) {
        m_tray->Hide();
        showNormal();
        raise();
        activateWindow();
        return;
    }
    std::unique_ptr<QMenu> menu = CreateTrayMenu();
    activateWindow();
    if (QAction* chosen = menu->exec(QCursor::pos()))
        OnCommand(chosen->data().toUInt());
}

std::unique_ptr<QMenu> CMainFrame::CreateTrayMenu()
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Server"));
    menu->addAction(QStringLiteral("Reboot Server"))->setData(kRebootServer);
    menu->addAction(QStringLiteral("Exit Server"))->setData(kExitServer);
    if (m_language)
        TranslateMenu(*m_language, QStringLiteral("MainFrameMenu"), menu.get());
    return menu;
}

void CMainFrame::OnCommand(unsigned id)
{
    if (id == kRebootServer)
        OnRebootServer();
    else if (id == kExitServer)
        close();
}

void CMainFrame::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange ||
        !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return;
    // Without a notification area a hidden window could not be brought back.
    if (!m_tray->IsAvailable())
        return;
    m_tray->Show();
    QTimer::singleShot(0, this, [this] { hide(); });
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    Shutdown();
    event->accept();
    QApplication::quit();
}

void CMainFrame::keyPressEvent(QKeyEvent* event)
{
    // Escape would otherwise reach the settings and close nothing useful.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CMainFrame::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_timer.stop();
    m_tray->Hide();
    m_watcher.KillWatchedProcesses();
}
