#pragma once
#include "SerialCameraControl.h"

#include <array>

// A TAC camera: 11-byte commands with XON/XOFF, each answered by an 11-byte
// reply that is waited for up to 200 ms.
class CTAC final : public CSerialCameraControl
{
public:
    static constexpr size_t kFrameSize = 11;
    static constexpr int kReplyWaitMs = 200;

    explicit CTAC(const CameraEnvironment& env) : CSerialCameraControl(env, true) {}
    // Stops the camera (with the reply wait) before the port goes.
    ~CTAC() override;

    // Each: 1 when the camera answered with a sound reply.
    bool Left() override;
    bool Right() override;
    bool Up() override;
    bool Down() override;
    bool ZoomNear() override;
    bool ZoomFar() override;
    bool Stop() override;

    // The check digits of bytes 9 and 10: the sum of bytes 0-8 modulo 256
    // as two upper-case hexadecimal digits, high digit first.
    static std::array<uint8_t, 2> CheckDigits(const uint8_t* bytes);

    // The last reply as taken (at most 11 bytes) and how many bytes arrived.
    const std::array<uint8_t, kFrameSize>& Reply() const { return m_reply; }
    size_t ReceivedCount() const { return m_received; }

private:
    bool Command(const std::array<uint8_t, 9>& body);

    std::array<uint8_t, kFrameSize> m_command{};
    std::array<uint8_t, kFrameSize> m_reply{};
    size_t m_received = 0;
};
