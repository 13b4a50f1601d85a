// The video channels' table of ports: the lowest free port first, other
// programs' ports stepped past, a port given back taken again.
#include <gtest/gtest.h>

#include "FreePort.h"
#include "MediaPeer.h"
#include "RtpSession.h"
#include "VideoPorts.h"

namespace {
// The lowest port above `after` that nobody holds now.
uint16_t NextFreePort(uint16_t after)
{
    uint16_t port = after + 1;
    while (!PortFreeNow(SOCK_DGRAM, port))
        ++port;
    return port;
}
} // namespace

TEST(VideoPortsTest, TakesTheLowestFreePortAndStepsPastOtherSockets)
{
    VideoPorts& ports = VideoPorts::Process();
    const uint16_t base = FreePort(SOCK_DGRAM);
    RtpSession first, second, third;
    ASSERT_EQ(ports.Open(first, base), kRtpOk);
    EXPECT_GE(first.GetPort(), base);

    // Another program's socket holds the next free port: it is stepped past.
    const uint16_t others = NextFreePort(first.GetPort());
    const int socketOfOthers = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(others);
    ASSERT_EQ(bind(socketOfOthers, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(ports.Open(second, base), kRtpOk);
    EXPECT_GT(second.GetPort(), others);

    // The first port, given back, is the lowest free one again.
    const uint16_t given = first.GetPort();
    ports.Close(first);
    EXPECT_FALSE(first.IsOpen());
    ASSERT_EQ(ports.Open(third, base), kRtpOk);
    EXPECT_EQ(third.GetPort(), given);
    ports.Close(second);
    ports.Close(third);
    close(socketOfOthers);
}
