#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "ClientSettings.h"
#include "DeviceReport.h"
#include "DlgAudioConfig.h"
#include "DlgVideoConfig.h"
#include "DrawSliderCtrl.h"
#include "Fakes.h"
#include "LanguageManager.h"
#include "SkinLanguage.h"

namespace {

using Calls = std::vector<std::string>;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "device_pages_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class FakePreview final : public ILocalPreview
{
public:
    explicit FakePreview(CallLog& calls) : m_calls(calls) {}
    void StartLocalPreview() override { m_calls.push_back("StartLocalPreview"); }
    void SetLocalPreviewRender(int on) override { m_calls.push_back("SetLocalPreviewRender " + std::to_string(on)); }

private:
    CallLog& m_calls;
};

struct Pages : ::testing::Test
{
    CallLog calls;
    FakeAv av{calls};
    FakePreview preview{calls};
    ClientSettings settings;
    std::vector<std::pair<uint32_t, int>> messages;
    InfoMessageFn Messages()
    {
        return [this](uint32_t id, int ms) { messages.emplace_back(id, ms); };
    }
    void SetUp() override
    {
        App();
        av.capDevices = {"Mic 0", "Mic 1"};
        av.playDevices = {"Speaker 0", "Speaker 1", "Speaker 2"};
        av.formats = {{4, "G.723.1"}, {9, "AMR-WB"}};
        av.videoDevices = {"Cam 0", "Cam 1"};
        av.encoders = {"WMV9", "MPEG-4"};
        av.videoFormats = {"160x120", "320x240", "640x480"};
        av.inputs = {"Composite", "S-Video"};
    }
};

TEST_F(Pages, LocalAudioPageLoadsByDeviceIndexAndItsOkMakesTheCalls)
{
    av.unreadablePlay = {1};
    settings.Audio_Play = 2;
    CDlgAudioConfig page(av, settings, nullptr, Messages());
    page.StartAudio();
    av.liveFecLevel = 3;
    calls.clear();
    page.show();
    // The unreadable device leaves no entry; the one after it keeps index 2.
    ASSERT_EQ(page.PlayList()->count(), 2);
    EXPECT_EQ(page.PlayList()->currentText(), "Speaker 2");
    EXPECT_EQ(page.PlayList()->currentData().toInt(), 2);
    // Automatic FEC: the level adaptation reached is shown and stored.
    EXPECT_EQ(settings.Audio_FECType, 3u);
    EXPECT_EQ(page.FECSlider()->value(), 3);
    EXPECT_EQ(page.FECSlider()->maximum(), 5);
    EXPECT_FALSE(page.FECSlider()->isEnabled());
    EXPECT_EQ(page.AGCList()->currentIndex(), 1);
    EXPECT_TRUE(calls.empty());

    page.OnOK();
    EXPECT_TRUE(calls.empty()) << "nothing differs";

    // Enter and Esc are the settings dialog's: the page neither applies nor closes.
    page.PlayList()->setCurrentIndex(0);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&page, &press);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(page.isVisible());

    page.PlayList()->setCurrentIndex(0);
    page.FormatList()->setCurrentIndex(1);
    page.ASCBox()->setChecked(false);
    page.ManualFECButton()->click();
    page.FECSlider()->setValue(1);
    page.DenoiseList()->setCurrentIndex(3);
    page.OnOK();
    EXPECT_EQ(calls, (Calls{"StopPlay", "StartPlay 0", "StopAudioCapture", "StartAudioCapture 0", "Param 10 9",
                            "Param 1 3", "AutoSetFEC 0", "Param 7 1", "Param 2 0"}));
    EXPECT_EQ(page.HasAudio(), 1);
    EXPECT_EQ(settings.Audio_Play, 0u);
    EXPECT_EQ(settings.Audio_Format, 1u);
}

TEST_F(Pages, AStoredDeviceThatIsGoneFallsBackToTheFirstEntry)
{
    av.unreadableCap = {0};
    settings.Audio_Capture = 0;
    CDlgAudioConfig page(av, settings, nullptr, Messages());
    page.show();
    EXPECT_EQ(page.CaptureList()->currentText(), "Mic 1");
    EXPECT_EQ(settings.Audio_Capture, 1u);
}

TEST_F(Pages, FecRadiosEnableTheSliderAndItsLabelsAtOnce)
{
    CDlgAudioConfigRemote page(av, settings, nullptr, Messages());
    page.show();
    page.ManualFECButton()->click();
    EXPECT_TRUE(page.ManualFECButton()->isChecked());
    EXPECT_FALSE(page.AutoFECButton()->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(page.FECSlider()), static_cast<QWidget*>(page.FECLowLabel()),
                       static_cast<QWidget*>(page.FECHighLabel())})
        EXPECT_TRUE(w->isEnabled());
    page.AutoFECButton()->click();
    EXPECT_TRUE(page.AutoFECButton()->isChecked());
    EXPECT_FALSE(page.ManualFECButton()->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(page.FECSlider()), static_cast<QWidget*>(page.FECLowLabel()),
                       static_cast<QWidget*>(page.FECHighLabel())})
        EXPECT_FALSE(w->isEnabled());
}

TEST_F(Pages, ALanguageChangeRefillsTheListsKeepingTheirSelection)
{
    CLanguageManager language;
    language.ScanLanguageFiles(QUILLON_ASSETS_DIR);
    ASSERT_TRUE(language.SelectByCodePage(1252));
    SetSkinLanguage(&language);
    {
        CDlgAudioConfig audio(av, settings, nullptr, Messages());
        CDlgVideoConfig video(av, settings, &preview);
        audio.show();
        video.show();
        audio.AGCList()->setCurrentIndex(2);
        audio.DenoiseList()->setCurrentIndex(0);
        video.EncodeModeList()->setCurrentIndex(1);
        EXPECT_EQ(audio.AGCList()->currentText(), "Medium");

        ASSERT_TRUE(language.SelectByCodePage(936));
        SendMessageToThreadWindows(kLanguageChangedEvent);
        QApplication::processEvents();
        EXPECT_EQ(audio.AGCList()->currentIndex(), 2);
        EXPECT_EQ(audio.AGCList()->currentText(), QString::fromUtf8("中"));
        EXPECT_EQ(audio.DenoiseList()->currentText(), QString::fromUtf8("关闭"));
        EXPECT_EQ(video.EncodeModeList()->currentIndex(), 1);
        EXPECT_EQ(video.EncodeModeList()->currentText(), QString::fromUtf8("可变码率"));
        EXPECT_EQ(audio.ASCBox()->text(), QString::fromUtf8("静音检测"));
    }
    SetSkinLanguage(nullptr);
}

TEST_F(Pages, LocalVideoPageLoadsStartsAndApplies)
{
    settings.Video_Encoder = 2; // past a list of two
    settings.Video_BitRate = 0;
    av.inputs.clear();
    CDlgVideoConfig page(av, settings, &preview);
    page.show();
    EXPECT_EQ(settings.Video_Encoder, 0u);
    EXPECT_EQ(settings.Video_BitRate, 128u);
    EXPECT_EQ(page.BitRateLabel()->text(), "128Kbps");
    EXPECT_EQ(page.FrameRateList()->currentText(), "15");
    EXPECT_EQ(page.GetDeviceCount(), 2);
    EXPECT_TRUE(calls.empty());

    page.StartVideo();
    EXPECT_EQ(calls, (Calls{"EnablePostProc 0", "EnableOverlay 1", "StartVideoCapture 0 2 0 0 128 800 600",
                            "StartLocalPreview", "SetLocalPreviewRender 1", "SetBitRate 128"}));
    EXPECT_EQ(page.HasVideo(), 1);
    EXPECT_EQ(page.SizeList()->currentText(), "640x480");
    EXPECT_EQ(page.InputList()->count(), 0);
    EXPECT_FALSE(page.InputList()->isEnabled());

    // The label follows every move of the slider.
    page.BitRateSlider()->setValue(300);
    EXPECT_EQ(page.BitRateLabel()->text(), "300Kbps");
    page.BitRateSlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(page.BitRateLabel()->text(), "310Kbps");

    calls.clear();
    page.FrameRateList()->setCurrentIndex(5);
    page.OnOK();
    EXPECT_EQ(calls, (Calls{"SetBitRate 310", "SetFrameRate 30"}));
    EXPECT_EQ(settings.Video_FrameRate, 30u);

    calls.clear();
    page.SizeList()->setCurrentIndex(1);
    av.inputs = {"Composite", "S-Video"};
    page.OnOK();
    EXPECT_EQ(calls, (Calls{"StartVideoCapture 0 1 0 0 310 800 600", "SetVideoSourceIndex 0", "SetFrameRate 30",
                            "StartLocalPreview", "SetLocalPreviewRender 1"}));
    EXPECT_TRUE(page.InputList()->isEnabled());
    EXPECT_EQ(page.InputList()->count(), 2);
}

TEST_F(Pages, NextDevice)
{
    av.videoDevices = {"Only"};
    {
        CDlgVideoConfig page(av, settings, &preview);
        page.show();
        page.SelectNextDevice();
        EXPECT_TRUE(calls.empty());
    }
    av.videoDevices = {"Cam 0", "Cam 1"};
    CDlgVideoConfig page(av, settings, &preview);
    page.show();
    page.SelectNextDevice();
    EXPECT_EQ(calls.front(), "StartVideoCapture 1 2 1 0 256 800 600");
    EXPECT_EQ(settings.Video_CaptureDev, 1u);
    calls.clear();
    EXPECT_EQ(page.SelectDevice(1), 0);
    EXPECT_EQ(page.SelectDevice(0), 1);
    EXPECT_EQ(page.GetCurDevice(), 0);
    EXPECT_EQ(calls.front(), "StartVideoCapture 0 2 1 0 256 800 600");
}

TEST_F(Pages, RemotePagesShowAReportAndGiveItsSettingsBack)
{
    settings.Audio_Capture = 1;
    settings.Audio_Play = 2;
    settings.Audio_Format = 1;
    settings.Audio_AutoFEC = 0;
    settings.Audio_FECType = 4;
    settings.Audio_AGC = 3;
    settings.Audio_PlayLocal = 1;
    settings.Video_CaptureDev = 1;
    settings.Video_Input = 1;
    settings.Video_Encoder = 0;
    settings.Video_EncodeMode = 1;
    settings.Video_BitRate = 768;
    settings.Video_Size = 1;
    settings.Video_EnableImgFilter = 1;
    settings.Video_FrameRate = 30;
    settings.videoPollingInterval = 45;
    CLanguageManager language;
    const DeviceReport sent = BuildDeviceReport(av, settings, language);
    const auto received = DeviceReport::ReadReport(sent.WriteReport());
    ASSERT_TRUE(received);

    ClientSettings mine; // the configuring client's own
    CDlgAudioConfigRemote audio(av, mine, nullptr, Messages());
    CDlgVideoConfigRemote video(av, mine, nullptr, Messages());
    audio.show();
    video.show();
    audio.FillFromReport(*received);
    video.FillFromReport(*received);
    EXPECT_EQ(audio.PlayList()->currentText(), "Speaker 2");
    EXPECT_EQ(audio.FormatList()->currentText(), "AMR-WB");
    EXPECT_TRUE(audio.FECSlider()->isEnabled());
    EXPECT_EQ(video.FrameRateList()->currentText(), "30");
    EXPECT_EQ(video.BitRateLabel()->text(), "768Kbps");
    EXPECT_EQ(video.PollIntervalEdit()->text(), "45");
    EXPECT_EQ(video.InputList()->currentText(), "S-Video");

    DeviceReport record;
    audio.BuildApply(record);
    video.BuildApply(record);
    DeviceReport expected;
    expected.settings = DeviceSettings::From(settings);
    expected.settings.Video_CameraType = 0;
    expected.settings.Video_ControlPort = 0;
    EXPECT_EQ(record.WriteApply(), expected.WriteApply());
    EXPECT_EQ(record.WriteApply().size(), 104u);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Pages, RemotePagesApplyAReceivedBlockToThisClient)
{
    CDlgAudioConfigRemote audio(av, settings, nullptr, Messages());
    CDlgVideoConfigRemote video(av, settings, nullptr, Messages());
    const DeviceSettings same = DeviceSettings::From(settings);
    audio.ApplyAudioBlock(same);
    video.ApplyVideoBlock(same);
    EXPECT_TRUE(calls.empty());

    DeviceSettings changed = same;
    changed.Audio_Capture = 1;
    changed.Video_CaptureDev = 1;
    av.capFails = true;
    av.videoFails = true;
    audio.SetHasAudio(1);
    video.SetHasVideo(1);
    audio.ApplyAudioBlock(changed);
    video.ApplyVideoBlock(changed);
    EXPECT_EQ(audio.HasAudio(), 0);
    EXPECT_EQ(video.HasVideo(), 0);
    EXPECT_EQ(messages, (std::vector<std::pair<uint32_t, int>>{{61483, 5000}, {61484, 5000}}));
}

} // namespace
