#pragma once
// A pseudo-terminal pair as the far end of a serial port: the code under test
// opens the slave by its path, the test reads what it sends (and answers) on
// the master.
#include <cstdint>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

class PtyPair
{
public:
    PtyPair()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
    }
    ~PtyPair()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Everything that arrives until `quietMs` pass without a byte.
    std::vector<uint8_t> Drain(int quietMs = 50) const
    {
        std::vector<uint8_t> got;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                return got;
            uint8_t buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                return got;
            got.insert(got.end(), buffer, buffer + n);
        }
    }
    // The bytes the test expects next (the pty hands them over from a kernel
    // worker, so they may come late) and whatever follows them closely.
    std::vector<uint8_t> Expecting(const std::vector<uint8_t>& expected) const
    {
        std::vector<uint8_t> got = ReadMaster(expected.size());
        const std::vector<uint8_t> more = Drain(20);
        got.insert(got.end(), more.begin(), more.end());
        return got;
    }
    // Exactly `want` bytes, or fewer after `timeoutMs` without any.
    std::vector<uint8_t> ReadMaster(size_t want, int timeoutMs = 2000) const
    {
        std::vector<uint8_t> got;
        while (got.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            uint8_t buffer[256];
            const ssize_t n = ::read(master, buffer, want - got.size());
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    // True once the slave's input holds at least `count` bytes.
    bool WaitSlaveHolds(size_t count, int timeoutMs = 2000) const
    {
        for (int waited = 0; waited < timeoutMs; waited += 2) {
            int n = 0;
            if (::ioctl(slave, FIONREAD, &n) == 0 && size_t(n) >= count)
                return true;
            ::usleep(2000);
        }
        return false;
    }
    void WriteMaster(const std::vector<uint8_t>& bytes) const
    {
        if (!bytes.empty())
            (void)!::write(master, bytes.data(), bytes.size());
    }

    int master = -1;
    int slave = -1;
    std::string path;
};

// "FF 01 0a" -> bytes; "|" separators are ignored.
inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string digit;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digit += c;
            if (digit.size() == 2) {
                out.push_back(static_cast<uint8_t>(std::stoul(digit, nullptr, 16)));
                digit.clear();
            }
        }
    }
    return out;
}
