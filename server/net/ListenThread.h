#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "BasicSocket.h"
#include "Clock.h"
#include "ShortageLog.h"
#include "ThreadBase.h"
#include "WakeEvent.h"

// Called on the listener's thread for every accepted connection: the callback
// owns `fd` from then on. `peerAddress` (dotted text) is valid only during the call.
using AcceptCallback = void (*)(void* context, int fd, const char* peerAddress, uint16_t peerPort);

// One listening socket and the thread that accepts on it.
class ListenThread : public ThreadBase
{
public:
    static constexpr uint32_t kExitCode = 14;
    static constexpr size_t kAddressChars = 31;
    // The first pause before rebuilding the socket after an accept failure;
    // it doubles up to kMaxRetryMs while the failures go on.
    static constexpr int kFirstRetryMs = 50;
    static constexpr int kMaxRetryMs = 2000;
    // Descriptors never given to new connections, nor to new video channels:
    // the participants already in need some for their own work (the logger
    // for its next file, the crash report for its file, the libraries).
    static constexpr int kHeadroom = 16;

    explicit ListenThread(const Clock& clock = Clock::System());
    ~ListenThread() override;

    // Listens on every local address and `port` (0: the system picks one) and
    // starts the thread; `address` is kept, not bound. 0 when a step fails,
    // with a log line naming the step, the address and port and the reason.
    int Start(const char* address, uint16_t port, int backlog = BasicSocket::kListenBacklog);
    void SetCallback(void* context, AcceptCallback callback);
    // Ends the thread and closes the socket; at once, whatever the loop waits on.
    void Stop();

    uint32_t ThreadProcEx() override;

    // The port bound, in host order (the system's choice for port 0).
    uint16_t Port() const { return m_port; }
    const char* Address() const { return m_address; }

private:
    // Builds the listening socket: null, or the step that failed with errno telling why.
    const char* OpenSocket();
    // One descriptor held back, so that with none left a waiting connection
    // can still be taken and closed at once.
    void OpenReserve();
    void CloseReserve();
    static bool OutOfDescriptors(int error);
    // False, the refusal logged, for a connection that leaves fewer than
    // kHeadroom descriptors free.
    bool Admissible();
    // Takes one waiting connection into the reserve and closes it; false when
    // nothing could be refused.
    bool RefuseWithReserve();

    std::unique_ptr<BasicSocket> m_socket;
    // Set by the owner while the thread may already accept: the context goes
    // first, the callback publishes it.
    std::atomic<AcceptCallback> m_callback{nullptr};
    std::atomic<void*> m_context{nullptr};
    char m_address[kAddressChars + 1] = {};
    uint16_t m_port = 0;
    int m_backlog = BasicSocket::kListenBacklog;
    WakeEvent m_stop;
    int m_reserveFd = -1;
    const Clock& m_clock;
    // Made at Start, when the port is known.
    std::unique_ptr<ShortageLog> m_shortage;
};
