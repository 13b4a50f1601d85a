#pragma once
#include <cstdint>
#include <list>
#include <memory>

#include "ListenThread.h"

// The listeners of one TCP service, sharing one accept callback.
class TcpServer
{
public:
    virtual ~TcpServer();

    // A server with one listener on `port`; null when it cannot listen.
    static TcpServer* Create(const char* address, uint16_t port, int backlog = BasicSocket::kListenBacklog);
    static void SetCallback(TcpServer* server, void* context, AcceptCallback callback);
    // Stops every listener, deletes the server and clears the pointer.
    static void Destroy(TcpServer*& server);

    int AddListener(const char* address, uint16_t port, int backlog = BasicSocket::kListenBacklog);
    void StopAll();

    // The first listener's port; 0 when there is none.
    uint16_t Port() const;

private:
    TcpServer() = default;
    std::list<std::unique_ptr<ListenThread>> m_listeners;
};
