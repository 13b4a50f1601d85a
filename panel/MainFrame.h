#pragma once
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "ProcessWatcher.h"

class CWatcherDlg;
class CLanguageManager;
class QMenu;

// The notification-area icon as the frame uses it; the panel's is a
// QSystemTrayIcon, tests give a fake.
class ITrayIcon
{
public:
    virtual ~ITrayIcon() = default;
    virtual bool IsAvailable() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetToolTip(const QString& tip) = 0;
};

// The panel's window: a fixed 400 x 430 frame around the server settings,
// which watches the programs of its list every 5 seconds, hides into the
// notification area when minimised or maximised, and ends the watched
// programs when it closes.
class CMainFrame : public QWidget
{
public:
    static constexpr int kWatchIntervalMs = 5000;
    // Commands of the notification menu, as the language packs know them.
    static constexpr unsigned kRebootServer = 32780;
    static constexpr unsigned kExitServer = 32778;

    enum class TrayNotify
    {
        DoubleClick,
        ContextMenu,
    };

    // `tray` null: the panel's own icon. `serverName`: what "Reboot Server" ends.
    CMainFrame(std::string programFolder, const CLanguageManager* language,
               std::unique_ptr<ITrayIcon> tray = {}, const Clock& clock = Clock::System(),
               std::string serverName = "velkron");
    ~CMainFrame() override;

    // One watch pass (what the 5000 ms timer runs).
    void OnWatchTimer();
    void OnRebootServer();
    void OnTrayNotify(TrayNotify what);
    // Runs a command of the notification menu.
    void OnCommand(unsigned id);
    // The notification menu, translated.
    std::unique_ptr<QMenu> CreateTrayMenu();

    CProcessWatcher& Watcher() { return m_watcher; }
    CWatcherDlg* Dialog() const { return m_dialog; }
    ITrayIcon& Tray() { return *m_tray; }
    const QTimer& WatchTimer() const { return m_timer; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Shutdown();

    const CLanguageManager* m_language;
    CProcessWatcher m_watcher;
    CWatcherDlg* m_dialog = nullptr;
    std::unique_ptr<ITrayIcon> m_tray;
    QTimer m_timer;
    bool m_shutDown = false;
};
