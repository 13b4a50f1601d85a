#include "TcpServer.h"

TcpServer::~TcpServer()
{
    StopAll();
}

TcpServer* TcpServer::Create(const char* address, uint16_t port, int backlog)
{
    auto* server = new TcpServer();
    if (!server->AddListener(address, port, backlog))
        Destroy(server);
    return server;
}

void TcpServer::SetCallback(TcpServer* server, void* context, AcceptCallback callback)
{
    if (!server)
        return;
    for (auto& listener : server->m_listeners)
        listener->SetCallback(context, callback);
}

void TcpServer::Destroy(TcpServer*& server)
{
    if (!server)
        return;
    server->StopAll();
    delete server;
    server = nullptr;
}

int TcpServer::AddListener(const char* address, uint16_t port, int backlog)
{
    auto listener = std::make_unique<ListenThread>();
    if (!listener->Start(address, port, backlog))
        return 0;
    m_listeners.push_back(std::move(listener));
    return 1;
}

void TcpServer::StopAll()
{
    while (!m_listeners.empty()) {
        m_listeners.front()->Stop();
        m_listeners.pop_front();
    }
}

uint16_t TcpServer::Port() const
{
    return m_listeners.empty() ? 0 : m_listeners.front()->Port();
}
