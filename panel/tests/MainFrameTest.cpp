#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <csignal>

#include "DBEdit.h"
#include "MainFrame.h"
#include "PanelTestFolder.h"
#include "WatcherDlg.h"

namespace {
class FakeTray final : public ITrayIcon
{
public:
    explicit FakeTray(bool available) : m_available(available) {}
    bool IsAvailable() const override { return m_available; }
    void Show() override { m_visible = true; }
    void Hide() override { m_visible = false; }
    bool IsVisible() const override { return m_visible; }
    void SetToolTip(const QString& tip) override { tooltip = tip; }
    QString tooltip;

private:
    bool m_available;
    bool m_visible = false;
};

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool Alive(pid_t pid)
{
    return !ProcessBaseName(pid).empty();
}
} // namespace

TEST(MainFrameTest, FixedWindowWithTheSettingsAndTheFiveSecondWatch)
{
    PanelTestFolder folder;
    folder.WriteConfig("[ProcessServer]\ncount=0\n");
    CMainFrame frame(folder.Folder(), &folder.language, std::make_unique<FakeTray>(true));
    EXPECT_EQ(frame.size(), QSize(400, 430));
    EXPECT_EQ(frame.minimumSize(), frame.maximumSize());
    EXPECT_EQ(frame.windowTitle(), "Server Watchdog");
    EXPECT_EQ(static_cast<FakeTray&>(frame.Tray()).tooltip, "Server Watchdog");
    EXPECT_TRUE(frame.WatchTimer().isActive());
    EXPECT_EQ(frame.WatchTimer().interval(), 5000);
    ASSERT_NE(frame.Dialog(), nullptr);
    EXPECT_EQ(frame.Dialog()->parentWidget(), &frame);
}

TEST(MainFrameTest, MinimiseHidesIntoTheTrayAndDoubleClickBringsItBack)
{
    PanelTestFolder folder;
    folder.WriteConfig("[ProcessServer]\ncount=0\n");
    for (Qt::WindowState state : {Qt::WindowMinimized, Qt::WindowMaximized}) {
        CMainFrame frame(folder.Folder(), &folder.language, std::make_unique<FakeTray>(true));
        frame.show();
        Settle();
        frame.setWindowState(state);
        Settle();
        EXPECT_FALSE(frame.isVisible()) << state;
        EXPECT_TRUE(frame.Tray().IsVisible()) << state;

        frame.OnTrayNotify(CMainFrame::TrayNotify::DoubleClick);
        Settle();
        EXPECT_TRUE(frame.isVisible()) << state;
        EXPECT_FALSE(frame.Tray().IsVisible()) << state;
        EXPECT_EQ(frame.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), 0) << state;
    }
    // Without a notification area the window could not come back: it stays.
    CMainFrame frame(folder.Folder(), &folder.language, std::make_unique<FakeTray>(false));
    frame.show();
    Settle();
    frame.setWindowState(Qt::WindowMinimized);
    Settle();
    EXPECT_TRUE(frame.isVisible());
    EXPECT_FALSE(frame.Tray().IsVisible());
}

TEST(MainFrameTest, TrayMenuRebootsAndExitsTheServer)
{
    PanelTestFolder folder;
    const pid_t server = folder.probes.Start("qlnpsrv");
    ASSERT_TRUE(WaitExec(server, "qlnpsrv"));
    folder.WriteConfig("[ProcessServer]\ncount=1\nitem0=qlnpsrv\n");
    CMainFrame frame(folder.Folder(), &folder.language, std::make_unique<FakeTray>(true), Clock::System(),
                     "qlnpsrv");
    const std::unique_ptr<QMenu> menu = frame.CreateTrayMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Reboot Server");
    EXPECT_EQ(menu->actions()[0]->data().toUInt(), CMainFrame::kRebootServer);
    EXPECT_EQ(menu->actions()[1]->text(), "Exit Server");
    EXPECT_EQ(menu->actions()[1]->data().toUInt(), CMainFrame::kExitServer);

    // Reboot: the server ends, and the next pass starts it again from the program folder.
    frame.OnWatchTimer();
    ASSERT_TRUE(frame.Watcher().Entries()[0].running);
    frame.OnCommand(CMainFrame::kRebootServer);
    ASSERT_TRUE(WaitUntil([&] { return !Alive(server); }));
    folder.probes.Stop(server);
    frame.OnWatchTimer();
    ASSERT_EQ(frame.Watcher().Children().size(), 1u);
    const pid_t restarted = frame.Watcher().Children()[0];
    ASSERT_TRUE(WaitExec(restarted, "qlnpsrv"));
    frame.OnWatchTimer();
    ASSERT_TRUE(frame.Watcher().Entries()[0].running);

    // OK to the question after Set restarts the server the same way.
    frame.Dialog()->askRestart = [](const QString&) { return true; };
    frame.Dialog()->PasswordEdit()->setText("pw");
    frame.Dialog()->OnSet();
    ASSERT_TRUE(WaitUntil([&] { return IsZombie(restarted); }));
    frame.OnWatchTimer();
    ASSERT_EQ(frame.Watcher().Children().size(), 1u);
    const pid_t again = frame.Watcher().Children()[0];
    EXPECT_NE(again, restarted);
    ASSERT_TRUE(WaitExec(again, "qlnpsrv"));
    frame.OnWatchTimer();
    ASSERT_TRUE(frame.Watcher().Entries()[0].running);

    // Exit: the panel closes and ends what it watches.
    frame.show();
    Settle();
    frame.OnCommand(CMainFrame::kExitServer);
    Settle();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_FALSE(frame.WatchTimer().isActive());
    EXPECT_FALSE(Alive(again));
    EXPECT_TRUE(frame.Watcher().Children().empty());
}

TEST(MainFrameTest, TitleAndMenuFollowTheLanguagePack)
{
    PanelTestFolder folder;
    folder.WriteConfig("[ProcessServer]\ncount=0\n");
    ASSERT_NE(folder.language.SelectByCodePage(936), 0);
    CMainFrame frame(folder.Folder(), &folder.language, std::make_unique<FakeTray>(true));
    std::string title, reboot;
    folder.language.GetKeyString("CWatcherFrame", "Title", title);
    folder.language.GetKeyString("MainFrameMenu", "32780", reboot);
    EXPECT_EQ(frame.windowTitle().toStdString(), title);
    EXPECT_EQ(frame.CreateTrayMenu()->actions()[0]->text().toStdString(), reboot);
    EXPECT_NE(title, "Server Watchdog");
}
