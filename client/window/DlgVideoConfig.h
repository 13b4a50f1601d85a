#pragma once
#include <functional>

#include "SettingsPage.h"
#include "VideoConfig.h"

class CCommonButton;
class CDrawSliderCtrl;
class DeviceReport;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// What the local and the remote video page share: the device, format,
// input, encoder and mode lists, the frame-rate list, the bit-rate slider
// with its label and the two render switches.
class CVideoConfigPage : public CSettingsPage
{
public:
    static constexpr unsigned kIdDevice = 1066;
    static constexpr unsigned kIdProperties = 1026;
    static constexpr unsigned kIdSize = 1040;
    static constexpr unsigned kIdInput = 1029;
    static constexpr unsigned kIdCrossBar = 2045;
    static constexpr unsigned kIdEncoder = 2025;
    static constexpr unsigned kIdEncodeMode = 2027;
    static constexpr unsigned kIdFrameRate = 2053;
    static constexpr unsigned kIdBitRate = 1027;
    static constexpr unsigned kIdBitRateText = 1028;
    static constexpr unsigned kIdImgFilter = 2007;
    static constexpr unsigned kIdOverlay = 2008;

    // Frame rates by list row (both pages offer 30).
    static constexpr uint32_t kFrameRates[] = {5, 10, 15, 20, 25, 30};
    static int FrameRateRow(uint32_t fps);
    static uint32_t FrameRateOfRow(int row);

    // The encode-mode list is refilled in the new language, keeping its selection.
    void TranslateTexts(bool apply) override;
    // Slider moves: the label shows the position as "%dKbps".
    void OnBitRateMoved(int kbps);

    QComboBox* DeviceList() const { return m_device; }
    QComboBox* SizeList() const { return m_size; }
    QComboBox* InputList() const { return m_input; }
    QComboBox* EncoderList() const { return m_encoder; }
    QComboBox* EncodeModeList() const { return m_encodeMode; }
    QComboBox* FrameRateList() const { return m_frameRate; }
    CDrawSliderCtrl* BitRateSlider() const { return m_bitRate; }
    QLabel* BitRateLabel() const { return m_bitRateText; }
    QCheckBox* ImgFilterBox() const { return m_imgFilter; }
    QCheckBox* OverlayBox() const { return m_overlay; }

    // has-video: 1 when the last capture start succeeded. The dialog sets it
    // from the own participant entry before it applies values.
    int HasVideo() const { return m_hasVideo; }
    void SetHasVideo(int on) { m_hasVideo = on; }

protected:
    CVideoConfigPage(const QString& section, bool remote, IAvManager& av, ClientSettings& settings,
                     ILocalPreview* preview, InfoMessageFn message, Logger* log, QWidget* parent);
    void FillEncodeModes();
    void SetBitRateRange();

    CVideoConfig m_rules;
    ClientSettings& m_settings;
    int m_hasVideo = 0;
    QComboBox* m_device;
    QComboBox* m_size;
    QComboBox* m_input;
    QComboBox* m_encoder;
    QComboBox* m_encodeMode;
    QComboBox* m_frameRate;
    CDrawSliderCtrl* m_bitRate;
    QLabel* m_bitRateText;
    QCheckBox* m_imgFilter;
    QCheckBox* m_overlay;
    CCommonButton* m_properties;
    CCommonButton* m_crossBar;
};

// The video page of the local settings dialog.
class CDlgVideoConfig : public CVideoConfigPage
{
public:
    static constexpr unsigned kIdPolling = 2009;
    static constexpr unsigned kIdPollingInterval = 2055;
    static constexpr uint32_t kPollingIntervals[] = {5, 10, 15, 20, 30, 45, 60};

    // `preview` is the video area's own preview (may be null).
    CDlgVideoConfig(IAvManager& av, ClientSettings& settings, ILocalPreview* preview,
                    QWidget* parent = nullptr, Logger* log = nullptr);

    void LoadSettings();
    // Applies what differs from the settings (the settings dialog's OK).
    void OnOK() override;
    // Render switches, the capture and the bit rate at the window's start.
    void StartVideo();

    int GetDeviceCount() const;
    int GetCurDevice() const;
    // 1 when switched to device `index`.
    int SelectDevice(uint8_t index);
    // The next device of the list (after the last the first), applied
    // through `applyAll` (the settings dialog's OK); one device: nothing.
    void SelectNextDevice();
    void SetApplyAll(std::function<void()> applyAll) { m_applyAll = std::move(applyAll); }

    QCheckBox* PollingBox() const { return m_polling; }
    QComboBox* PollingIntervalList() const { return m_pollingInterval; }
    int SizeIndex() const { return m_sizeIndex; }

protected:
    void OnInitDialog() override;

private:
    int StartCapture();
    void ShowCaptureLists();

    QCheckBox* m_polling;
    QComboBox* m_pollingInterval;
    int m_sizeIndex = 4;
    uint32_t m_pollInterval = 15;
    std::function<void()> m_applyAll;
};

// The video page of the remote settings dialog.
class CDlgVideoConfigRemote : public CVideoConfigPage
{
public:
    static constexpr unsigned kIdPollInterval = 1025;

    CDlgVideoConfigRemote(IAvManager& av, ClientSettings& settings, QWidget* parent = nullptr,
                          InfoMessageFn message = {}, Logger* log = nullptr);

    void FillFromReport(const DeviceReport& report);
    void BuildApply(DeviceReport& record) const;
    void ApplyVideoBlock(const DeviceSettings& block);

    QLineEdit* PollIntervalEdit() const { return m_pollEdit; }

private:
    QLineEdit* m_pollEdit;
};
