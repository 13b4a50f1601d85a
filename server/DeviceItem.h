#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "Clock.h"
#include "ManagerParts.h"
#include "ReadWriteLock.h"
#include "SendQueue.h"
#include "ThreadBase.h"
#include "TimerRing.h"
#include "WorkPool.h"

class ConferenceLink;
class PacketSocket;
class TimerQueue;

// A TCP peer of the server: its framed connection, the receive thread that
// turns packets into conference messages, its timer entry and the state that
// says whether packets may still be sent.
class CDeviceItem : public ThreadBase, public TimerClient, public PooledConnection
{
public:
    enum State : uint32_t
    {
        kIdle = 1,
        kClosing = 2,
        kShutDown = 3,
        kRunning = 4,
        kShutDownOther = 5,
    };
    enum Type : uint32_t
    {
        kParticipant = 1,
        kLink = 5,
    };
    // The receive buffer of one frame body.
    static constexpr uint32_t kReceiveBuffer = 65636;
    // A departure that finds no memory is posted again this often.
    static constexpr uint32_t kDepartureRetryMs = 10;

    explicit CDeviceItem(const Clock& clock);
    ~CDeviceItem() override;

    // Records the last-heard time and starts the writer and the receive
    // thread; 0 when either could not be made (StartError says why).
    int Start() override;
    // The errno of the thread the last Start could not make; 0 when it made
    // them, or when it was not reached.
    int StartError() const { return m_startError; }
    // Ends the connection and the receive thread and destroys the connection:
    // BeginStop, then EndStop.
    void Stop();
    // The halves of Stop, so that the threads of many peers end together:
    // the first tells the writer and the receive thread to end, the second
    // waits for them and destroys the connection.
    void BeginStop();
    void EndStop();
    // Marks the object with `reason` and ends the connection; the receive
    // thread does the rest.
    void ShotDown(uint32_t reason);
    // ShotDown(kShutDown), with a WARN line naming `why` when given, unless a
    // stop or another shut-down came first; true when this call ended it.
    bool ShotDownIfRunning(const char* why = nullptr);
    // ShotDown(kShutDown) `delayMs` from now, from the process's timer queue
    // (at once without one), unless a stop or another shut-down comes first;
    // while one is due, a further call changes nothing. Called with a share
    // of the lock held.
    void ShotDownLater(uint32_t delayMs);
    // Queues one frame for the connection's writer as it stands; false when it
    // was left out. A queue that stays full past the send time-out shuts the
    // peer down as a failed send does.
    bool QueueFrame(const uint8_t* data, uint32_t length);
    // As QueueFrame, for a frame others hold too, its first bytes sent as
    // `ownHead` (SendQueue::Push).
    bool QueueFrame(const SharedFrame& frame, std::span<const uint8_t> ownHead);
    // For the end of a conference: once what is queued has gone out, the
    // writer shuts the connection down, on its own thread, so that the
    // connections of a crowd end side by side; at once without a writer.
    void HangUpWhenSent();
    // Waits at most timeoutMs for that, then shuts the connection down in
    // any case (a peer that does not read).
    void WaitHungUp(uint32_t timeoutMs);

    virtual bool Send(uint8_t* packet, uint32_t length) = 0;

    // Takes the write share for a departure or a conference's end; what then
    // ends the peer gives it back (DoneWriting). Never waits for work queued
    // on the pool: the timer's entry goes, its work still queued is taken
    // back with its read share, and only shares in use now are waited for.
    // A shut-down still due from ShotDownLater is called off.
    void LockForStop();

    uint32_t DeviceId() const override { return m_userId; }

    // Read share: in use (a send, a timer run); write share: being stopped.
    ReadWriteLock m_lock;
    uint32_t m_userId = 0;
    uint32_t m_type = kParticipant;
    uint32_t m_confId = 0;
    uint32_t m_mcuNo = 0;
    PacketSocket* m_connection = nullptr;
    ConferenceLink* m_conference = nullptr;
    uint32_t m_mediaAddress = 0; // IPv4, network order
    uint16_t m_peerPort = 0;
    std::atomic<uint32_t> m_state{kIdle};
    std::atomic<uint32_t> m_lastHeard{0};

protected:
    // From LockForStop until the object goes back to its pool: the timer
    // queues no more work and ShotDownLater sets no timer.
    std::atomic<bool> m_stopping{false};

    uint32_t ThreadProcEx() override;
    // Tells the conference that the connection ended (a message of `type`).
    void PostDeparture(uint32_t type);
    // The timer ring's call: queues the silence check on the work pool.
    void OnTimer(uint32_t parameter) override;
    virtual void OnTimerWork() {}

    const Clock& m_clock;
    int m_startError = 0;
    // Everything this peer is sent goes through its own writer.
    SendQueue m_sendQueue;

private:
    // What a push's result means for the peer; true when the frame was queued.
    bool Queued(SendQueue::Result result);

    class TimerWork : public WorkItem
    {
    public:
        explicit TimerWork(CDeviceItem& owner) : m_owner(owner) {}
        void Run(void*, uint32_t) override;

    private:
        CDeviceItem& m_owner;
    };
    TimerWork m_timerWork{*this};

    // The timer of ShotDownLater and its queue; 0 when none was set since
    // the last stop. The lock is taken to set one and to set m_stopping, so
    // that none is set once a stop has begun.
    std::mutex m_laterLock;
    uint32_t m_laterTimer = 0;
    TimerQueue* m_laterQueue = nullptr;
};
