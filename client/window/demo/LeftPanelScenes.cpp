// The left panel under a real display, in the language pack that the
// environment's locale selects, as the client selects it:
//   window_demo left-panel <out.png>        four participants and the audio strip
//   window_demo event-log <out.png>         the event log page with entries
//   window_demo participant-menu <out.png>  the participant menu with device items
#include "LeftPanelScenes.h"

#include "CmdManager.h"
#include "DBFrame.h"
#include "DBSliderCtrl.h"
#include "DlgLeft.h"
#include "IAvManager.h"
#include "LanguageManager.h"
#include "LeftTabCtrl.h"
#include "LoginParams.h"
#include "SkinLanguage.h"
#include "UserListCtrl.h"
#include "UserManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

// Levels for the meters; nothing is sent.
class DemoAv final : public IAvManager
{
public:
    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 0; }
    int AddSource(uint32_t) override { return 0; }
    int DelSource(uint32_t) override { return 0; }
    int StartSend(int, int, const char*, uint16_t) override { return 0; }
    void StopSend() override {}
    void SetVideoWidth(int, int) override {}
    void SetSendAudio(int) override {}
    int ProcesserGetParam(int, void* value) override
    {
        *static_cast<int*>(value) = 45;
        return 1;
    }
    int GetPlayEnergy() override { return 80; }
};

struct DemoParticipant
{
    uint32_t id;
    const char* name;
    uint8_t type, audio, video, speak, videoState, devices, currentDevice;
};

void ShootScreen(const QString& out)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool saved = screen && screen->grabWindow(0).save(out, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
    QApplication::exit(saved ? 0 : 1);
}

} // namespace

bool IsLeftPanelScene(const QString& scene)
{
    return scene == QLatin1String("left-panel") || scene == QLatin1String("event-log") ||
           scene == QLatin1String("participant-menu");
}

int RunLeftPanelScene(QApplication& app, const QString& scene, const QString& out)
{
    CLanguageManager language;
    language.ScanLanguageFiles(QCoreApplication::applicationDirPath().toStdString());
    if (language.GetCount() > 0 &&
        !language.SelectByCodePage(CodePageForLocaleId(LocaleIdFromName(EnvironmentLocaleName()))))
        language.SelectByCodePage(1252);
    SetSkinLanguage(&language);

    LoginParams login;
    login.userId = 1;
    login.userType = 1;
    CUserManager users;
    // The own chair with its video shown; a speaker holding the floor whose
    // video was requested; one with audio and video but neither open; a
    // listener without audio; a guest who reports three cameras; a terminal
    // (type 5) on its narrower row.
    const DemoParticipant people[] = {
        {1, "alice", 1, 1, 1, 0, 2, 2, 0}, {2, "李明", 2, 1, 1, 2, 1, 1, 0},
        {3, "carol", 2, 1, 1, 0, 0, 1, 0}, {4, "dave", 3, 0, 1, 0, 0, 1, 0},
        {5, "erin", 4, 1, 1, 0, 0, 3, 1},  {6, "room-3", 5, 1, 1, 0, 0, 1, 0},
    };
    for (const auto& p : people) {
        users.AddUser(p.id, p.name, p.type);
        users.SetHasAudio(p.id, p.audio);
        users.SetHasVideo(p.id, p.video);
        users.SetSpeakStatus(p.id, p.speak);
        users.SetVideoState(p.id, p.videoState);
        users.SetVideoDeviceCount(p.id, p.devices);
        users.SetCurVideoDevIndex(p.id, p.currentDevice);
    }
    CCmdManager commands(login);
    DemoAv av;

    CDBFrame frame;
    frame.setWindowTitle(QStringLiteral("Quillon"));
    auto* content = new QWidget(&frame);
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, QColor(232, 237, 245));
    content->setPalette(pal);
    frame.SetClientWidget(content);
    frame.setGeometry(10, 10, 600, 500);

    auto* panel = new CDlgLeft(
        CDlgLeft::Context{users, commands, av, login, MixerContext{}, nullptr, nullptr, {}}, content);
    panel->setGeometry(0, 0, 200, 460);
    panel->show();
    panel->SpeakerSlider()->SetPos(70);
    panel->MicrophoneSlider()->SetPos(55);
    panel->UserList()->setCurrentRow(1);
    frame.show();

    if (scene == QLatin1String("event-log")) {
        panel->LogSysInfo(61999, 62000, "李明");
        panel->LogSysInfo(61999, 62000, "carol");
        panel->LogSysInfo(61999, 62004, "李明");
        panel->LogSysInfo(61999, 62002, "");
        panel->LogSysInfo(61998, 62014, "");
        panel->LogSysInfo(61999, 62001, "<b>dave</b>");
        panel->Accordion()->SetCurSel(1);
    }
    if (scene == QLatin1String("participant-menu")) {
        // The chair right-clicks erin, who reports three cameras.
        QTimer::singleShot(400, [panel] {
            CUserListCtrl* list = panel->UserList();
            const QPoint at = list->visualItemRect(list->item(list->FindRow(5))).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &event);
        });
    }
    QTimer::singleShot(1300, [out] { ShootScreen(out); });
    const int result = app.exec();
    SetSkinLanguage(nullptr);
    return result;
}
