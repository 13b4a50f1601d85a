#pragma once
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

// One IPv4 socket descriptor with the few operations the server's TCP side
// needs. Every wait is a poll() (descriptors above 1024 work), and sends never
// block past their time-out nor raise SIGPIPE. Operations on an object without
// a descriptor fail with 0.
class BasicSocket
{
public:
    // The listen backlog of the command port: the system's largest, so that a
    // reconnect storm after a restart waits in the queue instead of being refused.
    static constexpr int kListenBacklog = SOMAXCONN;
    static constexpr int kReceiveBuffer = 65536;
    // The most pieces one SendAll takes.
    static constexpr int kMaxSendPieces = 4;

    BasicSocket() = default;
    explicit BasicSocket(int fd) : m_fd(fd) {}
    // Closes the descriptor it still holds.
    ~BasicSocket();
    BasicSocket(const BasicSocket&) = delete;
    BasicSocket& operator=(const BasicSocket&) = delete;

    // A new IPv4 socket of `type` (SOCK_STREAM, SOCK_DGRAM) with a 64 KB
    // receive buffer; 0 when one exists already or a step fails.
    int Create(int type);
    // Closes the descriptor; the close result, 0 when there was none.
    int Close();
    // Ends both directions but keeps the descriptor: a thread blocked in a
    // receive on it wakes up, and no other socket can take its number yet.
    int Shutdown();
    // Lets a listener bind again at once while old connections linger in TIME_WAIT.
    int SetReuseAddress();
    // Sends each write at once instead of holding a small one until the peer
    // has acknowledged what is in flight (Nagle's rule), which costs a whole
    // round trip per command on a slow link.
    int SetNoDelay();
    // Binds to the IPv4 address of `address`, or the any-address for null.
    int Bind(const char* address, uint16_t port);
    int Listen(int backlog = kListenBacklog);
    // `accepted` must be -1 on entry. Waits up to timeoutMs (-1: without limit) for a connection, returning
    // early with -1 once `wakeFd` (when given) becomes readable. -1: none came;
    // 1: `accepted` holds the new descriptor; 0: accepting failed (errno says why).
    int Accept(int& accepted, sockaddr_in& peer, int timeoutMs = 1000, int wakeFd = -1);
    int Connect(const sockaddr_in& address);
    // Waits until the socket can send, then one send of the pieces in order:
    // the bytes sent, -1 when the time-out passed first, 0 on error.
    int SendWait(const iovec* pieces, int count, int timeoutSec);
    // SendWait on the rest until all is out or a step returns less than 1;
    // the bytes sent in all (0 for more than kMaxSendPieces). The pieces leave
    // together, as one write of them joined would.
    int SendAll(const iovec* pieces, int count, int timeoutSec);
    // One receive, waiting without limit; 0 on error or orderly close.
    int Recv(void* buffer, int size);
    // One receive after waiting at most timeoutSec; 0 on time-out, error or close.
    int RecvWait(void* buffer, int size, int timeoutSec);
    int GetPeerAddress(sockaddr_in& address) const;
    int GetLocalAddress(sockaddr_in& address) const;

    int Handle() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    // Takes over `fd`, closing the descriptor held before.
    void Attach(int fd);

private:
    int m_fd = -1;
};

// Waits for `events` on fd for at most timeoutMs (-1: without limit),
// restarting after signals with the time left; > 0 ready, 0 time-out, < 0 error.
int PollFor(int fd, short events, int timeoutMs);
