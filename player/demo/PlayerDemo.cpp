// Shows one of the player's skinned dialogs in one language and writes a
// screenshot of the screen: a developer tool for checking the look
// (scripts/screenshots.sh).
//   player_demo <popup|message> <936|950|1252> <out.png>
#include "CommonButton.h"
#include "DBPopupDialog.h"
#include "DBTitledDialog.h"
#include "ImageButton.h"
#include "PlayerLanguageManager.h"
#include "PlayerSkin.h"
#include "SkinLanguage.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <cstdio>

using ostrel::CImageButton;
using ostrel::kHandCursor;

namespace {

void Shoot(const QString& out)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool saved = screen && screen->grabWindow(0).save(out, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
    QApplication::exit(saved ? 0 : 1);
}

QString Pack(const ostrel::CLanguageManager& language, unsigned id)
{
    std::string text;
    language.GetString(id, text);
    return QString::fromStdString(text);
}

// A picture button of the player with its pictures, hand cursor and tooltip.
CImageButton* PictureButton(QWidget* parent, int in, int out, const QString& tip, QPoint at)
{
    auto* button = new CImageButton(parent);
    button->SetBitmaps(in, 0xFFFFFF, out, 0xFFFFFF);
    button->SetBtnCursor(kHandCursor);
    button->DrawTransparent();
    button->SizeToContent();
    button->SetPressedStyle(1);
    button->SetTooltipText(tip);
    button->move(at);
    return button;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: player_demo <popup|message> <936|950|1252> <out.png>\n");
        return 2;
    }
    const QString scene = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    ostrel::CLanguageManager language;
    language.LoadXmlPack(QCoreApplication::applicationDirPath().toStdString());
    language.SetCodePage(QString::fromLocal8Bit(argv[2]).toUInt());
    SetSkinLanguage(&language);

    if (scene == QLatin1String("popup")) {
        // The main dialog's base: caption, borders, close and minimise, with
        // its picture buttons in each state and a folder-list label.
        auto* dialog = new CDBPopupDialog(QStringLiteral("CPlayDlg"), kStyleSysMenu | kStyleMinimizeBox,
                                          nullptr, ostrel::PlayerPopupMetrics());
        dialog->setGeometry(60, 40, 640, 400);
        const QRect client = dialog->ClientRect();
        auto* label = new QLabel(dialog);
        SetControlId(label, 1022);
        label->setGeometry(client.left() + 16, client.top() + 12, 300, 24);
        // The open button (1002) takes its caption from the pack; the strip
        // is as wide as one picture, so a caption is cut with "...".
        auto* open = new ostrel::CCommonButton(223, dialog);
        SetControlId(open, 1002);
        open->move(client.left() + 16, client.top() + 48);
        auto* openCaption = new QLabel(dialog);
        openCaption->setGeometry(client.left() + 56, client.top() + 52, 300, 24);
        QTimer::singleShot(100, openCaption, [open, openCaption] {
            openCaption->setText(
                QStringLiteral("<- \"%1\" shown as \"%2\"").arg(open->text(), open->DisplayText()));
        });
        const char* states[] = {"normal", "hover", "pressed", "disabled"};
        for (int i = 0; i < 4; ++i) {
            auto* b = new ostrel::CCommonButton(223, dialog);
            b->setToolTip(Pack(language, 3014));
            b->move(client.left() + 16 + i * 60, client.top() + 110);
            auto* caption = new QLabel(QString::fromLatin1(states[i]), dialog);
            caption->setGeometry(client.left() + 16 + i * 60, client.top() + 146, 58, 18);
            if (i == 1)
                QTimer::singleShot(200, b, [b] { // shown as under the mouse
                    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)));
                    QCoreApplication::sendEvent(b, &enter);
                });
            if (i == 2)
                b->setDown(true);
            if (i == 3)
                b->setEnabled(false);
        }
        // The tooltip texts of the main dialog's buttons, from the pack.
        QStringList tips;
        for (unsigned id = 3013; id <= 3021; ++id)
            tips << Pack(language, id);
        auto* tipLine = new QLabel(tips.join(QStringLiteral(" | ")), dialog);
        tipLine->setGeometry(client.left() + 16, client.top() + 220, client.width() - 32, 24);
        PictureButton(dialog, 191, 191, Pack(language, 3020), QPoint(client.left() + 16, client.top() + 180));
        PictureButton(dialog, 192, 192, Pack(language, 3021), QPoint(client.left() + 46, client.top() + 180));
        auto* grey = PictureButton(dialog, 191, CImageButton::kGreyCopy, QString(),
                                   QPoint(client.left() + 76, client.top() + 180));
        grey->setEnabled(false);
        dialog->show();
    } else if (scene == QLatin1String("message")) {
        // The message box's base: title band, tiled borders, the question
        // and its OK and Cancel picture buttons.
        auto* box = new ostrel::CDBTitledDialog(QStringLiteral("CMessageBox"));
        box->setGeometry(160, 120, 460, 130);
        auto* text = new QLabel(Pack(language, 3008), box);
        SetControlId(text, 1014);
        text->setGeometry(20, 40, 420, 24);
        auto* ok = PictureButton(box, 501, 502, QString(), QPoint(150, 84));
        SetControlId(ok, 1);
        ok->setText(QStringLiteral("OK"));
        auto* cancel = PictureButton(box, 501, 502, QString(), QPoint(240, 84));
        SetControlId(cancel, 2);
        cancel->setText(QStringLiteral("Cancel"));
        box->show();
        // The OK button as under the mouse.
        QTimer::singleShot(200, ok, [ok] {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), ok->mapToGlobal(QPointF(5, 5)));
            QCoreApplication::sendEvent(ok, &enter);
        });
    } else {
        std::fprintf(stderr, "unknown scene %s\n", argv[1]);
        return 2;
    }
    QTimer::singleShot(1200, [out] { Shoot(out); });
    return app.exec();
}
