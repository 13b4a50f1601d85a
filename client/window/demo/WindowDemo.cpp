// Shows the conference window's controls under a real display and writes a
// screenshot of the screen: a developer tool for checking their look
// (scripts/screenshots.sh).
//   window_demo audio-strip <out.png>
//   window_demo camera-panel <out.png>   (in the language pack of the locale)
//   window_demo left-panel | event-log | participant-menu <out.png>   (LeftPanelScenes.cpp)
//   window_demo chat | banner | banner-settings | menubar | status-bar <out.png>   (ChatBannerScenes.cpp)
//   window_demo audio-pages | video-pages <out.png>   (DevicePagesScene.cpp)
//   window_demo video-4 | video-6 | ... | video-record <out.png>   (VideoAreaScenes.cpp)
//   window_demo main-frame-tray | record-disk-full <out.png>   (VideoAreaScenes.cpp)
//   window_demo settings-audio|video|folders|camera|language | remote-audio|video <out.png>   (DeviceDialogsScene.cpp)
#include "BmpButton.h"
#include "ChatBannerScenes.h"
#include "ClientSettings.h"
#include "CmdManager.h"
#include "DBFrame.h"
#include "DBProgressCtrl.h"
#include "DBSliderCtrl.h"
#include "LeftPanelScenes.h"
#include "LoginParams.h"
#include "ModulePath.h"
#include "SessionBus.h"
#include "SkinBitmap.h"
#include "SkinLanguage.h"
#include "VideoAreaScenes.h"
#include "VideoControl_Dlg.h"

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
void Magnified(QWidget* parent, QWidget* control, const QString& caption, QPoint at, int factor = kZoom)
{
    const QPixmap grab = control->grab();
    auto* text = new QLabel(caption, parent);
    text->setGeometry(at.x(), at.y(), std::max(300, grab.width() * factor), 16);
    text->show();
    auto* zoom = new QLabel(parent);
    zoom->setPixmap(grab.scaled(grab.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    zoom->setGeometry(at.x(), at.y() + 16, grab.width() * factor, grab.height() * factor);
    zoom->show();
}

void Shoot(const QString& out)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool saved = screen && screen->grabWindow(0).save(out, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
    QApplication::exit(saved ? 0 : 1);
}

// The camera panel under a video window, at its real size and magnified:
// idle, and with "left" held while "near" is under the pointer.
int CameraPanelScene(const QString& out)
{
    CLanguageManager language;
    language.ScanLanguageFiles(ProgramFolder());
    language.SelectByCodePage(GetSystemCodePage());
    SetSkinLanguage(&language);

    ClientSettings settings;
    settings.Video_CameraType = 2; // a camera library: no serial port is touched
    LoginParams login;
    CCmdManager commands(login);
    CameraEnvironment env;

    CDBFrame frame;
    frame.setWindowTitle(QStringLiteral("Quillon"));
    auto* content = new QWidget(&frame);
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, QColor(232, 237, 245));
    content->setPalette(pal);
    frame.SetClientWidget(content);
    frame.setGeometry(10, 10, 780, 500);

    auto* caption = new QLabel(content);
    caption->setText(QStringLiteral("language pack: %1 (code page %2)")
                         .arg(QString::fromUtf8(
                             language.GetCurSel() >= 0 ? language.GetName(language.GetCurSel()) : "none"))
                         .arg(language.GetCodePage()));
    caption->setGeometry(20, 6, 400, 16);

    std::vector<VideoControl_Dlg*> panels;
    for (int i = 0; i < 2; ++i) {
        auto* video = new QLabel(content);
        video->setAutoFillBackground(true);
        QPalette dark = video->palette();
        dark.setColor(QPalette::Window, QColor(27, 34, 48));
        dark.setColor(QPalette::WindowText, QColor(200, 205, 215));
        video->setPalette(dark);
        video->setAlignment(Qt::AlignCenter);
        video->setText(i == 0 ? QStringLiteral("own video") : QStringLiteral("participant 7"));
        video->setGeometry(20 + 250 * i, 28, 230, 150);
        auto* panel = new VideoControl_Dlg(settings, login, &commands, env, content);
        panel->setGeometry(20 + 250 * i, 178, 230, 30);
        panel->Create();
        panels.push_back(panel);
    }
    panels[1]->SetControlledUser(7);
    frame.show();

    QTimer::singleShot(400, [&] {
        CBmpButton* left = panels[1]->Button(1018);
        left->setDown(true);
        CBmpButton* nearButton = panels[1]->Button(1021);
        QEnterEvent enter(QPointF(5, 5), nearButton->mapToGlobal(QPointF(5, 5)),
                          nearButton->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(nearButton, &enter);
    });
    QTimer::singleShot(700, [&] {
        for (int i = 0; i < 2; ++i) {
            Magnified(content, panels[size_t(i)],
                      i == 0 ? QStringLiteral("panel, idle (x3)")
                             : QStringLiteral("panel driving participant 7: left held, near hovered (x3)"),
                      QPoint(20, 220 + i * (16 + 30 * 3 + 10)), 3);
        }
    });
    QTimer::singleShot(1300, [out] { Shoot(out); });
    const int result = QApplication::exec();
    SetSkinLanguage(nullptr);
    return result;
}

} // namespace

int DevicePagesScene(const QString& kind, const QString& out);
bool IsDeviceDialogsScene(const QString& scene);
int DeviceDialogsScene(const QString& scene, const QString& out);

int main(int argc, char** argv)
{
    SessionBus::KeepAbsent();
    QApplication app(argc, argv);
    const QString scene = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (scene == QLatin1String("camera-panel"))
        return CameraPanelScene(QString::fromLocal8Bit(argv[2]));
    if (IsLeftPanelScene(scene))
        return RunLeftPanelScene(app, scene, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && RunChatBannerScene(scene, QString::fromLocal8Bit(argv[2])) == 0)
        return app.exec();
    if (scene == QLatin1String("audio-pages") || scene == QLatin1String("video-pages"))
        return DevicePagesScene(scene.section(QLatin1Char('-'), 0, 0), QString::fromLocal8Bit(argv[2]));
    if (IsVideoAreaScene(scene))
        return RunVideoAreaScene(scene, QString::fromLocal8Bit(argv[2]));
    if (IsMainFrameScene(scene))
        return RunMainFrameScene(scene, QString::fromLocal8Bit(argv[2]));
    if (IsDeviceDialogsScene(scene))
        return DeviceDialogsScene(scene, QString::fromLocal8Bit(argv[2]));
    if (scene != QLatin1String("audio-strip")) {
        std::fprintf(stderr, "usage: window_demo <audio-strip|camera-panel|left-panel|event-log|participant-menu"
                             "|chat|banner|banner-settings|menubar|status-bar|audio-pages|video-pages"
                             "|video-4|video-6|video-9|video-12|video-16|video-list|video-full|video-menu"
                             "|video-record|main-frame-tray|record-disk-full"
                             "|settings-<audio|video|folders|camera|language>|remote-<audio|video>>"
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
