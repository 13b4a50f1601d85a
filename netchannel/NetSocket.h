#pragma once
#include <array>
#include <mutex>
#include <vector>

#include "BufferQueue.h"
#include "Event.h"
#include "FramedSocket.h"
#include "INetSocket.h"
#include "ScopedLock.h"
#include "WorkThread.h"

class NetSocketWindow;

// The command library's INetSocket: a receive thread reads frames into three
// 64 KB buffers and posts one event per command to a hidden window on the
// attaching thread, which hands each command to the listeners.
class NetSocket final : public INetSocket
{
public:
    static constexpr uint32_t kBufferCount = 3;
    static constexpr uint32_t kBufferSize = 65536;
    // A connection whose sends stay unacknowledged this long counts as lost:
    // the server's own limit for a participant it does not hear from.
    static constexpr unsigned kDeadLinkMs = 60000;

    NetSocket();
    ~NetSocket() override;

    int32_t Release() override;
    int Connect(const char* host, uint16_t port, int timeoutMs) override;
    int Disconnect() override;
    int Attach(int socket) override;
    int AddListener(INetSocketListener* listener) override;
    void RemoveListener(INetSocketListener* listener) override;
    int SendCommand(const void* data, int size) override;

    // A reference unless the count has already reached 0 (the object is being destroyed).
    bool TryAddRef();
    // The hidden window's events, on the attaching thread.
    void OnWindowEvent(int type, int error);

private:
    struct PendingEvent
    {
        int type;
        int error;
    };

    // Clears the stop signals and the queue and makes the window (on this thread).
    bool Prepare();
    int ReceiveProcedure();
    void Deliver(const PendingEvent& event);
    void TakeSnapshot();
    void ReleaseSnapshot();
    bool IsListed(INetSocketListener* listener);
    void RemoveListenerLocked(INetSocketListener* listener);

    CriticalSection m_lock; // the listener list
    std::vector<INetSocketListener*> m_listeners;
    BufferQueue m_queue;
    CWorkThread m_thread;
    FramedSocket m_socket;
    NetSocketWindow* m_window = nullptr;
    Event m_stop{true, false};
    // Serialises senders, and a send with the close of the descriptor.
    std::mutex m_sendLock;

    // Deliveries are never nested: an event that arrives while one runs (a
    // listener spinning a nested event loop) waits here until it returns.
    std::mutex m_pendingLock;
    bool m_delivering = false;
    // At most three commands and one end event per connection can be waiting.
    std::array<PendingEvent, 8> m_pending{};
    size_t m_pendingHead = 0;
    size_t m_pendingCount = 0;
    // Listeners of the running delivery, each with a reference (attaching thread only).
    std::vector<INetSocketListener*> m_snapshot;
};
