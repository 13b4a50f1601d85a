#include "DeviceItem.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "CommandHeader.h"
#include "ConferenceLink.h"
#include "PacketSocket.h"
#include "ServerLogger.h"
#include "ThreadShortage.h"
#include "TimerQueue.h"
#include "WorkShortage.h"

CDeviceItem::CDeviceItem(const Clock& clock)
    : ThreadBase("DeviceItem"), m_clock(clock),
      m_sendQueue(clock, static_cast<uint32_t>(PacketSocket::kSendTimeoutSec) * 1000u)
{
    // A receive thread per connection: thousands start and end together when
    // a network comes back or goes away.
    KeepStack();
}

CDeviceItem::~CDeviceItem()
{
    Stop();
}

int CDeviceItem::Start()
{
    SERVER_LOG(ServerLogger::kDebug, "CDeviceItem::Start Userid: %d,Socket:%d.", m_userId,
               m_connection ? m_connection->Handle() : -1);
    m_lastHeard = m_clock.TickMs();
    m_startError = 0;
    if (!m_sendQueue.Start(m_connection, [this] { ShotDownIfRunning("CMeetingUser::Send failed"); })) {
        m_startError = errno;
        return 0;
    }
    // Both threads or neither: a writer left running would hold the
    // connection for good.
    bool started = false;
    ThreadShortage::UndoIfShort([&] { started = ThreadBase::Start(); }, [this] { m_sendQueue.Stop(); });
    if (started)
        return 1;
    m_startError = errno;
    m_sendQueue.Stop();
    return 0;
}

void CDeviceItem::Stop()
{
    BeginStop();
    EndStop();
}

void CDeviceItem::BeginStop()
{
    m_state = kClosing;
    // Shut down rather than close: the receive thread still reads the
    // descriptor, and a writer waiting on the peer wakes up. The writer does
    // it itself when it can, so that a crowd's shut-downs run side by side.
    if (!m_sendQueue.RequestStop(true))
        SOCKET_Shutdown(m_connection);
}

void CDeviceItem::EndStop()
{
    m_sendQueue.Stop();
    Wait();
    m_state = kIdle;
    if (m_connection) {
        SOCKET_Destroy(m_connection);
        SERVER_LOG(ServerLogger::kDebug, "CDeviceItem::Stop:StopThread DevID: %d.", m_userId);
    }
}

void CDeviceItem::HangUpWhenSent()
{
    if (!m_sendQueue.Finish())
        SOCKET_Shutdown(m_connection);
}

void CDeviceItem::WaitHungUp(uint32_t timeoutMs)
{
    if (!m_sendQueue.WaitEnded(timeoutMs))
        SOCKET_Shutdown(m_connection);
}

void CDeviceItem::ShotDown(uint32_t reason)
{
    SERVER_LOG(ServerLogger::kDebug, "CDeviceItem::ShotDown DevID: %d.", m_userId);
    m_state = reason;
    SOCKET_Shutdown(m_connection);
}

bool CDeviceItem::ShotDownIfRunning(const char* why)
{
    uint32_t running = kRunning;
    if (!m_state.compare_exchange_strong(running, kShutDown))
        return false;
    if (why)
        SERVER_LOG(ServerLogger::kWarn, "%s, shutting down Userid: %d.", why, m_userId);
    SERVER_LOG(ServerLogger::kDebug, "CDeviceItem::ShotDown DevID: %d.", m_userId);
    SOCKET_Shutdown(m_connection);
    return true;
}

void CDeviceItem::ShotDownLater(uint32_t delayMs)
{
    std::lock_guard<std::mutex> lock(m_laterLock);
    if (m_stopping || m_laterTimer)
        return;
    // The timer runs on the queue's thread; a stop of this peer calls it off
    // (LockForStop), so the object it names is never another participant's.
    TimerQueue* queue = TimerQueue::Process();
    try {
        m_laterTimer = queue ? queue->CreateTimer(delayMs, 0, [this] { ShotDownIfRunning(); }) : 0;
    } catch (const std::bad_alloc&) {
        // A timer that finds no memory: the connection ends now rather than never.
        m_laterTimer = 0;
    }
    if (m_laterTimer)
        m_laterQueue = queue;
    else
        ShotDownIfRunning();
}

bool CDeviceItem::QueueFrame(const uint8_t* data, uint32_t length)
{
    return Queued(m_sendQueue.Push(data, length));
}

bool CDeviceItem::QueueFrame(const SharedFrame& frame, std::span<const uint8_t> ownHead)
{
    return Queued(m_sendQueue.Push(frame, ownHead));
}

bool CDeviceItem::Queued(SendQueue::Result result)
{
    switch (result) {
    case SendQueue::Result::kQueued:
        return true;
    case SendQueue::Result::kStalled:
        ShotDownIfRunning("CMeetingUser::Send queue full too long");
        return false;
    case SendQueue::Result::kNoMemory:
        // The peer would go on without the frame: its connection ends
        // instead, and the conference hears of it as of a departure. A
        // shortage may end a hundred so in a minute: each is counted in the
        // shortage's lines, not logged a line each.
        if (ShotDownIfRunning())
            WorkShortage::NoMemory("a participant's connection");
        return false;
    default:
        return false;
    }
}

uint32_t CDeviceItem::ThreadProcEx()
{
    std::unique_ptr<uint8_t[]> buffer;
    try {
        buffer = std::make_unique<uint8_t[]>(kReceiveBuffer);
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a participant's connection");
    }
    if (!buffer)
        ShotDownIfRunning();
    while (buffer) {
        const int length = SOCKET_Recv(m_connection, buffer.get(), kReceiveBuffer);
        if (length <= 0)
            break;
        const std::span<const uint8_t> packet(buffer.get(), static_cast<size_t>(length));
        if (IsKeepAlive(packet)) {
            m_lastHeard = m_clock.TickMs();
        } else if (length >= static_cast<int>(CommandHeader::kSize)) {
            m_lastHeard = m_clock.TickMs();
            if (m_conference)
                m_conference->PostMessage(ConferenceLink::kCommand, m_userId, buffer.get(),
                                          static_cast<uint32_t>(length));
        }
    }
    const uint32_t state = m_state;
    // Not when the server ends the connection itself (a stop, which logs its
    // own lines): at a server's stop thousands end at once, and their lines,
    // written one at a time, took longer than all the rest of the stop.
    if (state != kClosing) {
        SERVER_LOG(ServerLogger::kError,
                   "CDeviceItem::ThreadProcEx:UserSocket Reveive 0, Userid: %d, Error Code:%d", m_userId,
                   errno);
        SERVER_LOG(ServerLogger::kInfo, "CDeviceItem ThreadProcEx, Userid:%d,ST: %d.", m_userId, state);
    }
    if (m_conference && state != kClosing)
        PostDeparture(state == kIdle ? ConferenceLink::kQuietExit : ConferenceLink::kFullExit);
    m_state = kIdle;
    return 0;
}

void CDeviceItem::PostDeparture(uint32_t type)
{
    // Without its departure the participant would stay in its conference for
    // good: a post that finds no memory is tried again until memory returns,
    // for as long as the conference takes messages, and counted once. This is
    // the participant's own receive thread, which has nothing else left to
    // do; the conference's queue goes on meanwhile.
    const uint8_t unused[4] = {};
    for (bool counted = false;
         !m_conference->PostMessage(type, m_userId, unused, sizeof unused) && m_conference->Active();
         counted = true) {
        if (!counted)
            WorkShortage::NoMemory("a departure's post, tried again");
        std::this_thread::sleep_for(std::chrono::milliseconds(kDepartureRetryMs));
    }
}

void CDeviceItem::LockForStop()
{
    // The timer's work holds its read share from the moment it is queued
    // until a worker runs it. A departure runs on a worker too: waiting for
    // that share, it would wait for work queued behind it, and when thousands
    // leave at once every worker would wait so and nothing queued would run.
    uint32_t later = 0;
    TimerQueue* laterQueue = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_laterLock);
        m_stopping = true;
        later = std::exchange(m_laterTimer, 0);
        laterQueue = std::exchange(m_laterQueue, nullptr);
    }
    // Also waits for the shut-down if it runs now: after this nothing of the
    // timer touches the connection.
    if (later)
        laterQueue->DeleteTimer(later, true);
    if (TimerRing* ring = TimerRing::Process())
        ring->Remove(this);
    if (m_timerWork.Cancel())
        m_lock.DoneReading();
    m_lock.WaitToWrite();
}

void CDeviceItem::OnTimer(uint32_t)
{
    if (m_stopping)
        return;
    // Never wait here: a stop holds the write share while it removes this
    // entry, and the removal waits for this call.
    if (m_lock.WaitToRead(0) != ReadWriteLock::kWaitObject0)
        return;
    if (m_timerWork.Queue())
        return;
    m_lock.DoneReading();
    // Not queued (a pool stopping, or a run of the check still waiting): the
    // check comes again at the next tick, as an entry added again takes no
    // memory, and a stop removes it as it removes any.
    if (TimerRing* ring = TimerRing::Process())
        ring->Add(this, 1, 0);
}

void CDeviceItem::TimerWork::Run(void*, uint32_t)
{
    // The read share goes back whatever happens: a stop waits for it.
    WorkShortage::Run("a participant's silence check", [this] { m_owner.OnTimerWork(); });
    m_owner.m_lock.DoneReading();
}
