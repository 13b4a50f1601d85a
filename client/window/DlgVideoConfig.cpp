#include "DlgVideoConfig.h"

#include "BmpButton.h"
#include "ClientSettings.h"
#include "DeviceReport.h"
#include "DrawSliderCtrl.h"
#include "IAvManager.h"
#include "SettingsPageControls.h"
#include "SkinMessages.h"
#include "StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <climits>

using namespace settingspage;

namespace {

constexpr int kDefaultRate = 15;

InfoMessageFn OrShowMessage(InfoMessageFn message)
{
    if (message)
        return message;
    return [](uint32_t id, int ms) { ShowInfoMessageById(id, unsigned(ms)); };
}

template <class T> T* Control(QWidget* parent, unsigned id, const char* text, QRect at)
{
    auto* control = new T(parent);
    SetControlId(control, id);
    if constexpr (std::is_same_v<T, QGroupBox>)
        control->setTitle(QString::fromUtf8(text));
    else if constexpr (std::is_base_of_v<QAbstractButton, T> || std::is_same_v<T, QLabel>)
        control->setText(QString::fromUtf8(text));
    control->setGeometry(at);
    return control;
}

// The device's own windows may fail in ways of their own; the page goes on.
template <class F> void Guarded(F call)
{
    try {
        call();
    } catch (...) {
    }
}

// A list row from a stored index: the index itself when the list has it, else 0.
void SelectStored(QComboBox* list, uint32_t& setting)
{
    if (list->count() == 0)
        return;
    if (setting >= uint32_t(list->count()))
        setting = 0;
    list->setCurrentIndex(int(setting));
}

} // namespace

int CVideoConfigPage::FrameRateRow(uint32_t fps)
{
    for (int row = 0; row < int(std::size(kFrameRates)); ++row)
        if (kFrameRates[row] == fps)
            return row;
    return FrameRateRow(kDefaultRate);
}

uint32_t CVideoConfigPage::FrameRateOfRow(int row)
{
    return row >= 0 && row < int(std::size(kFrameRates)) ? kFrameRates[row] : kDefaultRate;
}

CVideoConfigPage::CVideoConfigPage(const QString& section, bool remote, IAvManager& av,
                                   ClientSettings& settings, ILocalPreview* preview, InfoMessageFn message,
                                   Logger* log, QWidget* parent)
    : CSettingsPage(section, parent), m_rules(av, settings, preview, OrShowMessage(std::move(message)), log),
      m_settings(settings)
{
    PaintBackground(this);
    resize(430, 276);
    Control<QGroupBox>(this, 2034, "Capture", QRect(8, 4, 414, 172));
    Control<QLabel>(this, 2017, "Camera:", QRect(20, 26, 88, 22));
    m_device = Control<QComboBox>(this, kIdDevice, "", QRect(110, 26, 230, 22));
    m_properties = Control<CCommonButton>(this, kIdProperties, "Settings", QRect(346, 26, 66, 22));
    Control<QLabel>(this, 2018, "Picture size:", QRect(20, 54, 88, 22));
    m_size = Control<QComboBox>(this, kIdSize, "", QRect(110, 54, 230, 22));
    Control<QLabel>(this, 2020, "Input:", QRect(20, 82, 88, 22));
    m_input = Control<QComboBox>(this, kIdInput, "", QRect(110, 82, 230, 22));
    m_crossBar = Control<CCommonButton>(this, kIdCrossBar, "Crossbar", QRect(346, 82, 66, 22));
    Control<QLabel>(this, 2021, "Encoder:", QRect(20, 110, 88, 22));
    m_encoder = Control<QComboBox>(this, kIdEncoder, "", QRect(110, 110, 110, 22));
    Control<QLabel>(this, 2024, "Mode:", QRect(228, 110, 50, 22));
    m_encodeMode = Control<QComboBox>(this, kIdEncodeMode, "", QRect(280, 110, 132, 22));
    Control<QLabel>(this, 2026, "Frame rate:", QRect(20, 140, 88, 22));
    m_frameRate = Control<QComboBox>(this, kIdFrameRate, "", QRect(110, 140, 60, 22));
    for (uint32_t fps : kFrameRates)
        m_frameRate->addItem(QString::number(fps));
    Control<QLabel>(this, 2054, "Bit rate:", QRect(180, 140, 60, 22));
    m_bitRate = Control<CDrawSliderCtrl>(this, kIdBitRate, "", QRect(240, 140, 110, 22));
    m_bitRateText = Control<QLabel>(this, kIdBitRateText, "", QRect(354, 140, 64, 22));
    m_bitRateText->setTextFormat(Qt::PlainText);
    SetBitRateRange();

    Control<QGroupBox>(this, 2035, "Display", QRect(8, 182, 414, 86));
    m_imgFilter = Control<QCheckBox>(this, kIdImgFilter, "Smooth received pictures", QRect(20, 204, 196, 22));
    m_overlay = Control<QCheckBox>(this, kIdOverlay, "Use overlay surfaces", QRect(220, 204, 196, 22));

    QObject::connect(m_bitRate, &QSlider::valueChanged, this, [this](int kbps) { OnBitRateMoved(kbps); });
    QObject::connect(m_properties, &QPushButton::clicked, this, [this] {
        Guarded([this] { m_rules.Av().ShowPropertyPage(reinterpret_cast<void*>(winId())); });
    });
    QObject::connect(m_crossBar, &QPushButton::clicked, this, [this] {
        Guarded([this] { m_rules.Av().ShowCrossBarPage(reinterpret_cast<void*>(winId())); });
    });
    if (remote) {
        m_properties->hide();
        m_crossBar->hide();
    }
}

void CVideoConfigPage::SetBitRateRange()
{
    m_bitRate->setRange(0, int(CVideoConfig::kMaxBitRate));
    m_bitRate->setPageStep(10);
    m_bitRate->setSingleStep(10);
}

void CVideoConfigPage::OnBitRateMoved(int kbps)
{
    m_bitRateText->setText(QString::asprintf("%dKbps", kbps));
    m_bitRateText->repaint();
}

void CVideoConfigPage::FillEncodeModes()
{
    m_encodeMode->clear();
    m_encodeMode->addItem(Text(IDS_ENCODE_MODE_0), 0);
    m_encodeMode->addItem(Text(IDS_ENCODE_MODE_1), 1);
}

void CVideoConfigPage::TranslateTexts(bool apply)
{
    const int mode = m_encodeMode->currentIndex();
    FillEncodeModes();
    m_encodeMode->setCurrentIndex(mode);
    CDBDialog::TranslateTexts(apply);
}

CDlgVideoConfig::CDlgVideoConfig(IAvManager& av, ClientSettings& settings, ILocalPreview* preview,
                                 QWidget* parent, Logger* log)
    // A failed local start shows nothing.
    : CVideoConfigPage(
          QStringLiteral("CDlgVideoConfig"), false, av, settings, preview, [](uint32_t, int) {}, log, parent)
{
    m_polling =
        Control<QCheckBox>(this, kIdPolling, "Show the videos in turn, every", QRect(20, 236, 220, 22));
    m_pollingInterval = Control<QComboBox>(this, kIdPollingInterval, "", QRect(244, 236, 80, 22));
    for (uint32_t seconds : kPollingIntervals)
        m_pollingInterval->addItem(QStringLiteral("%1 sec").arg(seconds));
}

void CDlgVideoConfig::OnInitDialog()
{
    FillEncodeModes();
    LoadSettings();
}

void CDlgVideoConfig::LoadSettings()
{
    ClientSettings& s = m_settings;
    m_sizeIndex = int(s.Video_Size);
    SelectData(m_size, m_sizeIndex);
    m_imgFilter->setChecked(s.Video_EnableImgFilter != 0);
    m_overlay->setChecked(s.Video_UserOverlay != 0);
    m_polling->setChecked(s.videoPolling != 0);

    SetBitRateRange();
    if (s.Video_BitRate == 0)
        s.Video_BitRate = CVideoConfig::kDefaultBitRate;
    m_bitRate->setValue(int(s.Video_BitRate));
    OnBitRateMoved(int(s.Video_BitRate));

    std::vector<std::string> names;
    m_rules.Av().EnumDevices(names);
    FillNames(m_device, names);
    SelectStored(m_device, s.Video_CaptureDev);
    m_rules.Av().EnumEncoders(names);
    FillNames(m_encoder, names);
    SelectStored(m_encoder, s.Video_Encoder);
    SelectStored(m_encodeMode, s.Video_EncodeMode);
    m_input->setEnabled(m_input->count() > 0);

    int row = 2;
    for (int i = 0; i < int(std::size(kPollingIntervals)); ++i)
        if (kPollingIntervals[i] == m_pollInterval)
            row = i;
    m_pollingInterval->setCurrentIndex(row);
    m_frameRate->setCurrentIndex(FrameRateRow(s.Video_FrameRate));
}

void CDlgVideoConfig::ShowCaptureLists()
{
    m_size->clear();
    for (size_t i = 0; i < m_rules.Formats().size(); ++i)
        m_size->addItem(QString::fromStdString(m_rules.Formats()[i]), int(i));
    SelectData(m_size, int(m_settings.Video_Size));
    FillNames(m_input, m_rules.Inputs());
    m_input->setEnabled(m_input->count() > 0);
    SelectData(m_input, int(m_settings.Video_Input));
}

int CDlgVideoConfig::StartCapture()
{
    m_input->setEnabled(false);
    m_input->clear();
    const int started = m_rules.StartLocalCapture();
    if (started)
        ShowCaptureLists();
    return started;
}

void CDlgVideoConfig::StartVideo()
{
    m_hasVideo = m_rules.StartVideo();
    if (m_hasVideo)
        ShowCaptureLists();
    else
        m_input->setEnabled(false);
}

void CDlgVideoConfig::OnOK()
{
    const ClientSettings& s = m_settings;
    DeviceSettings wanted = DeviceSettings::From(s);
    wanted.Video_CaptureDev = uint32_t(std::max(0, SelectedData(m_device)));
    wanted.Video_Encoder = uint32_t(std::max(0, SelectedData(m_encoder)));
    wanted.Video_EncodeMode = uint32_t(std::max(0, SelectedData(m_encodeMode)));
    wanted.Video_Input = uint32_t(std::max(0, SelectedData(m_input)));
    if (SelectedData(m_size) >= 0)
        m_sizeIndex = SelectedData(m_size);
    wanted.Video_Size = uint32_t(m_sizeIndex);
    wanted.Video_BitRate = uint32_t(m_bitRate->value());
    wanted.Video_UserOverlay = m_overlay->isChecked();
    wanted.Video_EnableImgFilter = m_imgFilter->isChecked();
    const int row = m_pollingInterval->currentIndex();
    m_pollInterval = row >= 0 && row < int(std::size(kPollingIntervals)) ? kPollingIntervals[row] : 15;
    wanted.pollingInterval = m_pollInterval;
    wanted.Video_FrameRate = FrameRateOfRow(m_frameRate->currentIndex());

    const bool restart = wanted.Video_CaptureDev != s.Video_CaptureDev || wanted.Video_Size != s.Video_Size ||
                         wanted.Video_Encoder != s.Video_Encoder ||
                         wanted.Video_EncodeMode != s.Video_EncodeMode;
    if (restart) {
        m_input->setEnabled(false);
        m_input->clear();
    }
    m_hasVideo = m_rules.ApplyLocal(wanted, m_polling->isChecked(), m_hasVideo);
    if (restart && m_hasVideo)
        ShowCaptureLists();
}

int CDlgVideoConfig::GetDeviceCount() const
{
    return m_device->count();
}

int CDlgVideoConfig::GetCurDevice() const
{
    return m_device->currentIndex();
}

int CDlgVideoConfig::SelectDevice(uint8_t index)
{
    m_input->setEnabled(false);
    if (!m_rules.SelectDevice(index, GetDeviceCount(), m_hasVideo)) {
        m_input->setEnabled(m_input->count() > 0);
        return 0;
    }
    m_input->clear();
    if (m_hasVideo)
        ShowCaptureLists();
    SelectData(m_device, index);
    return 1;
}

void CDlgVideoConfig::SelectNextDevice()
{
    const int count = m_device->count();
    if (count == 0)
        return;
    const int current = m_device->currentIndex();
    const int next = (current + 1) % count;
    if (next == current)
        return;
    m_device->setCurrentIndex(next);
    if (m_applyAll)
        m_applyAll();
    else
        OnOK();
}

CDlgVideoConfigRemote::CDlgVideoConfigRemote(IAvManager& av, ClientSettings& settings, QWidget* parent,
                                             InfoMessageFn message, Logger* log)
    : CVideoConfigPage(QStringLiteral("CDlgVideoConfigRemote"), true, av, settings, nullptr,
                       std::move(message), log, parent)
{
    Control<QLabel>(this, 2022, "Show the videos in turn, every", QRect(20, 236, 220, 22));
    m_pollEdit = Control<QLineEdit>(this, kIdPollInterval, "", QRect(244, 236, 60, 22));
    m_pollEdit->setValidator(new QIntValidator(INT_MIN, INT_MAX, m_pollEdit));
    Control<QLabel>(this, 2023, "seconds", QRect(310, 236, 100, 22));
    FillEncodeModes();
}

void CDlgVideoConfigRemote::FillFromReport(const DeviceReport& report)
{
    const DeviceSettings& r = report.settings;
    FillNames(m_device, report.lists[DeviceReport::kVideoDevices]);
    SelectData(m_device, int(r.Video_CaptureDev));
    FillNames(m_input, report.lists[DeviceReport::kVideoInputs]);
    SelectData(m_input, int(r.Video_Input));
    FillNames(m_size, report.lists[DeviceReport::kVideoFormats]);
    SelectData(m_size, int(r.Video_Size));
    FillNames(m_encoder, report.lists[DeviceReport::kVideoEncoders]);
    SelectData(m_encoder, int(r.Video_Encoder));
    // The reporter's mode names are its language's; this user reads this client's.
    FillEncodeModes();
    SelectData(m_encodeMode, int(r.Video_EncodeMode));
    m_imgFilter->setChecked(r.Video_EnableImgFilter != 0);
    m_overlay->setChecked(r.Video_UserOverlay != 0);
    SetBitRateRange();
    m_bitRate->setValue(int(r.Video_BitRate));
    OnBitRateMoved(m_bitRate->value());
    m_pollEdit->setText(QString::number(int32_t(r.pollingInterval)));
    m_frameRate->setCurrentIndex(FrameRateRow(r.Video_FrameRate));
}

void CDlgVideoConfigRemote::BuildApply(DeviceReport& record) const
{
    DeviceSettings& r = record.settings;
    r.Video_CaptureDev = uint32_t(SelectedData(m_device));
    r.Video_Input = uint32_t(SelectedData(m_input));
    r.Video_Encoder = uint32_t(SelectedData(m_encoder));
    r.Video_EncodeMode = uint32_t(SelectedData(m_encodeMode));
    r.Video_BitRate = uint32_t(m_bitRate->value());
    r.Video_Size = uint32_t(SelectedData(m_size));
    r.Video_EnableImgFilter = m_imgFilter->isChecked();
    r.Video_UserOverlay = m_overlay->isChecked();
    r.pollingInterval = uint32_t(m_pollEdit->text().toInt());
    r.Video_FrameRate = FrameRateOfRow(m_frameRate->currentIndex());
}

void CDlgVideoConfigRemote::ApplyVideoBlock(const DeviceSettings& block)
{
    m_hasVideo = m_rules.ApplyVideoBlock(block, m_hasVideo);
}
