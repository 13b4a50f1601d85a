// The frame's keyboard shortcuts: keystrokes the keyboard filter posts.
#include "MainFrame.h"

#include "ClientUtils.h"
#include "DlgDevice.h"
#include "DlgVideoConfig.h"
#include "KeyboardFilterHook.h"
#include "VideoControl_Dlg.h"

#include <QCursor>
#include <QKeyEvent>

namespace {

constexpr int kSplitCommands = 5;
constexpr unsigned kRecordToggle = 33076;
constexpr unsigned kStartPlayer = 33075;
constexpr unsigned kBannerSettings = 33034;

// The camera code of a camera key, 0 for any other key.
int CameraCodeOfKey(uint32_t virtualKey)
{
    switch (virtualKey) {
    case VirtualKey::kLeft:
        return 1;
    case VirtualKey::kRight:
        return 2;
    case VirtualKey::kUp:
        return 3;
    case VirtualKey::kDown:
        return 4;
    case VirtualKey::kT:
        return 5;
    case VirtualKey::kW:
        return 6;
    default:
        return 0;
    }
}

} // namespace

void CMainFrame::OnHookKey(uint32_t virtualKey, int32_t flags)
{
    if (flags < 0)
        OnFunctionKeyReleased(virtualKey);
    OnCameraKey(virtualKey, flags);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != this ||
        static_cast<const QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return false;
    if (IsSelfInMeeting(m_context.login, m_context.users))
        LeaveFullScreen();
    return true;
}

void CMainFrame::OnFunctionKeyReleased(uint32_t virtualKey)
{
    switch (virtualKey) {
    case VirtualKey::kF1:
        OnCommand(kCmdSettings);
        break;
    case VirtualKey::kF1 + 1:
        OnCommand(kRecordToggle);
        break;
    case VirtualKey::kF1 + 2:
        OnCommand(kStartPlayer);
        break;
    case VirtualKey::kF1 + 3:
        OnCommand(kBannerSettings);
        break;
    case VirtualKey::kF1 + 4:
        OnCommand(m_keyCountF5 % 2 == 0 ? kCmdNormalView : kCmdChatView);
        ++m_keyCountF5;
        break;
    case VirtualKey::kF1 + 5:
        if (m_viewMode != 0)
            break;
        OnCommand(unsigned(kCmdSplit4 + m_keyCountF6 % kSplitCommands));
        ++m_keyCountF6;
        break;
    case VirtualKey::kF1 + 6:
        if (m_keyCountF7 % 2 == 0)
            EnterFullScreen();
        else
            LeaveFullScreen();
        ++m_keyCountF7;
        break;
    case VirtualKey::kF1 + 7:
        if (m_right && IsSelfInMeeting(m_context.login, m_context.users))
            m_right->ShowVideoMenu(QCursor::pos());
        break;
    case VirtualKey::kF12:
        if (m_device && m_device->VideoPage())
            m_device->VideoPage()->SelectNextDevice();
        break;
    default:
        break;
    }
}

void CMainFrame::OnCameraKey(uint32_t virtualKey, int32_t flags)
{
    const int code = CameraCodeOfKey(virtualKey);
    VideoControl_Dlg* panel = m_right ? m_right->CameraPanel() : nullptr;
    if (code == 0 || !panel)
        return;
    const unsigned bit = 1u << code;
    if (flags <= 0) {
        panel->StopCamera();
        // A camera that a press with Alt set moving, another participant's
        // too, is stopped the way it was driven.
        if (m_drivenCameraKeys & bit) {
            m_drivenCameraKeys &= ~bit;
            panel->SendCameraCode(0);
        }
        return;
    }
    if (flags & CHookKeyEvent::kAltDown) {
        panel->SendCameraCode(code);
        m_drivenCameraKeys |= bit;
    }
}
