// The chat panel, the banner with its settings dialog, the menu bar and the
// status bar of the conference window, for the window demo: each scene in the
// language pack the locale selects, as the full client chooses it.
#include "ChatBannerScenes.h"

#include "ClientSettings.h"
#include "ClientUtils.h"
#include "CmdManager.h"
#include "ColourButton.h"
#include "DBEdit.h"
#include "DBFrame.h"
#include "DlgBanner.h"
#include "DlgBannerSet.h"
#include "DlgChat.h"
#include "LanguageManager.h"
#include "LoginParams.h"
#include "MainStatusBar.h"
#include "MenuBar.h"
#include "SkinLanguage.h"
#include "SkinMenu.h"
#include "UserManager.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

namespace {

void Shoot(const QString& out)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool saved = screen && screen->grabWindow(0).save(out, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
    QApplication::exit(saved ? 0 : 1);
}

// The main window's menu as the main frame builds it, command ids as the action data.
QMenuBar* BuildWindowMenu(QWidget* window)
{
    auto* bar = new QMenuBar(window);
    auto command = [](QWidget* owner, int id, const char* text) {
        auto* a = new QAction(QString::fromUtf8(text), owner);
        a->setData(id);
        return a;
    };
    bar->addAction(command(bar, 32807, "Settings"));
    QMenu* record = bar->addMenu(QStringLiteral("Recording"));
    for (auto [id, text] :
         {std::pair{33076, "Start recording"}, {33045, "Stop recording"}, {33075, "Player"}})
        record->addAction(command(record, id, text));
    record->addSeparator();
    record->addAction(command(record, 33078, "Snapshot folder"));
    record->addAction(command(record, 33081, "Recording folder"));
    record->addSeparator();
    record->addAction(command(record, 33034, "Banner settings"));
    QMenu* view = bar->addMenu(QStringLiteral("View"));
    view->addAction(command(view, 32787, "Normal view"));
    view->addAction(command(view, 32788, "Chat view"));
    view->addSeparator();
    view->addAction(command(view, 32790, "Full screen"));
    view->addSeparator();
    for (auto [id, text] : {std::pair{32773, "4"}, {32774, "6"}, {32775, "9"}, {32776, "12"}, {32777, "16"}})
        view->addAction(command(view, id, text));
    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->addAction(command(help, 33000, "About"));
    bar->addAction(command(bar, 32806, "Exit"));
    return bar;
}

// What a scene needs to live until the program ends.
struct SceneState
{
    CLanguageManager language;
    LoginParams login;
    CUserManager users;
    ClientSettings settings;
    std::unique_ptr<CCmdManager> commands;
    std::unique_ptr<CDBFrame> frame;
    std::unique_ptr<CDlgBanner> banner;
    std::unique_ptr<CDlgBannerSet> bannerSet;
    CSkinMenu menuPainter;
};

QWidget* FrameContent(SceneState& s, const QString& title, QRect geometry)
{
    s.frame = std::make_unique<CDBFrame>();
    s.frame->setWindowTitle(title);
    auto* content = new QWidget(s.frame.get());
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, QColor(232, 237, 245));
    content->setPalette(pal);
    s.frame->SetClientWidget(content);
    s.frame->setGeometry(geometry);
    return content;
}

} // namespace

int RunChatBannerScene(const QString& scene, const QString& out)
{
    static const QStringList scenes = {"chat", "banner", "banner-settings", "menubar", "status-bar"};
    if (!scenes.contains(scene))
        return -1;
    // Everything goes before the application does.
    auto* state = new SceneState;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [state] {
        SetSkinLanguage(nullptr);
        delete state;
    });
    SceneState& s = *state;
    s.language.ScanLanguageFiles(GetExeDirectory());
    if (s.language.GetCount() > 0 && !s.language.SelectByCodePage(GetSystemCodePage()))
        s.language.SelectByCodePage(1252);
    SetSkinLanguage(&s.language);

    s.login.userId = 1;
    CopyTextField(s.login.userName, "alice");
    s.users.AddUser(1, "alice", 0);
    s.users.AddUser(2, "张伟", 0);
    s.users.AddUser(3, "Bob Miller", 0);
    s.users.AddUser(4, "李娜", 0);
    s.users.AddUser(5, "recorder", 5);
    s.commands = std::make_unique<CCmdManager>(s.login);
    int shootAfter = 1200;

    if (scene == QLatin1String("chat")) {
        QWidget* content = FrameContent(s, QStringLiteral("Quillon - chat"), QRect(10, 10, 780, 500));
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* chat = new CDlgChat(*s.commands, s.users, s.login, content);
        layout->addWidget(chat);
        s.frame->show();
        QTimer::singleShot(200, [chat] {
            chat->OnChatReceived(0, 2, 0x00B04010, "大家好，今天的会议现在开始。");
            chat->OnChatReceived(0, 3, 0x000070D0, "Hello everybody, the slides are in the shared folder.");
            chat->OnChatReceived(1, 4, 0x00208020, "alice，请把议程再发一遍。");
            chat->OnChatReceived(0, 3, 0x000070D0, "<b>not bold</b> & <i>not italic</i>: shown as typed");
            chat->Addressees()->setCurrentIndex(chat->Addressees()->findText(QStringLiteral("李娜")));
            chat->ColourPicker()->SetColour(QColor(128, 0, 160));
            chat->Input()->setText(QStringLiteral("Sent, see the chat history. 已发送。"));
            chat->OnSend();
            chat->Input()->setText(QStringLiteral("Next topic: the budget"));
        });
    } else if (scene == QLatin1String("banner")) {
        QWidget* content = FrameContent(s, QStringLiteral("Quillon"), QRect(10, 10, 780, 440));
        auto* note =
            new QLabel(QStringLiteral("The banner scrolls along the bottom of the work area."), content);
        note->move(20, 20);
        s.frame->show();
        s.banner = std::make_unique<CDlgBanner>(s.frame.get());
        s.banner->Create();
        s.banner->SetTextColor(0x0007A2F3);
        s.banner->Show("欢迎参加 Quillon 视频会议 Welcome to the conference", 5);
        // Long enough for the first words to have crossed half the strip.
        shootAfter = 2500;
    } else if (scene == QLatin1String("banner-settings")) {
        FrameContent(s, QStringLiteral("Quillon"), QRect(10, 10, 780, 500));
        s.frame->show();
        s.settings.ColorBannerFont = 0x0007A2F3;
        s.bannerSet = std::make_unique<CDlgBannerSet>(8, s.settings, s.frame.get());
        s.bannerSet->adjustSize();
        s.bannerSet->move(160, 110);
        s.bannerSet->show();
        QTimer::singleShot(300, [&s] {
            s.bannerSet->TextEdit()->setText(QStringLiteral("下午两点继续 / We resume at 2 pm"));
            s.bannerSet->ColourPicker()->OpenPalette();
        });
    } else if (scene == QLatin1String("menubar") || scene == QLatin1String("status-bar")) {
        QWidget* content = FrameContent(s, QStringLiteral("Quillon - alice"), QRect(10, 10, 780, 500));
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* menuBar = new CMenuBar(content);
        menuBar->Create(BuildWindowMenu(content));
        for (QAction* a : menuBar->Menu()->actions())
            if (a->menu())
                s.menuPainter.Attach(a->menu());
        layout->addWidget(menuBar);
        auto* middle = new QFrame(content);
        middle->setFrameShape(QFrame::NoFrame);
        layout->addWidget(middle, 1);
        auto* status = new CMainStatusBar(s.users, s.login, content);
        status->SetRateSource([] { return 286u; });
        status->SetIndicators(
            {CMainStatusBar::kPaneUser, CMainStatusBar::kPaneCount, CMainStatusBar::kPaneRate});
        layout->addWidget(status);
        s.frame->show();
        if (scene == QLatin1String("menubar")) {
            // The Recording popup open, then the pointer moves onto View: the bar switches to it.
            QTimer::singleShot(300, [menuBar] { menuBar->ClickButton(1); });
            QTimer::singleShot(600, [menuBar] {
                menuBar->HotTrackAt(menuBar->mapToGlobal(menuBar->ButtonRect(2).center()));
                if (QMenu* open = menuBar->OpenMenu())
                    open->setActiveAction(open->actions().value(1));
            });
        } else {
            // The bar at its size, and magnified under it: its left half, then its right half.
            QTimer::singleShot(500, [status, middle] {
                auto* caption = new QLabel(
                    QStringLiteral("status bar, magnified twice (left half, right half):"), middle);
                caption->move(10, 20);
                caption->show();
                const int half = status->width() / 2;
                for (int i = 0; i < 2; ++i) {
                    const QPixmap grab = status->grab(QRect(i * half, 0, half, status->height()));
                    auto* zoom = new QLabel(middle);
                    zoom->setPixmap(
                        grab.scaled(grab.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
                    zoom->setGeometry(4, 40 + i * (grab.height() * 2 + 10), grab.width() * 2,
                                      grab.height() * 2);
                    zoom->show();
                }
            });
        }
    }
    QTimer::singleShot(shootAfter, [out] { Shoot(out); });
    return 0;
}
