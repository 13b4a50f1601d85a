#include "VideoControl_Dlg.h"

#include "BmpButton.h"
#include "ClientSettings.h"
#include "CmdManager.h"
#include "LoginParams.h"
#include "SkinLanguage.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace {
struct ButtonRow
{
    unsigned id;
    int code; // -1: the close button
    const char* skin;
};
// Left to right as the panel lays them out.
constexpr ButtonRow kButtons[] = {
    {1018, kCameraLeft, "Skins\\Pavistra\\VideoControl\\VideoControler_left.bmp"},
    {1019, kCameraRight, "Skins\\Pavistra\\VideoControl\\VideoControler_Right.bmp"},
    {1017, kCameraUp, "Skins\\Pavistra\\VideoControl\\VideoControler_Up.bmp"},
    {1020, kCameraDown, "Skins\\Pavistra\\VideoControl\\VideoControler_Down.bmp"},
    {1022, kCameraFar, "Skins\\Pavistra\\VideoControl\\VideoControler_Far.bmp"},
    {1021, kCameraNear, "Skins\\Pavistra\\VideoControl\\VideoControler_Near.bmp"},
    {VideoControl_Dlg::kCloseButtonId, -1, "Skins\\Pavistra\\VideoControl\\VideoControler_Close.bmp"},
};
const QColor kBackground(226, 226, 226);
} // namespace

VideoControl_Dlg::VideoControl_Dlg(const ClientSettings& settings, const LoginParams& login,
                                   CCmdManager* commands, const CameraEnvironment& env, QWidget* parent)
    : CDBDialog(QStringLiteral("VideoControl_Dlg"), parent), m_settings(settings), m_login(login),
      m_commands(commands), m_env(env)
{
    // A strip inside the video area, not a window of its own.
    if (parent)
        setWindowFlags(Qt::Widget);
    resize(230, 30);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        auto* button = new CBmpButton(this);
        SetControlId(button, kButtons[i].id);
        button->setFocusPolicy(Qt::NoFocus);
        button->installEventFilter(this);
        m_buttons[i] = button;
    }
    connect(m_buttons.back(), &QPushButton::clicked, this, [this] {
        if (QWidget* parent = parentWidget())
            QCoreApplication::postEvent(parent, new QEvent(kHideRequestEvent));
    });
}

VideoControl_Dlg::~VideoControl_Dlg()
{
    EndHold();
    m_controller.reset();
}

void VideoControl_Dlg::Create()
{
    if (m_ready)
        return;
    OnInitDialog();
    if (GetSkinLanguage() && GetTranslateSwitch())
        TranslateTexts(true);
}

void VideoControl_Dlg::OnInitDialog()
{
    // Showing the panel after Create must not make a second controller.
    if (m_ready)
        return;
    m_ready = true;
    for (size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->LoadBitmaps(QString::fromLatin1(kButtons[i].skin), false);
    LayOutButtons();
    MakeController(int(m_settings.Video_CameraType));
    if (m_controller)
        OpenController(int(m_settings.Video_ControlPort), int(m_settings.Video_CameraBaudRate));
}

void VideoControl_Dlg::MakeController(int row)
{
    CameraEnvironment env = m_env;
    env.captureDevice = m_settings.Video_CaptureDev;
    m_controller = CCameraControl::CreateController(row, this, env);
}

void VideoControl_Dlg::LayOutButtons()
{
    const QSize size = m_buttons[0]->size();
    for (CBmpButton* button : m_buttons)
        button->resize(size);
    const int count = int(m_buttons.size());
    const int gap = (width() - count * size.width()) / (count + 1);
    const int top = (height() - size.height()) / 2;
    int x = gap;
    for (CBmpButton* button : m_buttons) {
        button->move(x, top);
        x += size.width() + gap;
    }
}

void VideoControl_Dlg::OpenController(int port, int baud)
{
    m_port = port;
    if (m_controller)
        m_controller->Open(port, baud);
}

void VideoControl_Dlg::SetCameraType(int row, int baud)
{
    m_controller.reset();
    MakeController(row);
    if (m_controller)
        m_controller->Open(m_port, baud);
}

void VideoControl_Dlg::SetControlledUser(uint32_t userId)
{
    const uint32_t next = userId == m_login.userId ? kOwnCamera : userId;
    const uint32_t now = m_controlledUser == m_login.userId ? kOwnCamera : m_controlledUser;
    if (next != now)
        EndHold();
    m_controlledUser = userId;
}

void VideoControl_Dlg::SendCameraCode(int code)
{
    if (!m_ready)
        return;
    if (m_controlledUser != kOwnCamera && m_controlledUser != m_login.userId) {
        if (m_commands) {
            const uint8_t byte = uint8_t(code);
            m_commands->SendCameraControl(m_controlledUser, &byte, 1);
        }
        return;
    }
    ExecuteCameraCode(code);
}

void VideoControl_Dlg::ExecuteCameraCode(int code)
{
    if (!m_controller)
        return;
    switch (code) {
    case kCameraLeft:
        m_controller->Left();
        break;
    case kCameraRight:
        m_controller->Right();
        break;
    case kCameraUp:
        m_controller->Up();
        break;
    case kCameraDown:
        m_controller->Down();
        break;
    case kCameraNear:
        m_controller->ZoomNear();
        break;
    case kCameraFar:
        m_controller->ZoomFar();
        break;
    default:
        m_controller->Stop();
        break;
    }
}

void VideoControl_Dlg::OnRemoteCameraCommand(const uint8_t* bytes, size_t length)
{
    if (bytes && length > 0)
        ExecuteCameraCode(bytes[0]);
}

void VideoControl_Dlg::StopCamera()
{
    if (m_controller)
        m_controller->Stop();
}

CBmpButton* VideoControl_Dlg::Button(unsigned controlId) const
{
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (kButtons[i].id == controlId)
            return m_buttons[i];
    }
    return nullptr;
}

void VideoControl_Dlg::OnLeftButtonDown(unsigned controlId)
{
    if (!m_controller)
        return;
    for (const ButtonRow& row : kButtons) {
        if (row.id == controlId && row.code >= 0) {
            m_heldCode = row.code;
            m_holdTimer.start(kHoldPeriodMs, this);
            SendCameraCode(m_heldCode);
            return;
        }
    }
}

void VideoControl_Dlg::OnLeftButtonUp()
{
    if (m_heldCode >= 0) {
        m_holdTimer.stop();
        m_heldCode = -1;
    }
    SendCameraCode(kCameraStop);
}

void VideoControl_Dlg::EndHold()
{
    if (m_heldCode < 0)
        return;
    m_holdTimer.stop();
    m_heldCode = -1;
    SendCameraCode(kCameraStop);
}

void VideoControl_Dlg::OnTimer(int timerId)
{
    if (timerId == kHoldTimerId && m_heldCode >= 0)
        SendCameraCode(m_heldCode);
}

bool VideoControl_Dlg::eventFilter(QObject* watched, QEvent* event)
{
    // Seen before the button, which then shows itself pressed or released.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            OnLeftButtonDown(GetControlId(static_cast<QWidget*>(watched)));
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            OnLeftButtonUp();
    }
    return CDBDialog::eventFilter(watched, event);
}

void VideoControl_Dlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLeftButtonUp();
    CDBDialog::mouseReleaseEvent(event);
}

void VideoControl_Dlg::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kBackground);
}

void VideoControl_Dlg::resizeEvent(QResizeEvent* event)
{
    CDBDialog::resizeEvent(event);
    if (m_ready)
        LayOutButtons();
}

void VideoControl_Dlg::hideEvent(QHideEvent* event)
{
    // A hidden button gives up the mouse: its release never comes.
    EndHold();
    CDBDialog::hideEvent(event);
}

void VideoControl_Dlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_holdTimer.timerId())
        OnTimer(kHoldTimerId);
    else
        CDBDialog::timerEvent(event);
}
