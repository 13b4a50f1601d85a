#include "VIDEOTREC_PWT.h"

#include <array>

namespace {
// FA, command, 00, 00, speed, 00, sum of bytes 0-5 with bit 7 cleared.
using Frame = std::array<uint8_t, 7>;
constexpr Frame kLeft = {0xFA, 0x03, 0x00, 0x00, 0x60, 0x00, 0x5D};
constexpr Frame kRight = {0xFA, 0x04, 0x00, 0x00, 0x60, 0x00, 0x5E};
constexpr Frame kUp = {0xFA, 0x01, 0x00, 0x00, 0x60, 0x00, 0x5B};
constexpr Frame kDown = {0xFA, 0x02, 0x00, 0x00, 0x60, 0x00, 0x5C};
constexpr Frame kZoomNear = {0xFA, 0x0C, 0x00, 0x00, 0x60, 0x00, 0x66};
constexpr Frame kZoomFar = {0xFA, 0x0B, 0x00, 0x00, 0x60, 0x00, 0x65};
constexpr Frame kStop = {0xFA, 0x01, 0x00, 0x00, 0x00, 0x00, 0x7B};
} // namespace

bool CVIDEOTREC_PWT::Left()
{
    return StartMove(m_panTiltMoving, kLeft);
}
bool CVIDEOTREC_PWT::Right()
{
    return StartMove(m_panTiltMoving, kRight);
}
bool CVIDEOTREC_PWT::Up()
{
    return StartMove(m_panTiltMoving, kUp);
}
bool CVIDEOTREC_PWT::Down()
{
    return StartMove(m_panTiltMoving, kDown);
}
bool CVIDEOTREC_PWT::ZoomNear()
{
    return StartMove(m_zoomMoving, kZoomNear);
}
bool CVIDEOTREC_PWT::ZoomFar()
{
    return StartMove(m_zoomMoving, kZoomFar);
}

bool CVIDEOTREC_PWT::Stop()
{
    SendFrame(kStop);
    m_panTiltMoving = false;
    m_zoomMoving = false;
    return false;
}
