#include "DlgAudioConfig.h"

#include "ClientSettings.h"
#include "DeviceReport.h"
#include "IAvManager.h"
#include "SettingsPageControls.h"
#include "SkinMessages.h"
#include "StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

using namespace settingspage;

namespace {

// The two level lists hold levels 0 to 3 in this order of texts.
constexpr uint32_t kLevelTexts[CAudioConfig::kLevelCount] = {IDS_LEVEL_0, IDS_LEVEL_1, IDS_LEVEL_2,
                                                             IDS_LEVEL_3};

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
    else if constexpr (!std::is_same_v<T, QComboBox> && !std::is_same_v<T, QSlider>)
        control->setText(QString::fromUtf8(text));
    control->setGeometry(at);
    return control;
}

// A level list's value as the page stores it: its row is the level.
uint32_t Level(const QComboBox* list)
{
    return uint32_t(std::max(0, list->currentIndex()));
}

} // namespace

CAudioConfigPage::CAudioConfigPage(const QString& section, bool remote, IAvManager& av,
                                   ClientSettings& settings, InfoMessageFn message, Logger* log,
                                   QWidget* parent)
    : CSettingsPage(section, parent), m_rules(av, settings, OrShowMessage(std::move(message)), log),
      m_settings(settings)
{
    PaintBackground(this);
    resize(430, 330);
    // Devices.
    Control<QGroupBox>(this, 2032, "Devices", QRect(8, 4, 414, 110));
    Control<QLabel>(this, 2016, "Capture device:", QRect(20, 26, 130, 22));
    m_capture = Control<QComboBox>(this, kIdCapture, "", QRect(150, 26, 260, 22));
    Control<QLabel>(this, 2017, "Encode format:", QRect(20, 54, 130, 22));
    m_format = Control<QComboBox>(this, kIdFormat, "", QRect(150, 54, 260, 22));
    Control<QLabel>(this, 2018, "Playback device:", QRect(20, 82, 130, 22));
    m_play = Control<QComboBox>(this, kIdPlay, "", QRect(150, 82, 260, 22));

    // Processing.
    Control<QGroupBox>(this, 2034, "Processing", QRect(8, 118, 414, 104));
    m_asc = Control<QCheckBox>(this, kIdASC, "Silence detection", QRect(20, 138, 190, 22));
    m_aec = Control<QCheckBox>(this, kIdAEC, "Echo cancellation", QRect(220, 138, 190, 22));
    m_autoVolume = Control<QCheckBox>(this, kIdAutoVolume, "Automatic volume", QRect(20, 162, 190, 22));
    m_playLocal = Control<QCheckBox>(this, kIdPlayLocal, "Hear my own voice", QRect(220, 162, 190, 22));
    Control<QLabel>(this, 2042, "Gain control:", QRect(20, 190, 96, 22));
    m_agc = Control<QComboBox>(this, kIdAGC, "", QRect(116, 190, 84, 22));
    Control<QLabel>(this, 2043, "Noise suppression:", QRect(210, 190, 126, 22));
    m_denoise = Control<QComboBox>(this, kIdDenoise, "", QRect(336, 190, 76, 22));

    // Packet loss protection: a titled frame here, a hidden switch on the remote page.
    if (remote) {
        auto* frame = new QGroupBox(this);
        frame->setGeometry(8, 226, 414, 98);
        for (unsigned id : {2035u, 1068u}) {
            auto* hidden = Control<QCheckBox>(this, id, "", QRect(0, 0, 0, 0));
            hidden->hide();
        }
    } else {
        Control<QGroupBox>(this, 2035, "Protection against packet loss", QRect(8, 226, 414, 98));
    }
    m_autoFec = Control<QRadioButton>(this, kIdAutoFEC, "Automatic", QRect(20, 248, 120, 22));
    m_manualFec = Control<QRadioButton>(this, kIdManualFEC, "Set by hand", QRect(150, 248, 140, 22));
    m_fecLow = Control<QLabel>(this, kIdFECLow, "Low", QRect(20, 274, 50, 22));
    m_fec = Control<QSlider>(this, kIdFEC, "", QRect(72, 274, 280, 22));
    m_fec->setOrientation(Qt::Horizontal);
    m_fec->setTickPosition(QSlider::TicksBelow);
    m_fecHigh = Control<QLabel>(this, kIdFECHigh, "High", QRect(356, 274, 56, 22));
    Control<QLabel>(this, 2020, "A higher level protects against more loss and sends more data.",
                    QRect(20, 298, 396, 22));
    m_autoFec->setAutoExclusive(false);
    m_manualFec->setAutoExclusive(false);
    QObject::connect(m_autoFec, &QRadioButton::clicked, this, [this] { OnAutoFEC(); });
    QObject::connect(m_manualFec, &QRadioButton::clicked, this, [this] { OnManualFEC(); });
}

void CAudioConfigPage::OnInitDialog()
{
    m_fec->setRange(0, std::max(0, m_rules.FecModeCount() - 1));
    FillLevelLists();
}

void CAudioConfigPage::FillLevelLists()
{
    for (QComboBox* list : {m_agc, m_denoise}) {
        list->clear();
        for (uint32_t id : kLevelTexts)
            list->addItem(Text(id));
    }
}

void CAudioConfigPage::ShowFEC(uint32_t level, bool automatic)
{
    m_fec->setValue(int(level));
    m_autoFec->setChecked(automatic);
    m_manualFec->setChecked(!automatic);
    for (QWidget* w :
         {static_cast<QWidget*>(m_fec), static_cast<QWidget*>(m_fecLow), static_cast<QWidget*>(m_fecHigh)})
        w->setEnabled(!automatic);
}

void CAudioConfigPage::OnAutoFEC()
{
    ShowFEC(uint32_t(m_fec->value()), true);
}

void CAudioConfigPage::OnManualFEC()
{
    ShowFEC(uint32_t(m_fec->value()), false);
}

void CAudioConfigPage::TranslateTexts(bool apply)
{
    const int agc = m_agc->currentIndex();
    const int denoise = m_denoise->currentIndex();
    FillLevelLists();
    m_agc->setCurrentIndex(agc);
    m_denoise->setCurrentIndex(denoise);
    CDBDialog::TranslateTexts(apply);
}

CDlgAudioConfig::CDlgAudioConfig(IAvManager& av, ClientSettings& settings, QWidget* parent,
                                 InfoMessageFn message, Logger* log)
    : CAudioConfigPage(QStringLiteral("CDlgAudioConfig"), false, av, settings, std::move(message), log,
                       parent)
{}

void CDlgAudioConfig::OnInitDialog()
{
    CAudioConfigPage::OnInitDialog();
    LoadSettings();
}

void CDlgAudioConfig::LoadSettings()
{
    ClientSettings& s = m_settings;
    m_asc->setChecked(s.Audio_ASC != 0);
    m_playLocal->setChecked(s.Audio_PlayLocal != 0);
    m_autoVolume->setChecked(s.Audio_AutoVolume != 0);
    m_aec->setChecked(s.Audio_AEC != 0);
    m_denoise->setCurrentIndex(s.Audio_Denoise < CAudioConfig::kLevelCount ? int(s.Audio_Denoise) : -1);
    m_agc->setCurrentIndex(s.Audio_AGC < CAudioConfig::kLevelCount ? int(s.Audio_AGC) : -1);
    m_rules.TakeLiveFecLevel();
    ShowFEC(s.Audio_FECType, s.Audio_AutoFEC == 1);

    // Each entry carries its device's index: a device whose name cannot be
    // read leaves no entry and the ones after it keep their own numbers.
    IAvManager& av = m_rules.Av();
    char name[256];
    auto fill = [&](QComboBox* list, int count, auto nameOf, uint32_t& setting) {
        list->clear();
        for (int i = 0; i < count; ++i) {
            name[0] = 0;
            if (nameOf(i))
                list->addItem(QString::fromUtf8(name, int(strnlen(name, sizeof name))), i);
        }
        if (!SelectData(list, int(setting)) && list->count() > 0) {
            list->setCurrentIndex(0);
            setting = uint32_t(list->itemData(0).toInt());
        }
    };
    fill(
        m_play, av.GetPlayDevicesCount(),
        [&](int i) { return av.GetPlayDeviceName(unsigned(i), name, sizeof name) != 0; }, s.Audio_Play);
    fill(
        m_capture, av.GetCapDevicesCount(),
        [&](int i) { return av.GetCapDeviceName(unsigned(i), name, sizeof name) != 0; }, s.Audio_Capture);
    fill(
        m_format, av.GetEncodeFormatCount(),
        [&](int i) {
            uint8_t codec = 0;
            return av.GetEncodeFormatName(uint8_t(i), codec, name, sizeof name) != 0;
        },
        s.Audio_Format);
}

void CDlgAudioConfig::OnOK()
{
    DeviceSettings wanted = DeviceSettings::From(m_settings);
    wanted.Audio_Play = uint32_t(std::max(0, SelectedData(m_play)));
    wanted.Audio_Capture = uint32_t(std::max(0, SelectedData(m_capture)));
    wanted.Audio_Format = uint32_t(std::max(0, SelectedData(m_format)));
    wanted.Audio_AutoVolume = m_autoVolume->isChecked();
    wanted.Audio_Denoise = Level(m_denoise);
    wanted.Audio_PlayLocal = m_playLocal->isChecked();
    wanted.Audio_FECType = uint32_t(m_fec->value());
    wanted.Audio_AutoFEC = m_autoFec->isChecked();
    wanted.Audio_ASC = m_asc->isChecked();
    wanted.Audio_AEC = m_aec->isChecked();
    wanted.Audio_AGC = Level(m_agc);
    m_hasAudio = m_rules.ApplyLocal(wanted, m_hasAudio);
}

void CDlgAudioConfig::StartAudio()
{
    m_hasAudio = m_rules.StartAudio();
}

CDlgAudioConfigRemote::CDlgAudioConfigRemote(IAvManager& av, ClientSettings& settings, QWidget* parent,
                                             InfoMessageFn message, Logger* log)
    : CAudioConfigPage(QStringLiteral("CDlgAudioConfigRemote"), true, av, settings, std::move(message), log,
                       parent)
{}

void CDlgAudioConfigRemote::FillFromReport(const DeviceReport& report)
{
    const DeviceSettings& r = report.settings;
    FillNames(m_play, report.lists[DeviceReport::kAudioPlays]);
    SelectData(m_play, int(r.Audio_Play));
    FillNames(m_capture, report.lists[DeviceReport::kAudioCaptures]);
    SelectData(m_capture, int(r.Audio_Capture));
    FillNames(m_format, report.lists[DeviceReport::kAudioFormats]);
    SelectData(m_format, int(r.Audio_Format & 0xFF));
    m_asc->setChecked(r.Audio_ASC != 0);
    m_playLocal->setChecked(r.Audio_PlayLocal != 0);
    m_aec->setChecked(r.Audio_AEC != 0);
    m_autoVolume->setChecked(r.Audio_AutoVolume != 0);
    m_denoise->setCurrentIndex(r.Audio_Denoise < CAudioConfig::kLevelCount ? int(r.Audio_Denoise) : -1);
    m_agc->setCurrentIndex(r.Audio_AGC < CAudioConfig::kLevelCount ? int(r.Audio_AGC) : -1);
    ShowFEC(r.Audio_FECType, r.Audio_AutoFEC == 1);
}

void CDlgAudioConfigRemote::BuildApply(DeviceReport& record) const
{
    DeviceSettings& r = record.settings;
    r.Audio_Capture = uint32_t(SelectedData(m_capture));
    r.Audio_Play = uint32_t(SelectedData(m_play));
    r.Audio_Format = uint32_t(SelectedData(m_format)) & 0xFF;
    r.Audio_PlayLocal = m_playLocal->isChecked();
    r.Audio_Denoise = uint32_t(m_denoise->currentIndex());
    r.Audio_FECType = uint32_t(m_fec->value());
    r.Audio_AutoFEC = m_autoFec->isChecked();
    r.Audio_ASC = m_asc->isChecked();
    r.Audio_AEC = m_aec->isChecked();
    r.Audio_AGC = uint32_t(m_agc->currentIndex());
    r.Audio_AutoVolume = m_autoVolume->isChecked();
}

void CDlgAudioConfigRemote::ApplyAudioBlock(const DeviceSettings& block)
{
    m_hasAudio = m_rules.ApplyAudioBlock(block, m_hasAudio);
}
