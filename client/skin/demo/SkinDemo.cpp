// Shows the skinned windows one scene at a time and writes a screenshot of
// the screen: a developer tool for checking the look (scripts/screenshots.sh).
//   skin_demo <frame|popup|messagebox|menu> <out.png>
#include "BmpButton.h"
#include "DBEdit.h"
#include "DBFrame.h"
#include "DBPopupDialog.h"
#include "DBStatic.h"
#include "MessageBox.h"
#include "SessionBus.h"
#include "SkinMenu.h"

#include <QActionGroup>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

QWidget* LoginPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    auto* grid = new QGridLayout(panel);
    auto* group = new CDBStatic(QStringLiteral("服务器 Server"), panel);
    auto* inner = new QGridLayout(group);
    inner->setContentsMargins(16, 28, 16, 12);
    inner->addWidget(new QLabel(QStringLiteral("地址 Address"), group), 0, 0);
    auto* address = new CDBEdit(group);
    address->setText(QStringLiteral("127.0.0.1"));
    inner->addWidget(address, 0, 1);
    inner->addWidget(new QLabel(QStringLiteral("用户 User"), group), 1, 0);
    auto* user = new CDBEdit(group);
    user->setText(QStringLiteral("alice"));
    inner->addWidget(user, 1, 1);
    inner->addWidget(new QLabel(QStringLiteral("房间 Room"), group), 2, 0);
    auto* room = new CDBEdit(group);
    room->setText(QStringLiteral("Weekly review"));
    room->setReadOnly(true);
    inner->addWidget(room, 2, 1);
    grid->addWidget(group, 0, 0, 1, 3);
    auto* ok = new CCommonButton(panel);
    ok->setText(QStringLiteral("登录 Log in"));
    ok->setFixedSize(110, 24);
    auto* cancel = new CCommonButton(panel);
    cancel->setText(QStringLiteral("取消 Cancel"));
    cancel->setFixedSize(110, 24);
    auto* off = new CCommonButton(panel);
    off->setText(QStringLiteral("Disabled"));
    off->setFixedSize(110, 24);
    off->setEnabled(false);
    grid->addWidget(ok, 1, 0);
    grid->addWidget(cancel, 1, 1);
    grid->addWidget(off, 1, 2);
    return panel;
}

void Shoot(const QString& out)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool saved = screen && screen->grabWindow(0).save(out, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
    QApplication::exit(saved ? 0 : 1);
}

} // namespace

int main(int argc, char** argv)
{
    SessionBus::KeepAbsent();
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: skin_demo <frame|popup|messagebox|menu> <out.png>\n");
        return 2;
    }
    const QString scene = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);

    CDBFrame frame;
    frame.setWindowTitle(QStringLiteral("Quillon"));
    auto* content = new QWidget(&frame);
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, QColor(232, 237, 245));
    content->setPalette(pal);
    auto* layout = new QGridLayout(content);
    layout->addWidget(LoginPanel(content), 0, 0, Qt::AlignTop | Qt::AlignLeft);
    frame.SetClientWidget(content);
    frame.setGeometry(40, 30, 720, 460);
    frame.show();

    CSkinMenu painter;
    QMenu menu;
    if (scene == QLatin1String("popup")) {
        auto* dialog = new CDBPopupDialog(QStringLiteral("CDemo"),
                                          kStyleSysMenu | kStyleMinimizeBox | kStyleMaximizeBox, &frame);
        dialog->setWindowTitle(QStringLiteral("登录 Log in"));
        auto* grid = new QGridLayout(dialog);
        grid->addWidget(LoginPanel(dialog), 0, 0);
        dialog->setGeometry(200, 120, 420, 260);
        dialog->show();
    } else if (scene == QLatin1String("messagebox")) {
        auto* box = new CMessageBox(
            QStringLiteral(
                "会议已由主持人结束。The chair has ended the conference; do you want to join again?"),
            0x21, CMessageBox::kNoTimeout, &frame);
        box->setWindowTitle(QStringLiteral("Quillon"));
        box->show();
    } else if (scene == QLatin1String("menu")) {
        menu.addAction(QStringLiteral("视频设置 Video settings\tCtrl+V"));
        QAction* checked = menu.addAction(QStringLiteral("全屏 Full screen\tF11"));
        checked->setCheckable(true);
        checked->setChecked(true);
        menu.addSeparator();
        auto* group = new QActionGroup(&menu);
        for (const char* text : {"单画面 One picture", "四画面 Four pictures"}) {
            QAction* a = menu.addAction(QString::fromUtf8(text));
            a->setCheckable(true);
            group->addAction(a);
        }
        group->actions().constFirst()->setChecked(true);
        QAction* off = menu.addAction(QStringLiteral("录制 Record (disabled)"));
        off->setEnabled(false);
        menu.addSeparator();
        menu.addAction(QStringLiteral("退出 Exit"));
        painter.Attach(&menu);
        QTimer::singleShot(300, [&] {
            menu.popup(frame.mapToGlobal(QPoint(60, 60)));
            menu.setActiveAction(menu.actions().constFirst());
        });
    } else if (scene != QLatin1String("frame")) {
        std::fprintf(stderr, "unknown scene %s\n", argv[1]);
        return 2;
    }
    QTimer::singleShot(1200, [out] { Shoot(out); });
    return app.exec();
}
