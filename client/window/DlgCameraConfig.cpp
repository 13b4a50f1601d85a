#include "DlgCameraConfig.h"

#include "CameraControl.h"
#include "ClientSettings.h"
#include "ICameraPanel.h"
#include "SettingsPageControls.h"

#include <QComboBox>
#include <QLabel>

using namespace settingspage;

namespace {
constexpr int kPortCount = 4;

QLabel* Label(QWidget* parent, unsigned id, const char* text, QRect at)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    SetControlId(label, id);
    label->setGeometry(at);
    return label;
}

QComboBox* List(QWidget* parent, unsigned id, QRect at)
{
    auto* list = new QComboBox(parent);
    SetControlId(list, id);
    list->setGeometry(at);
    return list;
}
} // namespace

CDlgCameraConfig::CDlgCameraConfig(ClientSettings& settings, ICameraPanel* panel, QWidget* parent)
    : CSettingsPage(QStringLiteral("CDlgCameraConfig"), parent), m_settings(settings), m_panel(panel)
{
    PaintBackground(this);
    resize(430, 276);
    Label(this, 2017, "Camera type:", QRect(30, 30, 120, 22));
    m_type = List(this, kIdType, QRect(160, 30, 180, 22));
    Label(this, 2018, "Control port:", QRect(30, 66, 120, 22));
    m_port = List(this, kIdPort, QRect(160, 66, 180, 22));
    Label(this, 2020, "Baud rate:", QRect(30, 102, 120, 22));
    m_baud = List(this, kIdBaud, QRect(160, 102, 180, 22));
}

void CDlgCameraConfig::OnInitDialog()
{
    m_type->clear();
    for (const CameraTypeRow& row : CameraTypeTable)
        m_type->addItem(QString::fromLatin1(row.name));
    m_port->clear();
    for (int port = 1; port <= kPortCount; ++port)
        m_port->addItem(QStringLiteral("COM%1:").arg(port));
    m_baud->clear();
    for (uint32_t rate : kBaudRates)
        m_baud->addItem(QString::number(rate), int(rate));
    LoadSettings();
}

void CDlgCameraConfig::LoadSettings()
{
    ClientSettings& s = m_settings;
    const int row = m_baud->findText(QString::number(s.Video_CameraBaudRate));
    m_baud->setCurrentIndex(row >= 0 ? row : kDefaultBaudRow);
    if (s.Video_ControlPort < 1 || s.Video_ControlPort > uint32_t(kPortCount))
        s.Video_ControlPort = 1;
    m_port->setCurrentIndex(int(s.Video_ControlPort) - 1);
    if (s.Video_CameraType >= uint32_t(kCameraTypeCount))
        s.Video_CameraType = 0;
    m_type->setCurrentIndex(int(s.Video_CameraType));
}

void CDlgCameraConfig::OnOK()
{
    ClientSettings& s = m_settings;
    const int baud = SelectedData(m_baud);
    if (baud > 0 && uint32_t(baud) != s.Video_CameraBaudRate)
        s.Video_CameraBaudRate = uint32_t(baud);

    const int port = m_port->currentIndex() + 1;
    if (port >= 1 && uint32_t(port) != s.Video_ControlPort) {
        s.Video_ControlPort = uint32_t(port);
        if (m_panel)
            m_panel->OpenController(port, int(s.Video_CameraBaudRate));
    }

    const int type = m_type->currentIndex();
    if (type >= 0 && uint32_t(type) != s.Video_CameraType) {
        s.Video_CameraType = uint32_t(type);
        if (m_panel)
            m_panel->SetCameraType(type, int(s.Video_CameraBaudRate));
    }
}
