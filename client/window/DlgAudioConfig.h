#pragma once
#include "AudioConfig.h"
#include "SettingsPage.h"

class DeviceReport;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;

// What the local and the remote audio page share: their controls (same ids
// on both), the two level lists and the FEC radios with their slider.
class CAudioConfigPage : public CSettingsPage
{
public:
    static constexpr unsigned kIdCapture = 1061;
    static constexpr unsigned kIdFormat = 1062;
    static constexpr unsigned kIdPlay = 1059;
    static constexpr unsigned kIdPlayLocal = 1067;
    static constexpr unsigned kIdASC = 1035;
    static constexpr unsigned kIdAEC = 1036;
    static constexpr unsigned kIdAutoVolume = 2044;
    static constexpr unsigned kIdAGC = 2067;
    static constexpr unsigned kIdDenoise = 2065;
    static constexpr unsigned kIdAutoFEC = 2036;
    static constexpr unsigned kIdManualFEC = 2037;
    static constexpr unsigned kIdFEC = 2033;
    static constexpr unsigned kIdFECLow = 2015;
    static constexpr unsigned kIdFECHigh = 2019;

    void OnAutoFEC();
    void OnManualFEC();
    // Refills the two level lists in the new language, keeping their selections.
    void TranslateTexts(bool apply) override;

    QComboBox* CaptureList() const { return m_capture; }
    QComboBox* FormatList() const { return m_format; }
    QComboBox* PlayList() const { return m_play; }
    QComboBox* AGCList() const { return m_agc; }
    QComboBox* DenoiseList() const { return m_denoise; }
    QCheckBox* PlayLocalBox() const { return m_playLocal; }
    QCheckBox* ASCBox() const { return m_asc; }
    QCheckBox* AECBox() const { return m_aec; }
    QCheckBox* AutoVolumeBox() const { return m_autoVolume; }
    QRadioButton* AutoFECButton() const { return m_autoFec; }
    QRadioButton* ManualFECButton() const { return m_manualFec; }
    QSlider* FECSlider() const { return m_fec; }
    QLabel* FECLowLabel() const { return m_fecLow; }
    QLabel* FECHighLabel() const { return m_fecHigh; }

    // has-audio: 1 when the last capture start succeeded. The dialog sets it
    // from the own participant entry before it applies values.
    int HasAudio() const { return m_hasAudio; }
    void SetHasAudio(int on) { m_hasAudio = on; }

protected:
    CAudioConfigPage(const QString& section, bool remote, IAvManager& av, ClientSettings& settings,
                     InfoMessageFn message, Logger* log, QWidget* parent);
    void OnInitDialog() override;
    void FillLevelLists();
    void ShowFEC(uint32_t level, bool automatic);

    CAudioConfig m_rules;
    ClientSettings& m_settings;
    int m_hasAudio = 0;
    QComboBox* m_capture;
    QComboBox* m_format;
    QComboBox* m_play;
    QComboBox* m_agc;
    QComboBox* m_denoise;
    QCheckBox* m_playLocal;
    QCheckBox* m_asc;
    QCheckBox* m_aec;
    QCheckBox* m_autoVolume;
    QRadioButton* m_autoFec;
    QRadioButton* m_manualFec;
    QSlider* m_fec;
    QLabel* m_fecLow;
    QLabel* m_fecHigh;
};

// The audio page of the local settings dialog.
class CDlgAudioConfig : public CAudioConfigPage
{
public:
    // Without `message` failures show as information messages.
    CDlgAudioConfig(IAvManager& av, ClientSettings& settings, QWidget* parent = nullptr,
                    InfoMessageFn message = {}, Logger* log = nullptr);

    void LoadSettings();
    // Applies what differs from the settings (the settings dialog's OK).
    void OnOK() override;
    // The devices and processing at the conference window's start.
    void StartAudio();

protected:
    void OnInitDialog() override;
};

// The audio page of the remote settings dialog: shows a participant's report,
// builds the audio part of an apply record, and applies a received one here.
class CDlgAudioConfigRemote : public CAudioConfigPage
{
public:
    CDlgAudioConfigRemote(IAvManager& av, ClientSettings& settings, QWidget* parent = nullptr,
                          InfoMessageFn message = {}, Logger* log = nullptr);

    void FillFromReport(const DeviceReport& report);
    void BuildApply(DeviceReport& record) const;
    void ApplyAudioBlock(const DeviceSettings& block);
};
