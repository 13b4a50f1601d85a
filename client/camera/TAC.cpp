#include "TAC.h"

#include <algorithm>
#include <chrono>

namespace {
// "*", "0", "0", command class, command, four parameters; the two check
// digits follow. Bytes 4, 6 and 8 of the movements are raw values.
using Body = std::array<uint8_t, 9>;
constexpr Body kLeft = {0x2A, 0x30, 0x30, 0x36, 0x03, 0x30, 0x30, 0x32, 0x00};
constexpr Body kRight = {0x2A, 0x30, 0x30, 0x36, 0x04, 0x30, 0x30, 0x32, 0x00};
constexpr Body kUp = {0x2A, 0x30, 0x30, 0x36, 0x01, 0x32, 0x00, 0x30, 0x30};
constexpr Body kDown = {0x2A, 0x30, 0x30, 0x36, 0x02, 0x32, 0x00, 0x30, 0x30};
constexpr Body kZoomNear = {0x2A, 0x30, 0x30, 0x37, 0x35, 0x30, 0x32, 0x30, 0x30};
constexpr Body kZoomFar = {0x2A, 0x30, 0x30, 0x37, 0x35, 0x30, 0x34, 0x30, 0x30};
constexpr Body kStop = {0x2A, 0x30, 0x30, 0x37, 0x35, 0x30, 0x39, 0x30, 0x30};
} // namespace

CTAC::~CTAC()
{
    Stop();
}

std::array<uint8_t, 2> CTAC::CheckDigits(const uint8_t* bytes)
{
    unsigned sum = 0;
    for (size_t i = 0; i < 9; ++i)
        sum += bytes[i];
    sum &= 0xFF;
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {uint8_t(kHex[sum >> 4]), uint8_t(kHex[sum & 0x0F])};
}

bool CTAC::Command(const std::array<uint8_t, 9>& body)
{
    std::copy(body.begin(), body.end(), m_command.begin());
    const auto digits = CheckDigits(m_command.data());
    m_command[9] = digits[0];
    m_command[10] = digits[1];
    if (!HasWindow() || !SendFrame(m_command))
        return false;

    // The reply is waited for until 11 bytes are in or 200 ms have gone;
    // whatever else has arrived by then belongs to it too.
    uint8_t buffer[64];
    size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    while (got < kFrameSize) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !m_serial.WaitReadable(int(left.count())))
            break;
        got += m_serial.Read(buffer + got, sizeof buffer - got);
    }
    got += m_serial.Read(buffer + got, sizeof buffer - got);

    m_reply.fill(0);
    m_received = got;
    if (got == 0)
        return false;
    std::copy_n(buffer, std::min(got, kFrameSize), m_reply.begin());
    if (got > kFrameSize)
        return true;
    const auto expected = CheckDigits(m_reply.data());
    return m_reply[9] == expected[0] && m_reply[10] == expected[1];
}

bool CTAC::Left()
{
    return Command(kLeft);
}
bool CTAC::Right()
{
    return Command(kRight);
}
bool CTAC::Up()
{
    return Command(kUp);
}
bool CTAC::Down()
{
    return Command(kDown);
}
bool CTAC::ZoomNear()
{
    return Command(kZoomNear);
}
bool CTAC::ZoomFar()
{
    return Command(kZoomFar);
}
bool CTAC::Stop()
{
    return Command(kStop);
}
