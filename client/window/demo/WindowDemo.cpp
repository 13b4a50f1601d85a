// Shows the conference window's controls under a real display and writes a
// screenshot of the screen: a developer tool for checking their look
// (scripts/screenshots.sh).
//   window_demo audio-strip <out.png>
//   window_demo chat|banner|banner-settings|menubar|status-bar <out.png>
#include "BmpButton.h"
#include "ChatBannerScenes.h"
#include "DBFrame.h"
#include "DBProgressCtrl.h"
#include "DBSliderCtrl.h"
#include "SkinBitmap.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

const char* const kChannelLeft = "Skins\\Pavistra\\DlgLeft\\DBSliderCtrlChannelLeft.bmp";
const char* const kChannelRight = "Skins\\Pavistra\\DlgLeft\\DBSliderCtrlChannelRight.bmp";
const char* const kThumb = "Skins\\Pavistra\\DlgLeft\\DBSliderCtrlThumb.bmp";
constexpr int kZoom = 5;

// The left panel's bottom strip: its background, the two mute buttons, and
// beside each a meter with its slider underneath, as the panel places them.
class AudioStrip : public QWidget
{
public:
    explicit AudioStrip(QWidget* parent) : QWidget(parent)
    {
        m_background.LoadImageFile("Skins\\Pavistra\\DlgLeft\\DlgLeftBottomBkgnd.bmp");
        resize(240, 60);
        const char* buttons[] = {"Skins\\Pavistra\\DlgLeft\\DlgLeftBottomBtnMicrophone.bmp",
                                 "Skins\\Pavistra\\DlgLeft\\DlgLeftBottomBtnSound.bmp"};
        for (int i = 0; i < 2; ++i) {
            auto* button = new CBmpButton(this);
            button->LoadBitmaps(buttons[i], false);
            button->move(8 + 99 * i, 12);
            const int left = button->x() + button->width() + 3;
            meters[i] = new CDBProgressCtrl(this);
            meters[i]->Create(QRect(left, button->y(), 55, 5), this);
            meters[i]->SetRange(0, 100);
            sliders[i] = new CDBSliderCtrl(this);
            sliders[i]->Create(kChannelLeft, kChannelRight, kThumb, QRect(left, button->y() + 8, 55, 14),
                               this, 0, true);
            sliders[i]->SetRange(0, 100, true);
        }
    }
    CDBProgressCtrl* meters[2] = {};
    CDBSliderCtrl* sliders[2] = {};

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_background.Draw(p, 0, 0, width(), height());
    }

private:
    CSkinBitmap m_background;
};

void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, target->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A caption and under it the control magnified so that single pixels show.
void Magnified(QWidget* parent, QWidget* control, const QString& caption, QPoint at)
{
    auto* text = new QLabel(caption, parent);
    text->setGeometry(at.x(), at.y(), 300, 16);
    text->show();
    auto* zoom = new QLabel(parent);
    const QPixmap grab = control->grab();
    zoom->setPixmap(grab.scaled(grab.size() * kZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    zoom->setGeometry(at.x(), at.y() + 16, grab.width() * kZoom, grab.height() * kZoom);
    zoom->show();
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
    QApplication app(argc, argv);
    if (argc == 3 && RunChatBannerScene(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) == 0)
        return app.exec();
    if (argc != 3 || QString::fromLocal8Bit(argv[1]) != QLatin1String("audio-strip")) {
        std::fprintf(stderr, "usage: window_demo <audio-strip|chat|banner|banner-settings|menubar|status-bar>"
                             " <out.png>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);

    CDBFrame frame;
    frame.setWindowTitle(QStringLiteral("Quillon"));
    auto* content = new QWidget(&frame);
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, QColor(232, 237, 245));
    content->setPalette(pal);
    frame.SetClientWidget(content);
    frame.setGeometry(10, 10, 780, 500);

    // The strip at its real size: microphone at 35 with its slider pressed in
    // a drag, speaker at 100 with its slider hot under the pointer.
    auto* strip = new AudioStrip(content);
    strip->move(20, 10);
    strip->meters[0]->SetPos(35);
    strip->meters[1]->SetPos(100);
    strip->sliders[0]->SetPos(40);
    strip->sliders[1]->SetPos(75);

    // Meters at several levels and sliders in each state, for the zoom.
    const int levels[] = {0, 25, 60, 80, 100};
    std::vector<CDBProgressCtrl*> meters;
    for (int i = 0; i < 5; ++i) {
        auto* meter = new CDBProgressCtrl(content);
        meter->Create(QRect(300 + 70 * (i % 3), 14 + 16 * (i / 3), 55, 5), content);
        meter->SetRange(0, 100);
        meter->SetPos(levels[i]);
        meters.push_back(meter);
    }
    const char* states[] = {"normal", "pressed", "hot", "disabled"};
    std::vector<CDBSliderCtrl*> sliders;
    for (int i = 0; i < 4; ++i) {
        auto* slider = new CDBSliderCtrl(content);
        slider->Create(kChannelLeft, kChannelRight, kThumb, QRect(300 + 70 * i, 50, 55, 14), content, 0,
                       true);
        slider->SetRange(0, 100, true);
        slider->SetPos(20 + 20 * i);
        sliders.push_back(slider);
    }
    frame.show();

    QTimer::singleShot(400, [&] {
        auto press = [](CDBSliderCtrl* s) {
            SendMouse(s, QEvent::MouseButtonPress, s->ThumbRect().center(), Qt::LeftButton);
        };
        auto hover = [](CDBSliderCtrl* s) {
            SendMouse(s, QEvent::MouseMove, s->ThumbRect().center(), Qt::NoButton);
        };
        press(strip->sliders[0]);
        hover(strip->sliders[1]);
        press(sliders[1]);
        hover(sliders[2]);
        sliders[3]->setEnabled(false);
    });
    QTimer::singleShot(700, [&] {
        int y = 90;
        for (int i = 0; i < 5; ++i, y += 16 + 5 * kZoom + 8)
            Magnified(content, meters[size_t(i)], QStringLiteral("meter at %1 of 0..100").arg(levels[i]),
                      QPoint(20, y));
        y = 90;
        for (int i = 0; i < 4; ++i, y += 16 + 14 * kZoom + 8)
            Magnified(
                content, sliders[size_t(i)],
                QStringLiteral("slider at %1 of 0..100, %2").arg(sliders[size_t(i)]->GetPos()).arg(states[i]),
                QPoint(400, y));
    });
    QTimer::singleShot(1300, [out] { Shoot(out); });
    return app.exec();
}
