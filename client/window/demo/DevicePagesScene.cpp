// The audio or the video settings pages, this client's on the left, a
// remote participant's (filled from its device report) on the right, for
// window_demo (scripts/screenshots.sh), in the language pack of the locale.
#include "ClientSettings.h"
#include "DBFrame.h"
#include "DeviceReport.h"
#include "DlgAudioConfig.h"
#include "DlgVideoConfig.h"
#include "IAvManager.h"
#include "LanguageManager.h"
#include "ModulePath.h"
#include "SkinLanguage.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

// A machine's devices as its audio/video manager would list them.
class DemoAv final : public IAvManager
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
    int GetPlayDeviceName(unsigned i, char* name, unsigned size) override { return Copy(plays, i, name, size); }
    uint8_t GetEncodeFormatCount() override { return uint8_t(formats.size()); }
    unsigned GetEncodeFormatName(uint8_t i, uint8_t& id, char* name, unsigned size) override
    {
        id = i;
        return unsigned(Copy(formats, i, name, size));
    }
    int ProcesserGetParam(int id, void* value) override
    {
        *static_cast<int*>(value) = id == 8 ? 6 : 2; // six FEC modes; adaptation at level 2
        return 1;
    }
    int EnumDevices(std::vector<std::string>& names) override { return names = cameras, int(names.size()); }
    int EnumEncoders(std::vector<std::string>& names) override { return names = encoders, int(names.size()); }
    int StartVideoCapture(int, int, int, int, int, int, int) override { return 1; }
    int GetDevicesVideoFormat(std::vector<std::string>& names) override { return names = sizes, int(names.size()); }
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

} // namespace

int DevicePagesScene(const QString& kind, const QString& out)
{
    CLanguageManager language;
    language.ScanLanguageFiles(ProgramFolder());
    language.SelectByCodePage(GetSystemCodePage());
    SetSkinLanguage(&language);

    DemoAv mine;
    mine.caps = {"USB Audio Microphone", "Built-in Line In"};
    mine.plays = {"Built-in Speakers", "USB Headset"};
    mine.formats = {"G.723.1 6.3 kbit/s", "G.711 A-law", "AMR-WB 23.85 kbit/s"};
    mine.cameras = {"Test Pattern Camera", "USB Video Class Camera"};
    mine.encoders = {"WMV9", "MPEG-4"};
    mine.sizes = {"160x120", "320x240", "352x288", "640x480"};
    mine.inputs = {"Camera", "Composite"};
    ClientSettings settings;
    settings.Video_Size = 1;
    settings.Video_BitRate = 384;
    settings.Video_FrameRate = 25;

    // The participant being configured: a terminal with other devices.
    DemoAv theirs;
    theirs.caps = {"Konferenz-Mikrofon", "Line In"};
    theirs.plays = {"Lautsprecher"};
    theirs.formats = mine.formats;
    theirs.cameras = {"PTZ Camera (S-Video)"};
    theirs.encoders = {"WMV9", "MPEG-4"};
    theirs.sizes = {"176x144", "352x288", "704x576"};
    theirs.inputs = {"S-Video", "Composite", "Tuner"};
    ClientSettings theirSettings;
    theirSettings.Audio_Format = 2;
    theirSettings.Audio_AutoFEC = 0;
    theirSettings.Audio_FECType = 4;
    theirSettings.Audio_AGC = 3;
    theirSettings.Video_Input = 2;
    theirSettings.Video_EncodeMode = 1;
    theirSettings.Video_BitRate = 1024;
    theirSettings.Video_Size = 2;
    theirSettings.Video_FrameRate = 30;
    theirSettings.videoPollingInterval = 20;
    const auto report = DeviceReport::ReadReport(BuildDeviceReport(theirs, theirSettings, language).WriteReport());

    CDBFrame frame;
    frame.setWindowTitle(QStringLiteral("Quillon"));
    auto* content = new QWidget(&frame);
    frame.SetClientWidget(content);
    frame.setGeometry(0, 0, 900, 400);
    CDBDialog* local = nullptr;
    CDBDialog* remote = nullptr;
    CDlgVideoConfig* video = nullptr;
    if (kind == QLatin1String("video")) {
        video = new CDlgVideoConfig(mine, settings, nullptr, content);
        auto* r = new CDlgVideoConfigRemote(theirs, settings, content);
        local = video;
        remote = r;
        QTimer::singleShot(100, [r, &report] { r->FillFromReport(*report); });
    } else {
        auto* l = new CDlgAudioConfig(mine, settings, content);
        auto* r = new CDlgAudioConfigRemote(theirs, settings, content);
        local = l;
        remote = r;
        QTimer::singleShot(100, [r, &report] { r->FillFromReport(*report); });
    }
    local->move(10, 48);
    remote->move(455, 48);
    frame.show();
    local->show();
    remote->show();
    if (video)
        QTimer::singleShot(150, [video] { video->StartVideo(); });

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
