#pragma once
#include "CameraControl.h"
#include "SerialPort.h"

#include <span>

// What the five serial controllers share: the port they open from the
// panel's port and rate, and the writing of their fixed frames.
class CSerialCameraControl : public CCameraControl
{
public:
    static constexpr int kMinBaud = 1200;
    static constexpr int kMaxBaud = 9600;

    // The port lives with the panel it belongs to: without one there is
    // nothing to be a child of.
    bool Create(QWidget* parent) override;
    // 1 for the pair last opened (nothing done); 0 for a port outside 1..4
    // or a rate outside 1200..9600 (nothing changed); else the port is
    // closed and opened again, and the pair is remembered only when that
    // worked, so that a failed pair is tried again on the next call.
    bool Open(int port, int baud) override;

    int Baud() const { return m_baud; }

protected:
    CSerialCameraControl(const CameraEnvironment& env, bool xonXoff);

    bool HasWindow() const { return m_created; }
    // Writes the frame. One that cannot go out (port not open, failed
    // write) is dropped with one log line until the next good Open.
    bool SendFrame(std::span<const uint8_t> frame);
    // The moving-flag rule: while the flag is set a repeat sends nothing.
    bool StartMove(bool& moving, std::span<const uint8_t> frame);

    SerialPort m_serial;
    bool m_panTiltMoving = false;
    bool m_zoomMoving = false;

private:
    CameraEnvironment m_env;
    bool m_xonXoff;
    bool m_created = false;
    bool m_dropLogged = false;
    int m_baud = -1;
};
