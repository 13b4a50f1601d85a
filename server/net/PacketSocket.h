#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "BasicSocket.h"
#include "ScopedLock.h"

// The server's framed TCP connection: every packet travels behind the 6-byte
// command frame head {0xEE, spare, u16 body length, 0xEE, spare}.
class PacketSocket
{
public:
    static constexpr uint32_t kHeadLength = 6;
    // A head announcing more is refused; the 16-bit length field cannot say more than kLargestWireBody
    // anyway.
    static constexpr uint32_t kLargestBody = 65630;
    static constexpr uint32_t kLargestWireBody = 0xFFFF;
    // Seconds a send may wait without progress before the peer counts as stalled.
    static constexpr int kSendTimeoutSec = 5;

    PacketSocket() = default;
    virtual ~PacketSocket() = default;
    PacketSocket(const PacketSocket&) = delete;
    PacketSocket& operator=(const PacketSocket&) = delete;

    // One frame; the body length, or 0 when the frame did not all go out or
    // the body is longer than the length field can say.
    virtual int SendPacket(const void* data, uint32_t length);
    // One frame whose body is `start` followed by `rest`, as SendPacket.
    int SendPacket(std::span<const uint8_t> start, std::span<const uint8_t> rest);
    // One frame's body into `buffer`; each read waits at most timeoutSec.
    // 0 when the connection is finished: nothing came, a bad head, a body
    // longer than `size`, or an empty body.
    virtual int RecvPacketWait(void* buffer, uint32_t size, int timeoutSec);
    // As RecvPacketWait, each read waiting without limit.
    virtual int RecvPacket(void* buffer, uint32_t size);

    // Under the lock: the socket handle's owners.
    int Attach(int fd);
    int Connect(const char* address, uint16_t port);
    int GetPeerAddress(char* text, uint16_t* port);
    void Close();
    // Wakes a receive blocked on this connection and makes it fail; not under
    // the lock, so it never waits behind a stalled send.
    void Shutdown();
    int Handle();

    // Writes the frame head of a body of `length` bytes into head[0..5].
    static void WriteHead(uint8_t* head, uint16_t length);
    // The body length that head[0..5] announces; nothing when its markers are wrong.
    static std::optional<uint32_t> ReadHead(const uint8_t* head);

private:
    int Receive(void* buffer, uint32_t size, int timeoutSec, const char* headMessage);
    int ReadFull(uint8_t* into, uint32_t count, int timeoutSec);

    CriticalSection m_lock;
    BasicSocket m_socket;
};

// The server's interface to framed connections; each does nothing for null.
PacketSocket* SOCKET_Create();
int SOCKET_Attach(PacketSocket* socket, int fd);
int SOCKET_Connect(PacketSocket* socket, const char* address, uint16_t port);
// `text` holds at least 16 bytes.
int SOCKET_GetPeerAddress(PacketSocket* socket, char* text, uint16_t* port);
int SOCKET_Send(PacketSocket* socket, const void* data, uint32_t length);
int SOCKET_Send(PacketSocket* socket, std::span<const uint8_t> start, std::span<const uint8_t> rest);
int SOCKET_Recv(PacketSocket* socket, void* buffer, uint32_t size);
int SOCKET_RecvWait(PacketSocket* socket, void* buffer, uint32_t size, int timeoutSec);
void SOCKET_Close(PacketSocket* socket);
void SOCKET_Shutdown(PacketSocket* socket);
// Closes, deletes and clears the pointer. No other thread may be inside a
// send or receive on the socket.
void SOCKET_Destroy(PacketSocket*& socket);
