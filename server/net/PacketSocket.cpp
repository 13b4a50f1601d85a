#include "PacketSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <sys/socket.h>
#include <sys/uio.h>

#include "ByteOrder.h"
#include "ServerLogger.h"

namespace {
constexpr uint8_t kMarker = 0xEE;
static_assert(PacketSocket::kHeadLength == 6);
static_assert(PacketSocket::kLargestBody == 65636 - PacketSocket::kHeadLength);

// These lines go to the process's standard output, as the server always
// wrote them, but never wait for it.
void Say(const char* text)
{
    ServerLogger::Echo(text);
}
} // namespace

void PacketSocket::WriteHead(uint8_t* head, uint16_t length)
{
    const std::span<uint8_t> bytes(head, kHeadLength);
    byteorder::PutU8(bytes, 0, kMarker);
    byteorder::PutU8(bytes, 1, 0);
    byteorder::PutLe16(bytes, 2, length);
    byteorder::PutU8(bytes, 4, kMarker);
    byteorder::PutU8(bytes, 5, 0);
}

std::optional<uint32_t> PacketSocket::ReadHead(const uint8_t* head)
{
    const std::span<const uint8_t> bytes(head, kHeadLength);
    if (byteorder::U8(bytes, 0) != kMarker || byteorder::U8(bytes, 4) != kMarker)
        return std::nullopt;
    return byteorder::Le16(bytes, 2);
}

int PacketSocket::SendPacket(const void* data, uint32_t length)
{
    return SendPacket({}, {static_cast<const uint8_t*>(data), length});
}

int PacketSocket::SendPacket(std::span<const uint8_t> start, std::span<const uint8_t> rest)
{
    errno = 0;
    ScopedLock lock(&m_lock);
    // The length field has 16 bits: a longer body would go out with a cut
    // length and break the framing of everything after it.
    if (start.size() + rest.size() > kLargestWireBody)
        return 0;
    const auto length = static_cast<uint32_t>(start.size() + rest.size());
    uint8_t head[kHeadLength];
    WriteHead(head, static_cast<uint16_t>(length));
    // Head and body in one send: a head sent alone would leave the body
    // waiting for the peer's acknowledgement of it.
    const iovec pieces[3] = {{head, kHeadLength},
                             {const_cast<uint8_t*>(start.data()), start.size()},
                             {const_cast<uint8_t*>(rest.data()), rest.size()}};
    const int sent = m_socket.SendAll(pieces, 3, kSendTimeoutSec);
    if (sent < static_cast<int>(kHeadLength)) {
        Say("---TcpSend: 发送包头失败,断开连接--\n");
        return 0;
    }
    if (sent != static_cast<int>(kHeadLength + length)) {
        Say("---TcpSend: 发送包体失败,,断开连接--\n");
        return 0;
    }
    return static_cast<int>(length);
}

int PacketSocket::ReadFull(uint8_t* into, uint32_t count, int timeoutSec)
{
    uint32_t got = 0;
    while (got < count) {
        const int want = static_cast<int>(count - got);
        const int n = timeoutSec < 0 ? m_socket.Recv(into + got, want)
                                     : m_socket.RecvWait(into + got, want, timeoutSec);
        if (n <= 0)
            return 0;
        got += static_cast<uint32_t>(n);
    }
    return 1;
}

int PacketSocket::Receive(void* buffer, uint32_t size, int timeoutSec, const char* headMessage)
{
    errno = 0;
    uint8_t head[kHeadLength];
    if (!ReadFull(head, kHeadLength, timeoutSec)) {
        Say(headMessage);
        return 0;
    }
    const std::optional<uint32_t> announced = ReadHead(head);
    if (!announced || *announced > kLargestBody) {
        Say("---TcpRec: 包头错误,断开连接--\n");
        return 0;
    }
    const uint32_t length = *announced;
    if (length > size) {
        Say("---TcpRec: 接收缓冲区比待接收的数据小,断开连接--\n");
        return 0;
    }
    if (length == 0 || !ReadFull(static_cast<uint8_t*>(buffer), length, timeoutSec)) {
        Say("---TcpRec: 受包体时接受0个字节--\n");
        return 0;
    }
    return static_cast<int>(length);
}

int PacketSocket::RecvPacketWait(void* buffer, uint32_t size, int timeoutSec)
{
    return Receive(buffer, size, timeoutSec < 0 ? 0 : timeoutSec, "---TcpRec: 受包头时接受0个字节--\n");
}

int PacketSocket::RecvPacket(void* buffer, uint32_t size)
{
    return Receive(buffer, size, -1, "--->TcpRec Error: 受包头时接受0个字节.\n");
}

int PacketSocket::Attach(int fd)
{
    ScopedLock lock(&m_lock);
    m_socket.Attach(fd);
    // Every command connection the server takes in passes here, as every one it
    // makes passes Connect. A socket that is not TCP (a test's socket pair) has
    // no such option and works without it.
    m_socket.SetNoDelay();
    return 1;
}

int PacketSocket::Connect(const char* address, uint16_t port)
{
    ScopedLock lock(&m_lock);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (!address || inet_pton(AF_INET, address, &sa.sin_addr) != 1)
        return 0;
    m_socket.Close();
    if (m_socket.Create(SOCK_STREAM) && m_socket.Connect(sa)) {
        m_socket.SetNoDelay();
        return 1;
    }
    m_socket.Close();
    return 0;
}

int PacketSocket::GetPeerAddress(char* text, uint16_t* port)
{
    ScopedLock lock(&m_lock);
    sockaddr_in sa{};
    if (!text || !m_socket.GetPeerAddress(sa))
        return 0;
    inet_ntop(AF_INET, &sa.sin_addr, text, INET_ADDRSTRLEN);
    if (port)
        *port = ntohs(sa.sin_port);
    return 1;
}

void PacketSocket::Close()
{
    ScopedLock lock(&m_lock);
    m_socket.Close();
}

void PacketSocket::Shutdown()
{
    m_socket.Shutdown();
}

int PacketSocket::Handle()
{
    ScopedLock lock(&m_lock);
    return m_socket.Handle();
}

PacketSocket* SOCKET_Create()
{
    return new PacketSocket();
}

int SOCKET_Attach(PacketSocket* socket, int fd)
{
    return socket ? socket->Attach(fd) : 0;
}

int SOCKET_Connect(PacketSocket* socket, const char* address, uint16_t port)
{
    return socket ? socket->Connect(address, port) : 0;
}

int SOCKET_GetPeerAddress(PacketSocket* socket, char* text, uint16_t* port)
{
    return socket ? socket->GetPeerAddress(text, port) : 0;
}

int SOCKET_Send(PacketSocket* socket, const void* data, uint32_t length)
{
    return socket && length ? socket->SendPacket(data, length) : 0;
}

int SOCKET_Send(PacketSocket* socket, std::span<const uint8_t> start, std::span<const uint8_t> rest)
{
    return socket && (start.size() + rest.size()) ? socket->SendPacket(start, rest) : 0;
}

int SOCKET_Recv(PacketSocket* socket, void* buffer, uint32_t size)
{
    return socket ? socket->RecvPacket(buffer, size) : 0;
}

int SOCKET_RecvWait(PacketSocket* socket, void* buffer, uint32_t size, int timeoutSec)
{
    return socket ? socket->RecvPacketWait(buffer, size, timeoutSec) : 0;
}

void SOCKET_Close(PacketSocket* socket)
{
    if (socket)
        socket->Close();
}

void SOCKET_Shutdown(PacketSocket* socket)
{
    if (socket)
        socket->Shutdown();
}

void SOCKET_Destroy(PacketSocket*& socket)
{
    PacketSocket* taken = socket;
    socket = nullptr;
    if (!taken)
        return;
    taken->Close();
    delete taken;
}
