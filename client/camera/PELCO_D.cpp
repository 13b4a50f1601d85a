#include "PELCO_D.h"

#include <array>

namespace {
// {sync, address, command 1, command 2, pan speed, tilt speed, sum of bytes 1-5}
using Frame = std::array<uint8_t, 7>;
constexpr Frame kLeft = {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25};
constexpr Frame kRight = {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23};
constexpr Frame kUp = {0xFF, 0x01, 0x00, 0x08, 0x10, 0x10, 0x29};
constexpr Frame kDown = {0xFF, 0x01, 0x00, 0x10, 0x10, 0x10, 0x31};
constexpr Frame kZoomWide = {0xFF, 0x01, 0x00, 0x40, 0x0A, 0x0A, 0x55};
constexpr Frame kZoomTele = {0xFF, 0x01, 0x00, 0x20, 0x0A, 0x0A, 0x35};
constexpr Frame kStop = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
} // namespace

bool CPELCO_D::Left()
{
    return StartMove(m_panTiltMoving, kLeft);
}
bool CPELCO_D::Right()
{
    return StartMove(m_panTiltMoving, kRight);
}
bool CPELCO_D::Up()
{
    return StartMove(m_panTiltMoving, kUp);
}
bool CPELCO_D::Down()
{
    return StartMove(m_panTiltMoving, kDown);
}
bool CPELCO_D::ZoomNear()
{
    return StartMove(m_zoomMoving, kZoomWide);
}
bool CPELCO_D::ZoomFar()
{
    return StartMove(m_zoomMoving, kZoomTele);
}

bool CPELCO_D::Stop()
{
    // One stop frame serves pan, tilt and zoom; it goes once per moving kind.
    bool sent = true;
    if (m_panTiltMoving)
        sent = SendFrame(kStop) && sent;
    if (m_zoomMoving)
        sent = SendFrame(kStop) && sent;
    m_panTiltMoving = false;
    m_zoomMoving = false;
    return sent;
}
