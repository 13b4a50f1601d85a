#include "SerialPort.h"

#include "SerialPortSpeed.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t PosixSpeed(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    default:
        return B0;
    }
}

void SetError(std::string* error, const std::string& step)
{
    if (error)
        *error = step + ": " + std::strerror(errno);
}

} // namespace

SerialPort::~SerialPort()
{
    Close();
}

bool SerialPort::Open(const std::string& path, int baud, bool xonXoff, std::string* error)
{
    Close();
    if (baud <= 0) {
        errno = EINVAL;
        SetError(error, "rate " + std::to_string(baud));
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        SetError(error, "open " + path);
        return false;
    }
    auto fail = [&](const std::string& step) {
        SetError(error, step + " " + path);
        ::close(fd);
        return false;
    };
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail("exclusive use of");

    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return fail("settings of");
    ::cfmakeraw(&t);
    t.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (xonXoff)
        t.c_iflag |= IXON | IXOFF;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t posix = PosixSpeed(baud);
    ::cfsetispeed(&t, posix == B0 ? B9600 : posix);
    ::cfsetospeed(&t, posix == B0 ? B9600 : posix);
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return fail("set up");
    if (posix == B0) {
        // A rate without its own constant; a driver that cannot make it
        // either refuses or keeps another rate, and both fail the open.
        if (!SetSerialSpeedAnyRate(fd, baud))
            return fail("rate " + std::to_string(baud) + " on");
        const int actual = GetSerialSpeedAnyRate(fd);
        if (std::abs(actual - baud) * 50 > baud) {
            errno = EINVAL;
            return fail("rate " + std::to_string(baud) + " (driver gives " + std::to_string(actual) + ") on");
        }
    }
    ::tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    return true;
}

void SerialPort::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool SerialPort::Write(const uint8_t* data, size_t size, std::string* error)
{
    if (m_fd < 0) {
        errno = EBADF;
        SetError(error, "write");
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            SetError(error, "write");
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{m_fd, POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) == 0) {
            errno = ETIMEDOUT;
            SetError(error, "write");
            return false;
        }
    }
    return true;
}

size_t SerialPort::Read(uint8_t* buffer, size_t capacity)
{
    if (m_fd < 0 || capacity == 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, capacity);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? size_t(n) : 0;
    }
}

bool SerialPort::WaitReadable(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    int n;
    do
        n = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & POLLIN);
}

void SerialPort::Discard()
{
    uint8_t sink[256];
    while (Read(sink, sizeof sink) > 0) {
    }
}
