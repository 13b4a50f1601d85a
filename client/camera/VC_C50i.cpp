#include "VC_C50i.h"

#include <array>

namespace {
// FF 30 30 00, command, parameter, EF.
using Frame = std::array<uint8_t, 7>;
constexpr Frame kLeft = {0xFF, 0x30, 0x30, 0x00, 0x53, 0x32, 0xEF};
constexpr Frame kRight = {0xFF, 0x30, 0x30, 0x00, 0x53, 0x31, 0xEF};
constexpr Frame kUp = {0xFF, 0x30, 0x30, 0x00, 0x53, 0x33, 0xEF};
constexpr Frame kDown = {0xFF, 0x30, 0x30, 0x00, 0x53, 0x34, 0xEF};
constexpr Frame kZoomNear = {0xFF, 0x30, 0x30, 0x00, 0xA2, 0x32, 0xEF};
constexpr Frame kZoomFar = {0xFF, 0x30, 0x30, 0x00, 0xA2, 0x31, 0xEF};
constexpr Frame kStopPanTilt = {0xFF, 0x30, 0x30, 0x00, 0x53, 0x30, 0xEF};
constexpr Frame kStopZoom = {0xFF, 0x30, 0x30, 0x00, 0xA2, 0x30, 0xEF};
constexpr Frame kControlOn = {0xFF, 0x30, 0x30, 0x00, 0x90, 0x30, 0xEF};
constexpr Frame kControlMode = {0xFF, 0x30, 0x30, 0x00, 0xA0, 0x31, 0xEF};
constexpr Frame kControlOff = {0xFF, 0x30, 0x30, 0x00, 0x90, 0x31, 0xEF};
} // namespace

bool CVC_C50i::Send(std::span<const uint8_t> frame)
{
    const bool sent = SendFrame(frame);
    // The camera's answers are not used; they must not pile up in the port.
    m_serial.Discard();
    return sent;
}

bool CVC_C50i::Move(bool& moving, std::span<const uint8_t> frame)
{
    if (moving)
        return false;
    BeginControl();
    moving = true;
    return Send(frame);
}

bool CVC_C50i::Left()
{
    return Move(m_panTiltMoving, kLeft);
}
bool CVC_C50i::Right()
{
    return Move(m_panTiltMoving, kRight);
}
bool CVC_C50i::Up()
{
    return Move(m_panTiltMoving, kUp);
}
bool CVC_C50i::Down()
{
    return Move(m_panTiltMoving, kDown);
}
bool CVC_C50i::ZoomNear()
{
    return Move(m_zoomMoving, kZoomNear);
}
bool CVC_C50i::ZoomFar()
{
    return Move(m_zoomMoving, kZoomFar);
}

bool CVC_C50i::Stop()
{
    if (m_panTiltMoving)
        Send(kStopPanTilt);
    if (m_zoomMoving)
        Send(kStopZoom);
    m_panTiltMoving = false;
    m_zoomMoving = false;
    return EndControl();
}

bool CVC_C50i::BeginControl()
{
    const bool on = Send(kControlOn);
    return Send(kControlMode) && on;
}

bool CVC_C50i::EndControl()
{
    return Send(kControlOff);
}
