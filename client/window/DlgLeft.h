#pragma once
#include "DBDialog.h"
#include "HDMixer.h"
#include "MixerBackend.h"

#include <QImage>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CBmpButton;
class CCmdManager;
class CDBProgressCtrl;
class CDBSliderCtrl;
class CInputLineVolume;
class CLeftTabCtrl;
class CMasterOutputVolume;
class CMixerVolume;
class CUserListCtrl;
class CUserManager;
class IAvManager;
class IDeviceSettings;
class IUserVideoArea;
class QTextEdit;
struct LoginParams;

// The left-hand panel of the conference window: the accordion with the
// participant list and the event log, and along the bottom the audio strip
// (mute box, level meter and volume slider for the microphone and for the
// speakers). It decides, with the two audio flags, whether the own audio is
// sent.
class CDlgLeft : public CDBDialog
{
public:
    struct Context
    {
        CUserManager& users;
        CCmdManager& commands;
        IAvManager& av;
        const LoginParams& login;
        // Where the volume objects find the sound card's mixer; none: no mixer.
        MixerContext mixer;
        IUserVideoArea* video = nullptr;
        IDeviceSettings* settings = nullptr;
        // The main frame's recording toggle.
        std::function<void()> recordToggle;
        // The recorder's writer ended on its own; true for a full disk.
        std::function<void(bool diskFull)> recordWriterEnded;
    };

    static constexpr int kMuteMicrophoneId = 2013;
    static constexpr int kMuteSpeakerId = 2014;
    static constexpr int kRecordCommand = 1010;
    static constexpr int kMeterPeriodMs = 100;
    static constexpr int kAudioStripHeight = 49;

    CDlgLeft(const Context& context, QWidget* parent = nullptr);
    ~CDlgLeft() override;

    // Operations of the conference window.
    int AddUser(uint32_t userId);
    void RemoveUser(uint32_t userId);
    int UpdateUser(uint32_t userId);
    void SetSpeakState(uint8_t state);
    // The buttons these hid are never shown in this panel, so nothing is left to do.
    void HideControlButtons() {}
    void UpdateControlMenu(uint8_t) {}
    void HideRecordButtons() {}
    void AppendSysLog(const QString& title, const QString& text);
    // Title and text from the "SysInfoLog" section, the text's one %s being argument.
    void LogSysInfo(uint32_t titleId, uint32_t textId, const std::string& argument);
    // A command posted to the panel: the recorder sends 1010 with parameter 0
    // as its size warning, and with its error state when its writer ended.
    void OnCommand(int commandId, int param = 0);

    // The process-wide audio flags: own audio leaves exactly while speaking and not muted.
    static bool IsMicrophoneMuted() { return s_microphoneMuted.load(); }
    static bool IsOwnSpeaking() { return s_ownSpeaking.load(); }

    // One tick of the meters' timer.
    void OnMeterTimer();
    void TranslateTexts(bool apply) override;

    CLeftTabCtrl* Accordion() const { return m_accordion; }
    CUserListCtrl* UserList() const { return m_userList; }
    QTextEdit* EventLog() const { return m_log; }
    CDBSliderCtrl* SpeakerSlider() const { return m_speakerSlider; }
    CDBSliderCtrl* MicrophoneSlider() const { return m_microphoneSlider; }
    CDBProgressCtrl* SpeakerMeter() const { return m_speakerMeter; }
    CDBProgressCtrl* MicrophoneMeter() const { return m_microphoneMeter; }
    CBmpButton* SpeakerMute() const { return m_speakerMute; }
    CBmpButton* MicrophoneMute() const { return m_microphoneMute; }
    CMixerVolume* MicrophoneVolume() const { return m_microphoneVolume.get(); }

    // The conversions between slider positions and raw volumes, in 64 bits.
    // A range whose ends are equal maps everything to the slider's minimum
    // and gives no volume.
    static bool SliderToVolume(int position, int sliderMin, int sliderMax, uint32_t volumeMin,
                               uint32_t volumeMax, uint32_t& volume);
    static int VolumeToSlider(uint32_t volume, int sliderMin, int sliderMax, uint32_t volumeMin,
                              uint32_t volumeMax);
    // A level of 0..100 on a meter's range.
    static int MeterPosition(int level, int low, int high);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    void BindMixer();
    void SetMicrophoneStart();
    void LayoutPanel();
    void OnScroll(CDBSliderCtrl& slider, int code, int position);
    // Sets the slider from a raw volume; a failed read leaves it where it is.
    void ShowVolume(CDBSliderCtrl* slider, CMixerVolume* volume, uint32_t value);
    void UpdateSending();

    static void OnSpeakerVolume(uint32_t volume, void* user);
    static void OnSpeakerMute(uint32_t mute, void* user);
    static void OnMicrophoneVolume(uint32_t volume, void* user);

    static std::atomic<int> s_microphoneMuted;
    static std::atomic<int> s_ownSpeaking;

    Context m_ctx;
    CLeftTabCtrl* m_accordion = nullptr;
    CUserListCtrl* m_userList = nullptr;
    QTextEdit* m_log = nullptr;
    QImage m_bottomImage;
    int m_bottomHeight = 0;
    CDBSliderCtrl* m_speakerSlider = nullptr;
    CDBSliderCtrl* m_microphoneSlider = nullptr;
    CDBProgressCtrl* m_speakerMeter = nullptr;
    CDBProgressCtrl* m_microphoneMeter = nullptr;
    CBmpButton* m_speakerMute = nullptr;
    CBmpButton* m_microphoneMute = nullptr;
    std::unique_ptr<CMasterOutputVolume> m_speakerVolume;
    std::unique_ptr<CMixerVolume> m_microphoneVolume;
    std::unique_ptr<CInputLineVolume> m_recordSource;
    std::unique_ptr<CHDMixer> m_waveInMixer;
    QTimer m_meterTimer;
};
