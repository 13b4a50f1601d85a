#include "NetSocket.h"

#include <QThread>
#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <sys/socket.h>

#include "ByteOrder.h"
#include "FalquinLog.h"
#include "NetSocketWindow.h"

namespace {
int CommandId(const void* data, int size)
{
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data),
                                         static_cast<size_t>(std::max(size, 0)));
    return size >= 2 ? byteorder::Le16(bytes, 0) : byteorder::U8(bytes, 0);
}

// The options of every command connection, set on the one attached or made.
//
// Linux keeps retrying an unacknowledged send for about 15 minutes before it
// reports the connection lost, and a client whose link died would show its
// conference all that time. The programs' keep-alive every 5 s keeps data
// outstanding on a dead link, so TCP_USER_TIMEOUT ends the connection once
// nothing has been acknowledged for as long as the server waits before it
// drops a silent participant.
//
// TCP_NODELAY: a command sent while an earlier one is still unacknowledged
// leaves at once; Nagle's rule would hold it for a whole round trip, which
// over a WAN makes every quick succession of commands (a chat burst, a camera
// move and its stop) late.
//
// A failure leaves the kernel's default.
void SetCommandOptions(int socket)
{
    const unsigned ms = NetSocket::kDeadLinkMs;
    if (::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms) != 0)
        FalquinLog("Falquin TCP_USER_TIMEOUT not set!\r\n");
    const int on = 1;
    if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        FalquinLog("Falquin TCP_NODELAY not set!\r\n");
}
} // namespace

NetSocket::NetSocket()
    : m_queue(kBufferCount, kBufferSize), m_socket(StreamBuild::CommandChannel, &FalquinLogger())
{
    m_thread.SetName("Falquin recv");
    // Disconnect wakes the thread with shutdown() and waits for it: it is never left running.
    m_thread.SetStopTimeout(kInfinite);
    m_listeners.reserve(4);
    m_snapshot.reserve(4);
}

NetSocket::~NetSocket()
{
    Disconnect();
    if (m_window) {
        m_window->LetGo();
        // Deleting the window from inside its own event, or from another thread, is
        // not safe: it then goes when its thread's event loop next runs.
        if (QThread::currentThread() == m_window->thread() && !m_window->IsDispatching())
            delete m_window;
        else
            m_window->deleteLater();
        m_window = nullptr;
    }
    ScopedLock lock(&m_lock);
    for (INetSocketListener* listener : m_listeners)
        listener->Release();
    m_listeners.clear();
}

int32_t NetSocket::Release()
{
    const int32_t count = m_refCount.fetch_sub(1) - 1;
    if (count <= 0)
        delete this;
    return count;
}

bool NetSocket::TryAddRef()
{
    int32_t count = m_refCount.load();
    while (count > 0) {
        if (m_refCount.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

bool NetSocket::Prepare()
{
    m_stop.Reset();
    m_queue.ResetStop();
    m_queue.Reset();
    if (!m_window) {
        try {
            m_window = new NetSocketWindow(this);
        } catch (...) {
            return false;
        }
    }
    return true;
}

int NetSocket::Attach(int socket)
{
    if (socket == 0 || socket == TcpStream::kNoSocket)
        return 0;
    Disconnect();
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return 0;
    SetCommandOptions(socket);
    int attached;
    {
        std::lock_guard lock(m_sendLock);
        attached = m_socket.Attach(socket);
    }
    if (attached && Prepare() && m_thread.Create(this, &NetSocket::ReceiveProcedure))
        return 1;
    // The caller keeps its socket and closes it.
    {
        std::lock_guard lock(m_sendLock);
        if (m_socket.GetSocket() == socket)
            m_socket.Detach();
    }
    Disconnect();
    return 0;
}

int NetSocket::Connect(const char* host, uint16_t port, int timeoutMs)
{
    if (!host)
        return 0;
    Disconnect();
    if (!Prepare()) {
        Disconnect();
        return 0;
    }
    int connected;
    {
        std::lock_guard lock(m_sendLock);
        connected = m_socket.Connect(host, port, timeoutMs);
        if (connected)
            SetCommandOptions(m_socket.GetSocket());
    }
    if (connected && m_thread.Create(this, &NetSocket::ReceiveProcedure))
        return 1;
    Disconnect();
    return 0;
}

int NetSocket::Disconnect()
{
    if (m_socket.IsOpen())
        FalquinLog("Falquin Active Disconnect!\r\n");
    m_stop.Set();
    // Wake the receive thread from recv (and a sender from a full socket) before
    // the descriptor goes, so that no thread reads a closed or reused one.
    m_socket.Shutdown();
    m_queue.SetStop();
    m_thread.Stop();
    {
        std::lock_guard lock(m_sendLock);
        m_socket.Close();
    }
    if (m_window)
        m_window->RemovePending();
    std::lock_guard lock(m_pendingLock);
    m_pendingCount = 0;
    return 0;
}

int NetSocket::AddListener(INetSocketListener* listener)
{
    if (!listener)
        return 0;
    listener->AddRef();
    ScopedLock lock(&m_lock);
    RemoveListenerLocked(listener);
    m_listeners.push_back(listener);
    return 1;
}

void NetSocket::RemoveListener(INetSocketListener* listener)
{
    if (!listener)
        return;
    ScopedLock lock(&m_lock);
    RemoveListenerLocked(listener);
}

void NetSocket::RemoveListenerLocked(INetSocketListener* listener)
{
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return;
    m_listeners.erase(it);
    listener->Release();
}

int NetSocket::SendCommand(const void* data, int size)
{
    if (!data || size <= 0 || static_cast<size_t>(size) > CommandFrame::kMaxBody)
        return 0;
    FalquinLog("------begin send command!(id: 0x0%x, data size:%d)\r\n", CommandId(data, size), size);
    std::lock_guard lock(m_sendLock);
    int error = 0;
    return m_socket.Send(data, size, error) >= 0 ? 1 : 0;
}

int NetSocket::ReceiveProcedure()
{
    while (!m_stop.IsSet()) {
        DataBuffer* buffer = m_queue.GetFree(kInfinite);
        if (!buffer)
            continue;
        int error = 0;
        const int n = m_socket.Receive(buffer->GetData(), static_cast<int>(buffer->GetCapacity()), error);
        if (n > 0) {
            FalquinLog("------Recv command!(id: 0x0%x, data size:%d)\r\n", CommandId(buffer->GetData(), n),
                       n);
            buffer->SetLength(static_cast<uint32_t>(n));
            m_queue.PutFull(buffer);
            m_window->Post(NetSocketWindow::kCommandEvent, 0);
            continue;
        }
        m_queue.PutFree(buffer);
        // Our own Disconnect ended the read: nothing to report.
        if (m_stop.IsSet())
            break;
        if (n < 0) {
            FalquinLog("Recv Thread Error!(error:%d)\r\n", error);
            m_window->Post(NetSocketWindow::kErrorEvent, error);
        } else {
            FalquinLog("Recv Thread Error!(Server graceful close socket)\r\n");
            m_window->Post(NetSocketWindow::kCloseEvent, 0);
        }
        break;
    }
    FalquinLog("Recv Thread exit!\r\n");
    return 0;
}

void NetSocket::OnWindowEvent(int type, int error)
{
    PendingEvent current{type, error};
    {
        std::lock_guard lock(m_pendingLock);
        if (m_delivering) {
            if (m_pendingCount < m_pending.size()) {
                m_pending[(m_pendingHead + m_pendingCount) % m_pending.size()] = current;
                ++m_pendingCount;
            }
            return;
        }
        m_delivering = true;
    }
    for (;;) {
        Deliver(current);
        std::lock_guard lock(m_pendingLock);
        if (m_pendingCount == 0) {
            m_delivering = false;
            return;
        }
        current = m_pending[m_pendingHead];
        m_pendingHead = (m_pendingHead + 1) % m_pending.size();
        --m_pendingCount;
    }
}

void NetSocket::TakeSnapshot()
{
    ScopedLock lock(&m_lock);
    m_snapshot.assign(m_listeners.begin(), m_listeners.end());
    for (INetSocketListener* listener : m_snapshot)
        listener->AddRef();
}

void NetSocket::ReleaseSnapshot()
{
    for (INetSocketListener* listener : m_snapshot)
        listener->Release();
    m_snapshot.clear();
}

bool NetSocket::IsListed(INetSocketListener* listener)
{
    ScopedLock lock(&m_lock);
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void NetSocket::Deliver(const PendingEvent& event)
{
    // Listeners run without the object lock, so one that waits in a modal loop
    // does not hold up AddListener, RemoveListener or SendCommand on another thread.
    // A listener removed during the delivery is not called any more.
    if (event.type == NetSocketWindow::kCommandEvent) {
        DataBuffer* buffer = m_queue.GetFull(0);
        if (!buffer)
            return;
        TakeSnapshot();
        for (INetSocketListener* listener : m_snapshot) {
            if (IsListed(listener) &&
                listener->OnCommand(buffer->GetData(), static_cast<int>(buffer->GetLength())) != 0)
                break;
        }
        ReleaseSnapshot();
        m_queue.PutFree(buffer);
        return;
    }
    TakeSnapshot();
    for (INetSocketListener* listener : m_snapshot) {
        if (!IsListed(listener))
            continue;
        if (event.type == NetSocketWindow::kErrorEvent)
            listener->OnError(event.error, 0);
        else
            listener->OnClose();
    }
    ReleaseSnapshot();
}

extern "C" INetSocket* NetCreateObject()
{
    try {
        return new NetSocket();
    } catch (...) {
        return nullptr;
    }
}
