// The local settings dialog with one of its pages selected, or the remote
// settings dialog filled from another participant's report, beside the main
// window, for window_demo (scripts/screenshots.sh), in the language pack of
// the locale. The media manager offers the devices every machine has: the
// virtual audio devices and the test-pattern camera.
#include "ClientSettings.h"
#include "CmdManager.h"
#include "DBFrame.h"
#include "DeviceReport.h"
#include "DlgDevice.h"
#include "DlgDeviceRemote.h"
#include "IAvManager.h"
#include "IRecorder.h"
#include "LanguageManager.h"
#include "LoginParams.h"
#include "ModulePath.h"
#include "SettingsNavList.h"
#include "SkinLanguage.h"
#include "UserManager.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

class SceneAv final : public IAvManager
{
public:
    std::vector<std::string> caps, plays, formats, cameras, encoders, sizes, inputs;

    int MultiCastSet(int, const char*, uint16_t, uint32_t, uint32_t) override { return 0; }
    int AddSource(uint32_t) override { return 0; }
    int DelSource(uint32_t) override { return 0; }
    int StartSend(int, int, const char*, uint16_t) override { return 0; }
    void StopSend() override {}
    void SetVideoWidth(int, int) override {}
    int GetCapDevicesCount() override { return int(caps.size()); }
    int GetCapDeviceName(unsigned i, char* name, unsigned size) override { return Copy(caps, i, name, size); }
    int GetPlayDevicesCount() override { return int(plays.size()); }
    int GetPlayDeviceName(unsigned i, char* name, unsigned size) override
    {
        return Copy(plays, i, name, size);
    }
    uint8_t GetEncodeFormatCount() override { return uint8_t(formats.size()); }
    unsigned GetEncodeFormatName(uint8_t i, uint8_t& id, char* name, unsigned size) override
    {
        id = i;
        return unsigned(Copy(formats, i, name, size));
    }
    int StartAudioCapture(int) override { return 1; }
    int StartPlay(int) override { return 1; }
    int ProcesserGetParam(int id, void* value) override
    {
        *static_cast<int*>(value) = id == 8 ? 6 : 2;
        return 1;
    }
    int EnumDevices(std::vector<std::string>& names) override { return names = cameras, int(names.size()); }
    int EnumEncoders(std::vector<std::string>& names) override { return names = encoders, int(names.size()); }
    int StartVideoCapture(int, int, int, int, int, int, int) override { return 1; }
    int GetDevicesVideoFormat(std::vector<std::string>& names) override
    {
        return names = sizes, int(names.size());
    }
    int GetVideoSource(std::vector<std::string>& names) override { return names = inputs, int(names.size()); }

private:
    static int Copy(const std::vector<std::string>& names, unsigned i, char* name, unsigned size)
    {
        if (i >= names.size())
            return 0;
        std::snprintf(name, size, "%s", names[i].c_str());
        return 1;
    }
};

class NoRecorder final : public IRecorder
{
public:
    int AddAudio(int) override { return 0; }
    int DelAudio(int) override { return 0; }
    int WriteAudioData(const uint8_t*, int, int, uint32_t) override { return 0; }
};

SceneAv MachineDevices()
{
    SceneAv av;
    av.caps = {"Virtual Capture"};
    av.plays = {"Virtual Playback"};
    av.formats = {"G.723.1 6.3 kbit/s", "G.711 A-law", "AMR-WB 23.85 kbit/s"};
    av.cameras = {"Quillon Test Pattern"};
    av.encoders = {"WMV9", "MPEG-4"};
    av.sizes = {"160x120", "320x240", "640x480", "800x600"};
    return av;
}

} // namespace

bool IsDeviceDialogsScene(const QString& scene)
{
    return scene.startsWith(QLatin1String("settings-")) || scene.startsWith(QLatin1String("remote-"));
}

int DeviceDialogsScene(const QString& scene, const QString& out)
{
    CLanguageManager language;
    language.ScanLanguageFiles(ProgramFolder());
    language.SelectByCodePage(GetSystemCodePage());
    SetSkinLanguage(&language);

    SceneAv mine = MachineDevices();
    ClientSettings settings;
    settings.Video_Encoder = 1;
    settings.Video_Size = 1;
    settings.Video_BitRate = 384;
    settings.Video_FrameRate = 25;
    settings.Video_ControlPort = 2;
    settings.Video_CameraType = 5;
    settings.Path_RecvFile = "/home/quillon/Quillon/RecvFile";
    settings.Path_PhotoFile = "/home/quillon/Quillon/Photo";
    LoginParams login;
    login.userId = 1;
    CUserManager users;
    users.AddUser(1, "quillon", 1);
    users.AddUser(2, "Li Wei", 1);
    CCmdManager commands(login);
    NoRecorder recorder;

    CDBFrame frame;
    frame.setWindowTitle(QStringLiteral("Quillon"));
    frame.setGeometry(0, 0, 800, 600);
    DeviceDialogContext ctx{mine, settings, users, commands, login, language, recorder};
    ctx.mainWindow = &frame;
    CDlgDevice local(ctx);
    CDlgDeviceRemote remote(ctx, local);
    frame.show();
    local.StartDevices();

    // The participant being configured: the same kinds of devices, its own settings.
    SceneAv theirs = MachineDevices();
    theirs.inputs = {"Camera"};
    ClientSettings theirSettings;
    theirSettings.Audio_Format = 2;
    theirSettings.Audio_AutoFEC = 0;
    theirSettings.Audio_FECType = 3;
    theirSettings.Video_Encoder = 1;
    theirSettings.Video_EncodeMode = 1;
    theirSettings.Video_BitRate = 768;
    theirSettings.Video_Size = 2;
    theirSettings.Video_FrameRate = 30;
    theirSettings.videoPollingInterval = 20;
    const std::vector<uint8_t> report = BuildDeviceReport(theirs, theirSettings, language).WriteReport();

    const QString page = scene.section(QLatin1Char('-'), 1);
    if (scene.startsWith(QLatin1String("remote-"))) {
        remote.OpenForUser(2);
        remote.OnDeviceReport(2, report.data(), report.size());
        if (page == QLatin1String("video"))
            remote.OnNavClick(remote.NavList()->ItemRect(1).center());
    } else {
        local.show();
        const QStringList pages = {QStringLiteral("audio"), QStringLiteral("video"),
                                   QStringLiteral("folders"), QStringLiteral("camera"),
                                   QStringLiteral("language")};
        local.OnNavClick(
            local.NavList()->ItemRect(int(std::max<qsizetype>(0, pages.indexOf(page)))).center());
    }

    QTimer::singleShot(900, [out] {
        QScreen* screen = QGuiApplication::primaryScreen();
        const bool saved = screen && screen->grabWindow(0).save(out, "PNG");
        std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(out));
        QApplication::exit(saved ? 0 : 1);
    });
    const int result = QApplication::exec();
    SetSkinLanguage(nullptr);
    return result;
}
