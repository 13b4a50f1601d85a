#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "PtyPair.h"
#include "SerialPort.h"
#include "SerialPortSpeed.h"

namespace {

int OpenDescriptorsOf(const std::string& path)
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string() == path)
            ++n;
    }
    return n;
}

} // namespace

TEST(SerialPortTest, OpensRawEightNoneOneAtEachRate)
{
    struct Case
    {
        int baud;
        bool xonXoff;
    };
    const Case cases[] = {{1200, false}, {2400, false}, {4800, true}, {7200, false}, {9600, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        PtyPair pty;
        ASSERT_FALSE(pty.path.empty());
        SerialPort port;
        std::string error;
        ASSERT_TRUE(port.Open(pty.path, c.baud, c.xonXoff, &error)) << error;
        EXPECT_TRUE(port.IsOpen());

        termios t{};
        ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);
        EXPECT_NE(t.c_cflag & CREAD, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | ISTRIP), 0u);
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) != 0, c.xonXoff);
        if (c.xonXoff) {
            EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
        }
        EXPECT_EQ(GetSerialSpeedAnyRate(pty.slave), c.baud);
        int exclusive = 0;
        ASSERT_EQ(::ioctl(pty.slave, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
    }
}

TEST(SerialPortTest, MissingDeviceFailsWithReason)
{
    SerialPort port;
    std::string error;
    EXPECT_FALSE(port.Open("/nonexistent/ttyS9", 9600, false, &error));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(error.find("/nonexistent/ttyS9"), std::string::npos) << error;
    const uint8_t byte = 1;
    EXPECT_FALSE(port.Write(&byte, 1));
}

TEST(SerialPortTest, BytesCrossBothWays)
{
    PtyPair pty;
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.path, 9600, false));
    // Raw mode: 0x0D, 0x11, 0x13 and 0xFF pass as they are.
    const std::vector<uint8_t> out = {0xFF, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0x7F};
    ASSERT_TRUE(port.Write(out.data(), out.size()));
    EXPECT_EQ(pty.ReadMaster(out.size()), out);

    uint8_t buffer[16];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(port.WaitReadable(0));
    const uint8_t reply[] = {0x2A, 0x30, 0x0D};
    ASSERT_EQ(::write(pty.master, reply, sizeof reply), ssize_t(sizeof reply));
    EXPECT_TRUE(port.WaitReadable(1000));
    size_t got = 0;
    for (int i = 0; i < 100 && got < sizeof reply; ++i) {
        port.WaitReadable(10);
        got += port.Read(buffer + got, sizeof buffer - got);
    }
    ASSERT_EQ(got, sizeof reply);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), std::vector<uint8_t>(reply, reply + 3));

    ASSERT_EQ(::write(pty.master, reply, sizeof reply), ssize_t(sizeof reply));
    port.WaitReadable(1000);
    ::usleep(20000);
    port.Discard();
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
}

TEST(SerialPortTest, ReopenClosesThePreviousPort)
{
    PtyPair first, second;
    SerialPort port;
    ASSERT_TRUE(port.Open(first.path, 9600, false));
    ASSERT_TRUE(port.Open(second.path, 2400, false));
    // Only the test's own descriptor still names the first slave.
    EXPECT_EQ(OpenDescriptorsOf(first.path), 1);
    EXPECT_EQ(OpenDescriptorsOf(second.path), 2);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}
