#include "DlgLeft.h"

#include "BmpButton.h"
#include "DBProgressCtrl.h"
#include "DBSliderCtrl.h"
#include "IAvManager.h"
#include "InputLineVolume.h"
#include "InputSourceVolume.h"
#include "InputVolume.h"
#include "LanguageManager.h"
#include "LeftTabCtrl.h"
#include "MasterOutputVolume.h"
#include "PackText.h"
#include "RecordWindow.h"
#include "SkinFiles.h"
#include "SkinLanguage.h"
#include "SkinMessages.h"
#include "StringIds.h"
#include "UserListCtrl.h"
#include "UserManager.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>

std::atomic<int> CDlgLeft::s_microphoneMuted{0};
std::atomic<int> CDlgLeft::s_ownSpeaking{0};

namespace {

const char* const kSkin = "Skins\\Pavistra\\DlgLeft\\";
constexpr unsigned kTextParticipants = 61204;
constexpr unsigned kTextEventLog = 65501;
constexpr uint32_t kTextPanelCreated = 62017;
constexpr int kSliderWidth = 55;
constexpr int kSliderHeight = 14;
constexpr int kMeterHeight = 5;
constexpr int kSpeakerOffset = 99;

QString SkinFile(const char* name)
{
    return QString::fromLatin1(kSkin) + QString::fromLatin1(name);
}

QString SysInfo(uint32_t id)
{
    CLanguageManager* language = GetClientLanguage();
    return language ? QString::fromStdString(language->SysInfoText(id)) : QString();
}

struct MicrophoneSearch
{
    int index = -1;
};

} // namespace

CDlgLeft::CDlgLeft(const Context& context, QWidget* parent)
    : CDBDialog(QStringLiteral("CDlgLeft"), parent), m_ctx(context)
{
    // A child of the main frame, not a window of its own (a dialog's default).
    setWindowFlags(Qt::Widget);
    m_bottomImage = LoadSkinImage(SkinFile("DlgLeftBottomBkgnd.bmp"));
    m_bottomHeight = m_bottomImage.height();

    m_accordion = new CLeftTabCtrl(this);
    m_userList = new CUserListCtrl(
        CUserListCtrl::Context{m_ctx.users, m_ctx.commands, m_ctx.login, m_ctx.video, m_ctx.settings},
        m_accordion);
    m_accordion->AddRow(m_userList, SkinFile("LeftTabCtrlMeetingUser1.bmp"),
                        SkinFile("LeftTabCtrlMeetingUser2.bmp"), kTextParticipants);
    m_log = new QTextEdit(m_accordion);
    m_log->setReadOnly(true);
    m_log->setAcceptRichText(false);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette white = m_log->palette();
    white.setColor(QPalette::Base, Qt::white);
    m_log->setPalette(white);
    m_accordion->AddRow(m_log, SkinFile("LeftTabCtrlQuickkey1.bmp"), SkinFile("LeftTabCtrlQuickkey2.bmp"),
                        kTextEventLog);
    LogSysInfo(IDS_LOG_TITLE_CONFERENCE, kTextPanelCreated, std::string());

    for (int i = 0; i < m_ctx.users.GetCount(); ++i) {
        UserEntry entry;
        if (m_ctx.users.GetUserAt(i, entry))
            m_userList->AddUser(entry.userId);
    }

    m_microphoneMute = new CBmpButton(this);
    m_microphoneMute->LoadBitmaps(SkinFile("DlgLeftBottomBtnMicrophone.bmp"), false);
    m_microphoneMute->SetCheckMode(true);
    SetControlId(m_microphoneMute, kMuteMicrophoneId);
    m_speakerMute = new CBmpButton(this);
    m_speakerMute->LoadBitmaps(SkinFile("DlgLeftBottomBtnSound.bmp"), false);
    m_speakerMute->SetCheckMode(true);
    SetControlId(m_speakerMute, kMuteSpeakerId);
    connect(m_microphoneMute, &QPushButton::clicked, this, [this](bool checked) {
        s_microphoneMuted = checked ? 1 : 0;
        UpdateSending();
    });
    connect(m_speakerMute, &QPushButton::clicked, this, [this](bool checked) {
        if (m_speakerVolume)
            m_speakerVolume->SetMute(checked);
    });

    auto makeSlider = [this] {
        auto* slider = new CDBSliderCtrl(this);
        slider->Create(SkinFile("DBSliderCtrlChannelLeft.bmp"), SkinFile("DBSliderCtrlChannelRight.bmp"),
                       SkinFile("DBSliderCtrlThumb.bmp"), QRect(0, 0, kSliderWidth, kSliderHeight), this, 0,
                       true);
        slider->SetRange(0, 100, true);
        slider->SetScrollHandler(
            [this](CDBSliderCtrl& s, int code, int position) { OnScroll(s, code, position); });
        return slider;
    };
    auto makeMeter = [this] {
        auto* meter = new CDBProgressCtrl(this);
        meter->Create(QRect(0, 0, kSliderWidth, kMeterHeight), this);
        meter->SetRange(0, 100);
        return meter;
    };
    m_speakerSlider = makeSlider();
    m_speakerMeter = makeMeter();
    m_microphoneSlider = makeSlider();
    m_microphoneMeter = makeMeter();

    if (m_ctx.mixer.createBackend) {
        BindMixer();
        SetMicrophoneStart();
    }
    connect(&m_meterTimer, &QTimer::timeout, this, [this] { OnMeterTimer(); });
    m_meterTimer.start(kMeterPeriodMs);

    SetInfoMessageLog([this](const QString& text) { AppendSysLog(SysInfo(IDS_LOG_TITLE_MESSAGE), text); });
    LayoutPanel();
}

CDlgLeft::~CDlgLeft()
{
    SetInfoMessageLog(nullptr);
    m_meterTimer.stop();
}

// ---- Mixer ------------------------------------------------------------------

void CDlgLeft::BindMixer()
{
    m_speakerVolume = std::make_unique<CMasterOutputVolume>(m_ctx.mixer, 0);
    m_speakerVolume->EnableLine();
    m_speakerVolume->SetNotifySink(&CDlgLeft::OnSpeakerVolume, &CDlgLeft::OnSpeakerMute, this);
    ShowVolume(m_speakerSlider, m_speakerVolume.get(), m_speakerVolume->GetVolume());
    m_speakerMute->setChecked(m_speakerVolume->GetMute() != 0);

    MicrophoneSearch search;
    const bool listed = EnumerateInputSources(
        m_ctx.mixer,
        [](unsigned index, const MixerLine& line, void* user) {
            if (line.componentType != kMixerSrcMicrophone)
                return true;
            static_cast<MicrophoneSearch*>(user)->index = int(index);
            return false;
        },
        0, &search);
    if (!listed)
        return;

    std::string lineName;
    if (search.index >= 0) {
        auto source = std::make_unique<CInputSourceVolume>(m_ctx.mixer, 0, unsigned(search.index));
        if (source->IsAvailable()) {
            lineName = source->GetLineName();
            m_microphoneVolume = std::move(source);
        } else {
            source.reset();
            auto input = std::make_unique<CInputVolume>(m_ctx.mixer);
            if (input->IsAvailable())
                m_microphoneVolume = std::move(input);
        }
    }
    if (m_microphoneVolume)
        m_microphoneVolume->SetNotifySink(&CDlgLeft::OnMicrophoneVolume, this);

    m_recordSource = std::make_unique<CInputLineVolume>(m_ctx.mixer, 0);
    for (const std::string& name :
         {lineName, std::string("Microphone"), std::string("Mic Volume"), std::string("麦克风")}) {
        if (!name.empty() && m_recordSource->SelectRecordSource(name))
            break;
    }
}

void CDlgLeft::SetMicrophoneStart()
{
    if (m_microphoneVolume && m_microphoneVolume->IsAvailable()) {
        ShowVolume(m_microphoneSlider, m_microphoneVolume.get(), m_microphoneVolume->GetVolume());
        return;
    }
    m_waveInMixer = std::make_unique<CHDMixer>(m_ctx.mixer);
    uint32_t maximum = 0, minimum = 0;
    if (m_waveInMixer->Open() && m_waveInMixer->GetRange(maximum, minimum)) {
        int smin = 0, smax = 0;
        m_microphoneSlider->GetRange(smin, smax);
        m_microphoneSlider->SetPos(VolumeToSlider(m_waveInMixer->GetVolume(), smin, smax, minimum, maximum));
    }
}

bool CDlgLeft::SliderToVolume(int position, int sliderMin, int sliderMax, uint32_t volumeMin,
                              uint32_t volumeMax, uint32_t& volume)
{
    if (sliderMax == sliderMin || volumeMax == volumeMin)
        return false;
    const int64_t v = int64_t(volumeMin) + (int64_t(position) - sliderMin) *
                                               (int64_t(volumeMax) - int64_t(volumeMin)) /
                                               (int64_t(sliderMax) - sliderMin);
    if (v < 0 || v > int64_t(UINT32_MAX))
        return false;
    volume = uint32_t(v);
    return true;
}

int CDlgLeft::VolumeToSlider(uint32_t volume, int sliderMin, int sliderMax, uint32_t volumeMin,
                             uint32_t volumeMax)
{
    if (volumeMax == volumeMin)
        return sliderMin;
    return int(int64_t(sliderMin) + (int64_t(volume) - int64_t(volumeMin)) *
                                        (int64_t(sliderMax) - sliderMin) /
                                        (int64_t(volumeMax) - int64_t(volumeMin)));
}

int CDlgLeft::MeterPosition(int level, int low, int high)
{
    return int(int64_t(low) + int64_t(level) * (int64_t(high) - low) / 100);
}

void CDlgLeft::ShowVolume(CDBSliderCtrl* slider, CMixerVolume* volume, uint32_t value)
{
    if (!volume || !volume->IsAvailable() || value == kMixerNoValue)
        return;
    const uint32_t vmin = volume->GetMinVolume(), vmax = volume->GetMaxVolume();
    if (vmin == kMixerNoValue || vmax == kMixerNoValue)
        return;
    int smin = 0, smax = 0;
    slider->GetRange(smin, smax);
    slider->SetPos(VolumeToSlider(value, smin, smax, vmin, vmax));
}

void CDlgLeft::OnScroll(CDBSliderCtrl& slider, int code, int position)
{
    if (code != CDBSliderCtrl::kThumbPosition && code != CDBSliderCtrl::kThumbTrack)
        return;
    int smin = 0, smax = 0;
    slider.GetRange(smin, smax);
    uint32_t value = 0;
    if (&slider == m_speakerSlider) {
        if (m_speakerVolume && m_speakerVolume->IsAvailable() &&
            SliderToVolume(position, smin, smax, m_speakerVolume->GetMinVolume(),
                           m_speakerVolume->GetMaxVolume(), value))
            m_speakerVolume->SetVolume(value);
    } else if (&slider == m_microphoneSlider) {
        if (m_microphoneVolume && m_microphoneVolume->IsAvailable()) {
            if (SliderToVolume(position, smin, smax, m_microphoneVolume->GetMinVolume(),
                               m_microphoneVolume->GetMaxVolume(), value))
                m_microphoneVolume->SetVolume(value);
        } else if (m_waveInMixer && m_waveInMixer->IsOpen()) {
            uint32_t maximum = 0, minimum = 0;
            if (m_waveInMixer->GetRange(maximum, minimum) &&
                SliderToVolume(position, smin, smax, minimum, maximum, value))
                m_waveInMixer->SetVolume(value);
        }
    }
}

void CDlgLeft::OnSpeakerVolume(uint32_t volume, void* user)
{
    auto* self = static_cast<CDlgLeft*>(user);
    self->ShowVolume(self->m_speakerSlider, self->m_speakerVolume.get(), volume);
}

void CDlgLeft::OnSpeakerMute(uint32_t mute, void* user)
{
    static_cast<CDlgLeft*>(user)->m_speakerMute->setChecked(mute != 0);
}

void CDlgLeft::OnMicrophoneVolume(uint32_t volume, void* user)
{
    auto* self = static_cast<CDlgLeft*>(user);
    self->ShowVolume(self->m_microphoneSlider, self->m_microphoneVolume.get(), volume);
}

// ---- Audio flags and meters ---------------------------------------------------

void CDlgLeft::UpdateSending()
{
    m_ctx.av.SetSendAudio(s_ownSpeaking == 1 && s_microphoneMuted == 0 ? 1 : 0);
}

void CDlgLeft::SetSpeakState(uint8_t state)
{
    if (state == 1)
        return;
    s_ownSpeaking = state == 2 ? 1 : 0;
    UpdateSending();
}

void CDlgLeft::OnMeterTimer()
{
    int low = 0, high = 0;
    int level = 0;
    m_ctx.av.ProcesserGetParam(kParamInputLevel, &level);
    m_microphoneMeter->GetRange(low, high);
    m_microphoneMeter->SetPos(MeterPosition(level, low, high));
    m_speakerMeter->GetRange(low, high);
    m_speakerMeter->SetPos(MeterPosition(m_ctx.av.GetPlayEnergy(), low, high));
}

// ---- Participants -------------------------------------------------------------

int CDlgLeft::AddUser(uint32_t userId)
{
    return m_userList->AddUser(userId);
}

void CDlgLeft::RemoveUser(uint32_t userId)
{
    const int row = m_userList->FindRow(userId);
    if (row >= 0)
        delete m_userList->takeItem(row);
}

int CDlgLeft::UpdateUser(uint32_t userId)
{
    if (!m_ctx.users.IsUserExist(userId))
        return 0;
    m_userList->RedrawUser(userId);
    return 1;
}

bool CDlgLeft::event(QEvent* event)
{
    if (event->type() == CRecordCommandEvent::kType) {
        const auto* command = static_cast<const CRecordCommandEvent*>(event);
        OnCommand(command->CommandId(), command->Param());
        return true;
    }
    return CDBDialog::event(event);
}

void CDlgLeft::OnCommand(int commandId, int param)
{
    if (commandId != kRecordCommand)
        return;
    if (param == CRecordCommandEvent::kSizeWarning) {
        if (m_ctx.recordToggle)
            m_ctx.recordToggle();
    } else if (m_ctx.recordWriterEnded) {
        m_ctx.recordWriterEnded(param == CRecordCommandEvent::kWriterEndedDiskFull);
    }
}

// ---- Event log ------------------------------------------------------------------

void CDlgLeft::AppendSysLog(const QString& title, const QString& text)
{
    const QString head =
        QStringLiteral("[%1 %2]:").arg(title, QTime::currentTime().toString(QStringLiteral("HH:mm")));
    QTextCharFormat format;
    format.setFontFamilies({QStringLiteral("宋体"), QStringLiteral("WenQuanYi Zen Hei")});
    format.setFontPointSize(10);
    format.setFontWeight(QFont::Normal);
    format.setFontUnderline(false);
    QTextCursor cursor(m_log->document());
    cursor.movePosition(QTextCursor::End);
    format.setForeground(QColor(160, 0, 0));
    cursor.insertText(head, format);
    format.setForeground(QColor(60, 60, 60));
    cursor.insertText(text + QLatin1Char('\n'), format);
    QScrollBar* bar = m_log->verticalScrollBar();
    QMetaObject::invokeMethod(
        bar, [bar] { bar->setValue(bar->maximum()); }, Qt::QueuedConnection);
}

void CDlgLeft::LogSysInfo(uint32_t titleId, uint32_t textId, const std::string& argument)
{
    const QString text = QString::fromStdString(FormatPackText(SysInfo(textId).toStdString(), {argument}));
    AppendSysLog(SysInfo(titleId), text);
}

// ---- Window -----------------------------------------------------------------------

void CDlgLeft::TranslateTexts(bool apply)
{
    CDBDialog::TranslateTexts(apply);
    LayoutPanel();
    m_accordion->update();
}

void CDlgLeft::LayoutPanel()
{
    const int w = width(), h = height();
    m_accordion->setGeometry(0, 0, w, std::max(0, h - kAudioStripHeight));
    const QSize button = m_microphoneMute->size();
    const QRect mic(3, h - 14 - button.height(), button.width(), button.height());
    m_microphoneMute->setGeometry(mic);
    m_speakerMute->setGeometry(mic.translated(kSpeakerOffset, 0));
    const QRect meter(mic.right() + 1 + 3, mic.top(), kSliderWidth, kMeterHeight);
    m_microphoneMeter->setGeometry(meter);
    m_speakerMeter->setGeometry(meter.translated(kSpeakerOffset, 0));
    const QRect slider(meter.left(), meter.bottom() + 1 + 3, kSliderWidth, kSliderHeight);
    m_microphoneSlider->setGeometry(slider);
    m_speakerSlider->setGeometry(slider.translated(kSpeakerOffset, 0));
    m_accordion->ShowSelectedPage();
}

void CDlgLeft::resizeEvent(QResizeEvent*)
{
    LayoutPanel();
}

void CDlgLeft::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect strip(0, height() - m_bottomHeight, width(), m_bottomHeight);
    if (m_bottomImage.isNull()) {
        p.fillRect(rect(), QColor::fromRgb(kSkinFaceColour));
        return;
    }
    p.setBrushOrigin(strip.topLeft());
    p.fillRect(strip, QBrush(m_bottomImage));
}

void CDlgLeft::keyPressEvent(QKeyEvent* event)
{
    // A child panel: Enter and Escape must not close it.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        CDBDialog::keyPressEvent(event);
    }
}
