// Shows one of the player's skinned dialogs in one language and writes a
// screenshot of the screen: a developer tool for checking the look
// (scripts/screenshots.sh).
//   player_demo <popup|message|question|notice|browser|list-menu|main> <936|950|1252> <out.png>
#include "CommonButton.h"
#include "DBPopupDialog.h"
#include "DBSliderCtrl.h"
#include "DBTitledDialog.h"
#include "ImageButton.h"
#include "PlayDlg.h"
#include "PlayerEngine.h"
#include "PlayerLanguageManager.h"
#include "PlayerMessageBox.h"
#include "PlayerSkin.h"
#include "RecordBrowser.h"
#include "RecordListCtrl.h"
#include "SessionBus.h"
#include "SkinLanguage.h"
#include "VcrFormat.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <vector>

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

// A record folder of two days with meetings and recordings of known length.
void FillRecordFolder(const QString& root)
{
    const struct
    {
        const char* meeting;
        const char* file;
        uint32_t ms;
        int kb;
    } recordings[] = {
        {"2026-12-14/项目评审", "项目评审-093000.vcr", 3723000, 1500},
        {"2026-12-14/项目评审", "Notes.VCR.txt", 0, 3},
        {"2026-12-14/项目评审", "wrap-up-101500.vcr", 65000, 240},
        {"2026-12-14/weekly", "weekly-140000.vcr", 1800000, 800},
        {"2026-12-15/design", "design-090000.vcr", 600000, 300},
    };
    for (const auto& r : recordings) {
        const QString folder = root + QString::fromUtf8(r.meeting) + QLatin1Char('/');
        QDir().mkpath(folder);
        std::vector<uint8_t> bytes(size_t(r.kb) * 1024, 0);
        if (r.ms) {
            VCRHEADER header = VCRHEADER::ForNewRecording("demo", 1);
            header.duration = r.ms;
            header.Write(bytes);
        }
        QFile file(folder + QString::fromUtf8(r.file));
        if (file.open(QIODevice::WriteOnly))
            file.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    // More days than the list shows, so that its page-down button appears.
    for (int day = 16; day <= 31; ++day)
        QDir().mkpath(root + QStringLiteral("2026-12-%1/meeting").arg(day));
    for (int day = 1; day <= 5; ++day)
        QDir().mkpath(root + QStringLiteral("2027-01-0%1/meeting").arg(day));
}

// The browsing half of the main dialog in a small test dialog: the two folder
// lists with their page buttons, the recording list and the seek slider,
// placed as the main dialog places them.
class BrowserDialog : public QWidget
{
public:
    BrowserDialog(const QString& recordFolder, const ostrel::CLanguageManager& language)
        : m_list(new ostrel::CRecordListCtrl(this)), m_browser(this, m_list),
          m_slider(new ostrel::CDBSliderCtrl)
    {
        setGeometry(40, 40, 720, 420);
        QPalette palette = m_list->palette();
        palette.setColor(QPalette::Base, Qt::black);
        palette.setColor(QPalette::Text, QColor(0, 255, 0));
        m_list->setPalette(palette);
        m_list->setHeaderLabels({Pack(language, 3010), Pack(language, 3011), Pack(language, 3012)});
        const int ids[] = {191, 192, 191, 192};
        const int lefts[] = {27, 65, 120, 210};
        for (int i = 0; i < 4; ++i) {
            auto* page = PictureButton(this, ids[i], ids[i], Pack(language, i % 2 ? 3021 : 3020),
                                       QPoint(lefts[i], height() - 70));
            m_browser.SetPageButton(ostrel::CRecordBrowser::PageButton(i), page);
            QObject::connect(page, &QPushButton::clicked, this,
                             [this, i] { m_browser.OnPageButton(ostrel::CRecordBrowser::PageButton(i)); });
        }
        m_browser.SetColors(Qt::white, Qt::black, QColor(0, 0, 132));
        // The main dialog's corners, right and bottom edges outside.
        m_browser.SetListRects(QRect(5, 21, 80, height() - 52 - 21), QRect(86, 21, 140, height() - 52 - 21));
        m_browser.SetRecordFolder(recordFolder);
        m_list->setGeometry(257, 2, width() - 2 - 257, height() - 50 - 2);
        const int w = m_list->width() - 2 * m_list->frameWidth();
        m_list->header()->setDefaultSectionSize(w / 5);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setColumnWidth(0, w * 3 / 5);
        m_list->setColumnWidth(1, w / 5);
        m_slider->Create(224, 226, 225, QRect(285, height() - 25, width() - 10 - 285, 19), this, 0, true);
        m_slider->SetRange(0, 3723000, false);
        m_slider->SetPos(3723000 * 2 / 5);
    }
    ostrel::CRecordBrowser& Browser() { return m_browser; }
    ostrel::CRecordListCtrl& List() { return *m_list; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.fillRect(QRect(0, height() - 48, width(), 48), QColor(0x50, 0x58, 0x68));
        m_browser.Draw(p);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_browser.OnLButtonDown(event->position().toPoint());
        else if (event->button() == Qt::RightButton)
            m_browser.OnRButtonDown(event->position().toPoint(), event->globalPosition().toPoint());
    }

private:
    ostrel::CRecordListCtrl* m_list;
    ostrel::CRecordBrowser m_browser;
    ostrel::CDBSliderCtrl* m_slider;
};

} // namespace

int main(int argc, char** argv)
{
    SessionBus::KeepAbsent();
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: player_demo <popup|message|question|notice|browser|list-menu> "
                             "<936|950|1252> <out.png>\n");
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
    } else if (scene == QLatin1String("question") || scene == QLatin1String("notice")) {
        // A question (string 3001, OK and Cancel) or a notice (string 3004,
        // OK alone), as the player shows them.
        const bool question = scene == QLatin1String("question");
        QTimer::singleShot(0, [&language, question] {
            ostrel::ShowMessageBox(Pack(language, question ? 3001 : 3004), question ? 1 : 0);
        });
    } else if (scene == QLatin1String("browser") || scene == QLatin1String("list-menu")) {
        // The day and meeting lists with a meeting chosen, its recordings with
        // one selected, the page buttons and the seek slider; or the
        // recording list's context menu over two selected rows.
        static QTemporaryDir records;
        FillRecordFolder(records.path() + QLatin1Char('/'));
        auto* dialog = new BrowserDialog(records.path() + QLatin1Char('/'), language);
        dialog->Browser().OnLButtonDown(QPoint(10, 25));
        dialog->Browser().OnLButtonDown(QPoint(90, 45));
        dialog->List().topLevelItem(0)->setSelected(true);
        dialog->show();
        if (scene == QLatin1String("list-menu")) {
            dialog->List().topLevelItem(1)->setSelected(true);
            QTimer::singleShot(300, dialog, [dialog] {
                if (QMenu* menu = dialog->List().PrepareMenu())
                    menu->popup(dialog->List().mapToGlobal(QPoint(120, 60)));
            });
        }
    } else if (scene == QLatin1String("main")) {
        // The player's main dialog browsing: a day and a meeting chosen, its
        // recordings listed with one selected, the button band and the slider.
        static QTemporaryDir program;
        const QString folder = program.path() + QLatin1Char('/');
        FillRecordFolder(folder + QStringLiteral("Record/"));
        static ostrel::CBriselPlayerEngine engine;
        auto* dialog = new ostrel::CPlayDlg(engine, folder);
        dialog->show();
        const QPoint corner = dialog->ClientRect().topLeft();
        dialog->Browser().OnLButtonDown(corner + QPoint(10, 25));
        dialog->Browser().OnLButtonDown(corner + QPoint(90, 45));
        dialog->List()->topLevelItem(0)->setSelected(true);
    } else {
        std::fprintf(stderr, "unknown scene %s\n", argv[1]);
        return 2;
    }
    QTimer::singleShot(1200, [out] { Shoot(out); });
    return app.exec();
}
