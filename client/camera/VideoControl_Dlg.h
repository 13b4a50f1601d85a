#pragma once
#include "CameraControl.h"
#include "DBDialog.h"
#include "ICameraPanel.h"

#include <QBasicTimer>
#include <QEvent>
#include <array>
#include <cstdint>
#include <memory>

class CBmpButton;
class CCmdManager;
struct ClientSettings;
struct LoginParams;

// The camera panel: seven skinned buttons under a participant's video
// window. Holding a movement button drives that participant's camera, the
// own one through the local controller, another's through command 2090;
// the panel also runs the camera commands other participants send here.
class VideoControl_Dlg : public CDBDialog, public ICameraPanel
{
public:
    static constexpr int kHoldTimerId = 1000;
    static constexpr int kHoldPeriodMs = 100;
    static constexpr uint32_t kOwnCamera = 0xFFFFFFFFu;
    static constexpr unsigned kCloseButtonId = 1023;
    // Posted to the parent: the close button asks to hide the panel.
    static constexpr QEvent::Type kHideRequestEvent = QEvent::Type(QEvent::User + 200);

    // `settings`, `login` and `commands` outlive the panel; `env` gives the
    // log, the program folder and the port paths (its capture device is
    // taken from the settings whenever a controller is made).
    VideoControl_Dlg(const ClientSettings& settings, const LoginParams& login, CCmdManager* commands,
                     const CameraEnvironment& env, QWidget* parent);
    ~VideoControl_Dlg() override;

    // Makes the panel ready without showing it (buttons, texts, controller),
    // so that a hidden panel already runs camera commands.
    void Create();

    void OpenController(int port, int baud) override;
    void SetCameraType(int row, int baud) override;
    // -1 (kOwnCamera) or the own id: the own camera.
    void SetControlledUser(uint32_t userId);
    uint32_t ControlledUser() const { return m_controlledUser; }
    void SendCameraCode(int code);
    void ExecuteCameraCode(int code);
    // The payload of a command 2091: its first byte runs, whoever sent it.
    void OnRemoteCameraCommand(const uint8_t* bytes, size_t length);
    void StopCamera();
    // The hold timer's tick (timer 1000).
    void OnTimer(int timerId);

    CCameraControl* Controller() const { return m_controller.get(); }
    int HeldCode() const { return m_heldCode; }
    bool IsHoldTimerRunning() const { return m_holdTimer.isActive(); }
    CBmpButton* Button(unsigned controlId) const;

protected:
    void OnInitDialog() override;
    // A strip of buttons inside the video area: Enter and Esc do not end it.
    void OnOK() override {}
    void OnCancel() override {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void LayOutButtons();
    void OnLeftButtonDown(unsigned controlId);
    void OnLeftButtonUp();
    // A hold that cannot end by a release any more: the timer stops and
    // whoever was driven gets code 0.
    void EndHold();
    void MakeController(int row);

    const ClientSettings& m_settings;
    const LoginParams& m_login;
    CCmdManager* m_commands;
    CameraEnvironment m_env;
    std::unique_ptr<CCameraControl> m_controller;
    int m_port = -1;
    uint32_t m_controlledUser = kOwnCamera;
    int m_heldCode = -1;
    bool m_ready = false;
    QBasicTimer m_holdTimer;
    std::array<CBmpButton*, 7> m_buttons{};
};
