#include "SerialCameraControl.h"

#include "Logger.h"

CSerialCameraControl::CSerialCameraControl(const CameraEnvironment& env, bool xonXoff)
    : m_env(env), m_xonXoff(xonXoff)
{}

bool CSerialCameraControl::Create(QWidget* parent)
{
    m_created = parent != nullptr;
    return m_created;
}

bool CSerialCameraControl::Open(int port, int baud)
{
    if (port == m_port && baud == m_baud)
        return true;
    if (port < 1 || port > 4 || baud < kMinBaud || baud > kMaxBaud)
        return false;
    m_port = -1;
    m_baud = -1;
    const std::string& path = m_env.portPaths[size_t(port - 1)];
    std::string error;
    if (!m_serial.Open(path, baud, m_xonXoff, &error)) {
        if (m_env.log)
            m_env.log->Print(1, "Camera port COM%d (%s) at %d baud not opened: %s\n", port, path.c_str(),
                             baud, error.c_str());
        return false;
    }
    m_port = port;
    m_baud = baud;
    m_dropLogged = false;
    return true;
}

bool CSerialCameraControl::SendFrame(std::span<const uint8_t> frame)
{
    std::string error;
    if (m_serial.Write(frame.data(), frame.size(), &error))
        return true;
    if (!m_dropLogged && m_env.log) {
        if (m_serial.IsOpen())
            m_env.log->Print(1, "Camera command not sent on COM%d: %s\n", m_port, error.c_str());
        else
            m_env.log->Print(1, "Camera command dropped: no camera port is open\n");
    }
    m_dropLogged = true;
    return false;
}

bool CSerialCameraControl::StartMove(bool& moving, std::span<const uint8_t> frame)
{
    if (moving)
        return false;
    moving = true;
    return SendFrame(frame);
}
