#include "EVI_D31.h"

#include <array>

namespace {
// Pan-tilt drive: 81 01 06 01, pan speed, tilt speed, pan and tilt direction, FF.
using DriveFrame = std::array<uint8_t, 10>;
constexpr DriveFrame kLeft = {0x81, 0x01, 0x06, 0x01, 0x09, 0x10, 0x01, 0x03, 0xFF, 0x00};
constexpr DriveFrame kRight = {0x81, 0x01, 0x06, 0x01, 0x09, 0x10, 0x02, 0x03, 0xFF, 0x00};
constexpr DriveFrame kUp = {0x81, 0x01, 0x06, 0x01, 0x03, 0x07, 0x03, 0x01, 0xFF, 0x00};
constexpr DriveFrame kDown = {0x81, 0x01, 0x06, 0x01, 0x03, 0x07, 0x03, 0x02, 0xFF, 0x00};
constexpr DriveFrame kStopPanTilt = {0x81, 0x01, 0x06, 0x01, 0x10, 0x10, 0x03, 0x03, 0xFF, 0x00};
// Zoom: 81 01 04 07, variable tele 2p / wide 3p / stop 00, FF.
using ZoomFrame = std::array<uint8_t, 7>;
constexpr ZoomFrame kZoomTele = {0x81, 0x01, 0x04, 0x07, 0x24, 0xFF, 0x00};
constexpr ZoomFrame kZoomWide = {0x81, 0x01, 0x04, 0x07, 0x34, 0xFF, 0x00};
constexpr ZoomFrame kStopZoom = {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF, 0x00};
} // namespace

bool CEVI_D31::Left()
{
    return StartMove(m_panTiltMoving, kLeft);
}
bool CEVI_D31::Right()
{
    return StartMove(m_panTiltMoving, kRight);
}
bool CEVI_D31::Up()
{
    return StartMove(m_panTiltMoving, kUp);
}
bool CEVI_D31::Down()
{
    return StartMove(m_panTiltMoving, kDown);
}
bool CEVI_D31::ZoomNear()
{
    return StartMove(m_zoomMoving, kZoomTele);
}
bool CEVI_D31::ZoomFar()
{
    return StartMove(m_zoomMoving, kZoomWide);
}

bool CEVI_D31::Stop()
{
    bool sent = true;
    if (m_panTiltMoving)
        sent = SendFrame(kStopPanTilt) && sent;
    if (m_zoomMoving)
        sent = SendFrame(kStopZoom) && sent;
    m_panTiltMoving = false;
    m_zoomMoving = false;
    return sent;
}
