#pragma once
// What the left panel's tests share: an application on the offscreen
// platform, a program folder with a small skin of solid-colour pictures and a
// language pack of its own, the registry and login data, and the fakes that
// stand in for the video area and the settings dialogs.
#include "ConferencePanels.h"
#include "LanguageManager.h"
#include "LoginParams.h"
#include "SkinLanguage.h"
#include "SkinTestFolder.h"
#include "UserManager.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "window_left_panel_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Colours of the row pictures, so that a pixel names the picture drawn there.
namespace rowcolour {
inline constexpr QRgb kRow = 0xFFC0C0C0;        // 173
inline constexpr QRgb kRowType5 = 0xFF808000;   // 647
inline constexpr QRgb kOwn = 0xFF0000F0;        // 171
inline constexpr QRgb kOther = 0xFF00F000;      // 152
inline constexpr QRgb kAudio = 0xFFF00000;      // 165
inline constexpr QRgb kSpeaking = 0xFFF0F000;   // 156
inline constexpr QRgb kVideoShown = 0xFF00F0F0; // 160
inline constexpr QRgb kVideo = 0xFFF000F0;      // 163
inline constexpr QRgb kListBackground = 0xFFFFFFFF;
} // namespace rowcolour

// The participant picture is 24 x 19, the audio and video pictures 20 x 19.
class LeftPanelFolder : public SkinTestFolder
{
public:
    LeftPanelFolder()
    {
        using namespace rowcolour;
        const QString b = "Skins/Pavistra/Bitmaps/";
        Solid(b + "173.bmp", 200, 22, kRow);
        Solid(b + "647.bmp", 192, 21, kRowType5);
        Solid(b + "171.bmp", 24, 19, kOwn);
        Solid(b + "152.bmp", 24, 19, kOther);
        Solid(b + "165.bmp", 20, 19, kAudio);
        Solid(b + "156.bmp", 20, 19, kSpeaking);
        Solid(b + "160.bmp", 20, 19, kVideoShown);
        Solid(b + "163.bmp", 20, 19, kVideo);
        const QString l = "Skins/Pavistra/DlgLeft/";
        Solid(l + "userlist_bk.bmp", 40, 24, kListBackground);
        Solid(l + "DlgLeftBottomBkgnd.bmp", 240, 90, 0xFFE0E0F0);
        Solid(l + "LeftTabCtrlMeetingUser1.bmp", 200, 23, 0xFF102030);
        Solid(l + "LeftTabCtrlMeetingUser2.bmp", 200, 23, 0xFF203040);
        Solid(l + "LeftTabCtrlQuickkey1.bmp", 200, 23, 0xFF304050);
        Solid(l + "LeftTabCtrlQuickkey2.bmp", 200, 23, 0xFF405060);
        Solid(l + "DlgLeftBottomBtnMicrophone.bmp", 128, 32, 0xFF506070);
        Solid(l + "DlgLeftBottomBtnSound.bmp", 128, 32, 0xFF607080);
        Solid(l + "DBSliderCtrlChannelLeft.bmp", 30, 4, 0xFF2060A0);
        Solid(l + "DBSliderCtrlChannelRight.bmp", 30, 4, 0xFF909090);
        Solid(l + "DBSliderCtrlThumb.bmp", 36, 14, 0xFF204080);
        WriteText("language/Test.ini", QString::fromUtf8(kPack));
        m_language.ScanLanguageFiles(Path().toStdString());
        m_language.SetCurSel(0);
        SetSkinLanguage(&m_language);
        SetTranslateSwitch(true);
    }
    ~LeftPanelFolder() { SetSkinLanguage(nullptr); }

    CLanguageManager& Language() { return m_language; }

    static constexpr const char* kPack =
        "[Info]\nCodePage=1252\nLanguage=Test\n\n"
        "[String]\n61204=Participants\n65501=Event log\n61493=That participant has left\n\n"
        "[SysInfoLog]\n61997=Message\n61998=Conference\n62017=Panel ready\n"
        "62000=%s joined\n\n"
        "[UserStye]\n65446=Role\n65441=Chair\n65442=Speaker\n65443=Listener\n"
        "65444=Guest\n65445=Other\n\n"
        "[ChairControlMenu]\n33065=Floor\n33026=Video\n33029=Devices\n33028=Kick\n\n"
        "[VideoDeviceMenu]\n33001=Camera one\n33002=Camera two\n";

private:
    void Solid(const QString& relative, int w, int h, QRgb colour)
    {
        QImage image(w, h, QImage::Format_RGB888);
        image.fill(colour);
        Save(relative, image);
    }
    CLanguageManager m_language;
};

class FakeVideoArea : public IUserVideoArea
{
public:
    bool AddUserVideo(const std::string& name, uint32_t userId) override
    {
        calls.push_back("AddUserVideo " + name + " " + std::to_string(userId));
        return accept;
    }
    void RemoveUserVideo(uint32_t userId) override
    {
        calls.push_back("RemoveUserVideo " + std::to_string(userId));
    }
    bool accept = true;
    std::vector<std::string> calls;
};

class FakeDeviceSettings : public IDeviceSettings
{
public:
    void OpenForUser(uint32_t userId) override { calls.push_back("OpenForUser " + std::to_string(userId)); }
    void ShowLocalSettings() override { calls.push_back("ShowLocalSettings"); }
    void SwitchVideoDevice(uint8_t index) override
    {
        calls.push_back("SwitchVideoDevice " + std::to_string(index));
    }
    std::vector<std::string> calls;
};

// A participant as the registry keeps it.
struct Participant
{
    uint32_t id;
    const char* name;
    uint8_t type;
    uint8_t audio = 0;
    uint8_t video = 0;
    uint8_t speak = 0;
    uint8_t videoState = 0;
    uint8_t devices = 0;
    uint8_t currentDevice = 0;
};

inline void Register(CUserManager& users, const Participant& p)
{
    users.AddUser(p.id, p.name, p.type);
    users.SetHasAudio(p.id, p.audio);
    users.SetHasVideo(p.id, p.video);
    users.SetSpeakStatus(p.id, p.speak);
    users.SetVideoState(p.id, p.videoState);
    users.SetVideoDeviceCount(p.id, p.devices);
    users.SetCurVideoDevIndex(p.id, p.currentDevice);
}

// Acts on the next pop-up menu (or modal box) once it shows: checked every
// 10 ms while a nested loop runs, so a slow machine only makes it later.
inline void OnNextPopup(std::function<void(QWidget*)> act, bool modal = false)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act, modal] {
        QWidget* shown = modal ? QApplication::activeModalWidget() : QApplication::activePopupWidget();
        if (!shown)
            return;
        poll->stop();
        poll->deleteLater();
        act(shown);
    });
    poll->start();
}

// Closes whatever pop-up or modal box opens next and notes which it was.
inline void CloseNextPopup(std::vector<QString>* seen = nullptr, bool modal = false)
{
    OnNextPopup(
        [seen, modal](QWidget* shown) {
            if (seen)
                seen->push_back(modal ? QStringLiteral("modal") : QStringLiteral("popup"));
            shown->close();
        },
        modal);
}
