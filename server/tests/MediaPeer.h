#pragma once
#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "TestClient.h"

// A participant as the media tests drive it: a command connection that has
// logged in, and a UDP socket of its own for the audio port. Datagrams are
// built from the wire layouts here, not with the server's code.

enum : uint16_t
{
    kCmdAvInfo = 2049,
    kCmdDeviceInfo = 2051,
    kCmdStartRecvVideo = 2059,
    kCmdRequestSpeak = 2063,
    kCmdRequestVideo = 2067,
    kCmdStopVideo = 2068,
    kCmdStartSendVideo = 2069,
    kCmdStopSendVideo = 2087,
    kCmdGetMcuInfo = 2211,
    kCmdMcuInfo = 2212,
};

inline constexpr uint32_t kLoopbackHost = 0x7F000001;

// A UDP socket bound to `address` (e.g. "127.0.0.1") on a port the system picks; -1 when it cannot.
inline int BoundUdp(const char* address)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, address, &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline uint16_t LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

inline void SendUdp(int fd, const std::vector<uint8_t>& bytes, uint16_t port)
{
    const sockaddr_in to = Loopback(port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

inline std::optional<std::vector<uint8_t>> RecvUdp(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return std::nullopt;
    std::vector<uint8_t> bytes(2048);
    const ssize_t n = recv(fd, bytes.data(), bytes.size(), 0);
    if (n < 0)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(n));
    return bytes;
}

// The 16-byte control datagram.
inline std::vector<uint8_t> Control(uint8_t type, uint32_t conf, uint32_t user, uint8_t media = 1)
{
    std::vector<uint8_t> b(16, 0);
    b[0] = type;
    b[1] = media;
    Put32(b, 2, conf);
    Put32(b, 6, user);
    Put16(b, 10, 0xBEEF); // the answers must overwrite it
    Put32(b, 12, 0x01020304);
    return b;
}

// An audio datagram: the 18-byte header and `payload` bytes of audio.
inline std::vector<uint8_t> Audio(uint32_t conf, uint32_t user, uint32_t sequence, size_t payload = 40)
{
    std::vector<uint8_t> b(18 + payload, 0);
    b[0] = 4;
    b[1] = 1;
    Put32(b, 2, conf);
    Put32(b, 6, user);
    Put32(b, 10, user);
    Put32(b, 14, sequence);
    for (size_t i = 0; i < payload; ++i)
        b[18 + i] = static_cast<uint8_t>(sequence * 7 + i);
    return b;
}

struct MediaPeer
{
    std::unique_ptr<TestClient> tcp;
    uint32_t id = 0;
    uint32_t conf = 0;
    int udp = -1;

    MediaPeer() = default;
    MediaPeer(MediaPeer&& other) noexcept
        : tcp(std::move(other.tcp)), id(other.id), conf(other.conf), udp(std::exchange(other.udp, -1))
    {}
    ~MediaPeer()
    {
        if (udp >= 0)
            close(udp);
    }

    // Logs in to `conf` on the command port, from the loopback address
    // `from`; empty tcp when refused. Its UDP socket is bound to that address.
    static MediaPeer Join(uint16_t tcpPort, uint32_t conf, const std::string& name,
                          const std::string& password, const char* from = "127.0.0.1")
    {
        MediaPeer peer;
        peer.conf = conf;
        peer.tcp = std::make_unique<TestClient>(tcpPort, from);
        peer.tcp->SendBody(LoginBody(conf, name, password));
        const auto reply = peer.tcp->Recv();
        if (!reply || reply->size() < 86 || Get16(*reply, 0) != 0) {
            peer.tcp.reset();
            return peer;
        }
        peer.id = Get32(*reply, 10);
        peer.udp = BoundUdp(from);
        return peer;
    }

    void Send(uint16_t command, const std::vector<uint8_t>& payload = {})
    {
        tcp->SendBody(Command(command, id, payload));
    }
    // The next command `wanted`, skipping every other; empty when none comes in time.
    std::vector<uint8_t> Expect(uint16_t wanted, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            auto packet = tcp->Recv(static_cast<int>(std::max<int64_t>(1, left.count())));
            if (!packet)
                break;
            if (Get16(*packet, 0) == wanted)
                return *packet;
        }
        return {};
    }
    // Registers this peer's UDP socket with the audio port and waits for the acknowledgement.
    bool Register(uint16_t audioPort)
    {
        SendUdp(udp, Control(3, conf, id), audioPort);
        const auto ack = RecvUdp(udp, 3000);
        return ack && ack->size() == 16 && (*ack)[0] == 19;
    }
    bool OpenReception(uint16_t audioPort)
    {
        SendUdp(udp, Control(1, conf, id), audioPort);
        const auto ack = RecvUdp(udp, 3000);
        return ack && ack->size() == 16 && (*ack)[0] == 17 && Get16(*ack, 10) == 0;
    }
    bool TakeFloor()
    {
        Send(kCmdRequestSpeak);
        // Another speaker's status may come first.
        for (;;) {
            const auto status = Expect(2057);
            if (status.empty())
                return false;
            if (Get32(status, 16) == id)
                return Get32(status, 20) == 2;
        }
    }
    // Drops what waits on the UDP socket.
    void DrainUdp()
    {
        while (RecvUdp(udp, 0)) {
        }
    }
};
