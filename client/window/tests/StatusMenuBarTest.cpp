#include "DBStatusBar.h"
#include "LoginParams.h"
#include "MainStatusBar.h"
#include "MenuBar.h"
#include "ProfileFile.h"
#include "UserManager.h"
#include "WindowTestApp.h"

#include <QDir>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// ---- Status bar -----------------------------------------------------------

TEST(StatusBar, TextSplitsAfterItsFirstColon)
{
    const struct
    {
        const char* text;
        const char* label;
        const char* value;
    } cases[] = {
        {"      User: alice", "      User:", " alice"},
        {"Rate: 12:30", "Rate:", " 12:30"},
        {"no colon here", "no colon here", ""},
        {"用户: 张伟", "用户:", " 张伟"},
        {"全角：冒号", "全角：冒号", ""}, // only the ASCII colon splits
        {":", ":", ""},
    };
    for (const auto& c : cases) {
        const auto [label, value] = CDBStatusBar::SplitLabel(QString::fromUtf8(c.text));
        EXPECT_EQ(label, QString::fromUtf8(c.label)) << c.text;
        EXPECT_EQ(value, QString::fromUtf8(c.value)) << c.text;
    }
}

TEST(StatusBar, TextWithoutAColonIsAllInTheLabelColour)
{
    WindowTestApp();
    CDBStatusBar bar;
    bar.resize(400, 24);
    bar.SetIndicators({1, 2});
    bar.SetPaneText(0, QStringLiteral("MMMMMMMM"));
    bar.SetPaneText(1, QStringLiteral("MM:MMMMMM"));
    QImage picture(bar.size(), QImage::Format_RGB32);
    bar.render(&picture);
    // Text is smoothed: count the pixels near each colour rather than equal to it.
    auto count = [&](QRect area, bool valueColour) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                n += valueColour ? (c.blue() > 150 && c.red() < 110 && c.blue() - c.red() > 60)
                                 : (c.red() < 70 && c.green() < 70 && c.blue() < 70);
            }
        return n;
    };
    const QRect first = bar.PaneRect(0).intersected(picture.rect());
    EXPECT_GT(count(first, false), 20);
    EXPECT_EQ(count(first, true), 0);
    const QRect second = bar.PaneRect(1).intersected(picture.rect());
    EXPECT_GT(count(second, true), 20);
    EXPECT_GT(count(second, false), 5); // "MM:"
}

TEST(StatusBar, APaneWidthFollowsItsTextWhenTheLengthChanges)
{
    WindowTestApp();
    CDBStatusBar bar;
    bar.SetIndicators({1});
    const QFontMetrics metrics(bar.font());
    bar.SetPaneText(0, QStringLiteral("short"));
    EXPECT_EQ(bar.PaneWidth(0), metrics.horizontalAdvance(QStringLiteral("short")));
    bar.SetPaneText(0, QStringLiteral("a much longer text"));
    EXPECT_EQ(bar.PaneWidth(0), metrics.horizontalAdvance(QStringLiteral("a much longer text")));
    // Same length: the width stays.
    const int width = bar.PaneWidth(0);
    bar.SetPaneText(0, QStringLiteral("iiiiiiiiiiiiiiiiii"));
    EXPECT_EQ(bar.PaneWidth(0), width);
}

struct MainStatus : ::testing::Test
{
    QApplication& app = WindowTestApp();
    PackSelection pack{1252};
    CUserManager users;
    LoginParams login;
    uint32_t rate = 42;
    CMainStatusBar bar{users, login};

    MainStatus()
    {
        CopyTextField(login.userName, "alice");
        users.AddUser(1, "alice", 0);
        users.AddUser(2, "bob", 0);
        users.AddUser(3, "recorder", 5);
        bar.SetRateSource([this] { return rate; });
        bar.SetIndicators({CMainStatusBar::kPaneUser, CMainStatusBar::kPaneCount, CMainStatusBar::kPaneRate});
    }
    QString Pane(unsigned id) const { return bar.GetPaneText(bar.CommandToIndex(id)); }
};

TEST_F(MainStatus, PanesAreFilledFromThePackFormats)
{
    EXPECT_EQ(Pane(CMainStatusBar::kPaneUser), QStringLiteral("      User: alice"));
    EXPECT_EQ(Pane(CMainStatusBar::kPaneCount), QStringLiteral("      Participants: 2"));
    EXPECT_EQ(Pane(CMainStatusBar::kPaneRate), QStringLiteral("      Video received: 42 KB/s"));
    bar.SetUserCount(3);
    EXPECT_EQ(Pane(CMainStatusBar::kPaneCount), QStringLiteral("      Participants: 3"));
}

TEST_F(MainStatus, LanguageAndRateEventsRefreshFromTheStoredValues)
{
    bar.SetUserCount(3);
    rate = 1234;
    pack.Language().SelectByCodePage(950);
    QEvent language(kLanguageChangedEvent);
    QApplication::sendEvent(&bar, &language);
    EXPECT_EQ(Pane(CMainStatusBar::kPaneUser), QStringLiteral("      使用者: alice"));
    EXPECT_EQ(Pane(CMainStatusBar::kPaneCount), QStringLiteral("      與會人數: 3"));
    EXPECT_EQ(Pane(CMainStatusBar::kPaneRate), QStringLiteral("      視訊接收: 1234 KB/s"));
    rate = 7;
    QEvent measured(kVideoRateEvent);
    QApplication::sendEvent(&bar, &measured);
    EXPECT_EQ(Pane(CMainStatusBar::kPaneRate), QStringLiteral("      視訊接收: 7 KB/s"));
    EXPECT_EQ(Pane(CMainStatusBar::kPaneCount), QStringLiteral("      與會人數: 3"));
}

TEST_F(MainStatus, FormatsAreFilledByTheCheckedFormatterNeverByPrintf)
{
    pack.Language().SetItemString("String", CMainStatusBar::kPaneUser, "User: %s %s %n %x");
    CopyTextField(login.userName, "%s%n");
    bar.SetIndicators({CMainStatusBar::kPaneUser, CMainStatusBar::kPaneCount, CMainStatusBar::kPaneRate});
    EXPECT_EQ(Pane(CMainStatusBar::kPaneUser), QStringLiteral("      User: %s%n  %n %x"));
}

// Every pack's four status texts carry the ASCII colon the label/value split looks for.
TEST(StatusTexts, EveryPackHasTheAsciiColon)
{
    const QDir folder(QStringLiteral(QUILLON_ASSETS_FOLDER "/language"));
    const QStringList packs = folder.entryList({QStringLiteral("*.ini")}, QDir::Files);
    ASSERT_GE(packs.size(), 3);
    for (const QString& name : packs) {
        ProfileFile pack(folder.filePath(name).toStdString());
        for (const char* id : {"61621", "61622", "61624", "61665"}) {
            const std::string text = pack.GetString("String", id, "");
            EXPECT_NE(text.find(':'), std::string::npos) << name.toStdString() << " " << id << ": " << text;
        }
    }
}

// ---- Menu bar -------------------------------------------------------------

struct MenuBarTest : ::testing::Test
{
    QApplication& app = WindowTestApp();
    PackSelection pack{1252};
    QWidget frame;
    QMenuBar* windowMenu = new QMenuBar(&frame);
    CMenuBar* bar = new CMenuBar(&frame);
    std::vector<int> ran;

    QAction* Command(QWidget* owner, int id, const char* text)
    {
        auto* a = new QAction(QString::fromUtf8(text), owner);
        a->setData(id);
        QObject::connect(a, &QAction::triggered, [this, id] { ran.push_back(id); });
        return a;
    }
    MenuBarTest()
    {
        // The main window's menu: settings, recording, view, help, exit.
        windowMenu->addAction(Command(windowMenu, 32807, "settings"));
        QMenu* record = windowMenu->addMenu(QStringLiteral("record"));
        record->addAction(Command(record, 33076, "start"));
        record->addAction(Command(record, 33045, "stop"));
        record->addSeparator();
        record->addAction(Command(record, 33034, "banner"));
        QMenu* view = windowMenu->addMenu(QStringLiteral("view"));
        view->addAction(Command(view, 32787, "normal"));
        view->addAction(Command(view, 32788, "chat"));
        QMenu* help = windowMenu->addMenu(QStringLiteral("help"));
        help->addAction(Command(help, 33000, "about"));
        windowMenu->addAction(Command(windowMenu, 32806, "exit"));
        EXPECT_TRUE(bar->Create(windowMenu));
        bar->setGeometry(0, 0, 600, bar->sizeHint().height());
        frame.resize(600, 400);
        frame.show();
    }
    ~MenuBarTest() override
    {
        if (bar->OpenMenu())
            bar->OpenMenu()->hide();
    }
    QPoint Global(int button) const { return bar->mapToGlobal(bar->ButtonRect(button).center()); }
};

TEST_F(MenuBarTest, ButtonsAndTextsComeFromTheMenuAndTheWindowMenuIsGone)
{
    EXPECT_EQ(frame.findChild<QMenuBar*>(), nullptr);
    ASSERT_EQ(bar->ButtonCount(), 5);
    const int commands[] = {32807, 2, 3, 4, 32806};
    const bool popups[] = {false, true, true, true, false};
    const char* texts[] = {"Settings", "Recording", "View", "Help", "Exit"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bar->ButtonCommand(i), commands[i]) << i;
        EXPECT_EQ(bar->IsPopupButton(i), popups[i]) << i;
        EXPECT_EQ(bar->ButtonText(i), QString::fromUtf8(texts[i])) << i;
        EXPECT_EQ(bar->ButtonRect(i).width(), 112) << i;
    }
    EXPECT_EQ(bar->sizeHint().height(), 26);
    // A command button runs its action; the popup's commands are still reachable.
    bar->ClickButton(4);
    bar->Menu()->actions()[1]->menu()->actions()[3]->trigger();
    EXPECT_EQ(ran, std::vector<int>({32806, 33034}));
}

TEST_F(MenuBarTest, APopupOpensUnderItsButton)
{
    bar->ClickButton(1);
    ASSERT_EQ(bar->OpenPopupIndex(), 1);
    QMenu* open = bar->OpenMenu();
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->actions()[0]->text(), QStringLiteral("Start recording"));
    EXPECT_EQ(open->geometry().topLeft(), bar->mapToGlobal(bar->ButtonRect(1).bottomLeft() + QPoint(0, 1)));
    open->hide();
    EXPECT_EQ(bar->OpenPopupIndex(), -1);
}

TEST_F(MenuBarTest, HotTrackingSwitchesToANeighbouringPopupButNotToACommand)
{
    bar->ClickButton(1);
    QMenu* first = bar->OpenMenu();
    bar->HotTrackAt(Global(2));
    EXPECT_EQ(bar->OpenPopupIndex(), 2);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(bar->OpenMenu()->isVisible());
    EXPECT_EQ(bar->OpenMenu()->actions()[0]->text(), QStringLiteral("Normal view"));
    // Over a command button, outside the bar, or over the open one: nothing changes.
    bar->HotTrackAt(Global(4));
    bar->HotTrackAt(Global(0));
    bar->HotTrackAt(bar->mapToGlobal(QPoint(10, 200)));
    bar->HotTrackAt(Global(2));
    EXPECT_EQ(bar->OpenPopupIndex(), 2);
    EXPECT_TRUE(bar->OpenMenu()->isVisible());
    EXPECT_TRUE(ran.empty());
}

TEST_F(MenuBarTest, AButtonLitUnderThePointerGoesDarkWhenTheBarIsHiddenAndShown)
{
    const QRect view = bar->ButtonRect(2);
    const QImage dark = bar->grab(view).toImage();
    QMouseEvent move(QEvent::MouseMove, QPointF(view.center()), QPointF(Global(2)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    ASSERT_NE(bar->grab(view).toImage(), dark) << "lit under the pointer";
    // Full screen hides the bar under the pointer; no leave comes.
    bar->hide();
    bar->show();
    EXPECT_EQ(bar->grab(view).toImage(), dark);
}

TEST_F(MenuBarTest, ALanguageChangeUpdatesButtonsAndPopups)
{
    pack.Language().SelectByCodePage(936);
    QEvent changed(kLanguageChangedEvent);
    QApplication::sendEvent(bar, &changed);
    EXPECT_EQ(bar->ButtonText(0), QStringLiteral("设置"));
    EXPECT_EQ(bar->ButtonText(2), QStringLiteral("视图"));
    EXPECT_EQ(bar->Menu()->actions()[2]->menu()->actions()[1]->text(), QStringLiteral("聊天视图"));
    EXPECT_EQ(bar->Menu()->actions()[1]->menu()->actions()[3]->text(), QStringLiteral("字幕设置"));
}

TEST(MenuBarLanguage, WithTranslationOffTheChinesePackRecordsTheMenuTexts)
{
    WindowTestApp();
    PackSelection pack{936};
    SetTranslateSwitch(false);
    QWidget frame;
    auto* windowMenu = new QMenuBar(&frame);
    auto* settings = windowMenu->addAction(QStringLiteral("设置项"));
    settings->setData(32807);
    QMenu* view = windowMenu->addMenu(QStringLiteral("视图项"));
    view->addAction(QStringLiteral("普通"))->setData(32787);
    CMenuBar bar(&frame);
    bar.Create(windowMenu);
    SetTranslateSwitch(true);
    std::string text;
    pack.Language().GetItemString("MainFrameMenu", 32807, text);
    EXPECT_EQ(text, "设置项");
    pack.Language().GetKeyString("MainFrameMenu", "32787p", text);
    EXPECT_EQ(text, "视图项");
    EXPECT_EQ(bar.ButtonText(0), QStringLiteral("设置项"));
}

} // namespace
