#pragma once
#include "SettingsPage.h"

#include <cstdint>

class ICameraPanel;
class QComboBox;
struct ClientSettings;

// The camera page of the settings dialog: the camera type, and the serial
// port and baud rate of the camera panel's controller.
class CDlgCameraConfig : public CSettingsPage
{
public:
    static constexpr unsigned kIdType = 1043;
    static constexpr unsigned kIdPort = 1042;
    static constexpr unsigned kIdBaud = 2049;
    static constexpr uint32_t kBaudRates[] = {1200, 2400, 4800, 7200, 9600};
    // The entry shown for a stored rate that is not in the list.
    static constexpr int kDefaultBaudRow = 4;

    // `panel` (may be null) is the camera panel whose controller follows the page.
    CDlgCameraConfig(ClientSettings& settings, ICameraPanel* panel, QWidget* parent = nullptr);

    // Selects the stored values; a port or type out of range is corrected in the settings.
    void LoadSettings();
    // Stores what changed: a new port reopens the controller, a new type
    // replaces it; a new baud rate alone takes effect at the next of either.
    void OnOK() override;

    QComboBox* TypeList() const { return m_type; }
    QComboBox* PortList() const { return m_port; }
    QComboBox* BaudList() const { return m_baud; }

protected:
    void OnInitDialog() override;

private:
    ClientSettings& m_settings;
    ICameraPanel* m_panel;
    QComboBox* m_type;
    QComboBox* m_port;
    QComboBox* m_baud;
};
