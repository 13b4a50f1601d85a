#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A serial port held exclusively, as a COM port is: raw 8 data bits, no
// parity, one stop bit, at any rate the driver accepts (rates without a
// POSIX constant, such as 7200, go through the kernel's arbitrary-rate
// interface). The descriptor is non-blocking; writes wait a bounded time
// for room, so a port held up by flow control cannot hang the caller.
class SerialPort
{
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Closes a port already open, then opens `path` at `baud`; with
    // `xonXoff`, software flow control in both directions. On failure the
    // port stays closed and `error` (when given) says which step failed.
    bool Open(const std::string& path, int baud, bool xonXoff, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // All `size` bytes, or false (closed port, error, or no room within the bound).
    bool Write(const uint8_t* data, size_t size, std::string* error = nullptr);
    // What has arrived, at most `capacity` bytes, without waiting; 0 when nothing.
    size_t Read(uint8_t* buffer, size_t capacity);
    // True once something can be read, false after `timeoutMs` without.
    bool WaitReadable(int timeoutMs);
    // Reads and drops whatever has arrived.
    void Discard();

    static constexpr int kWriteTimeoutMs = 1000;

private:
    int m_fd = -1;
};
