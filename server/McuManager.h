#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "AudioPortSocket.h"
#include "BlockQueue.h"
#include "Clock.h"
#include "ConferenceHost.h"
#include "LockedList.h"
#include "LockedMap.h"
#include "LockedPool.h"
#include "LoginThrottle.h"
#include "LoginWaiter.h"
#include "ManagerParts.h"
#include "ReadWriteLock.h"
#include "ServerCounts.h"
#include "ShortageLog.h"
#include "WorkPool.h"

class DatabaseObject;
class MemBlock;
class PacketSocket;
class TcpServer;
class TimerQueue;
class TimerRing;
struct ManagerMessage;
struct ServerSettings;

// The server's core object: the command port's listener, the audio port, the
// conference map, the object pools and a message queue run on the work pool.
class CMcuManager : public WorkItem, public ConferenceHost, public ServerCounts
{
public:
    // A login whose frame has arrived is queued only while fewer messages than this wait.
    static constexpr size_t kAdmitBelow = 11;
    // How long it waits for room meanwhile, beside the listener, which goes
    // on taking connections; then it is closed unanswered.
    static constexpr uint32_t kAdmitWaitMs = 10000;
    static constexpr size_t kMaxWaitingLogins = 256;
    // One host's share of the waiting logins, so that it cannot take them all.
    static constexpr size_t kMaxWaitingLoginsPerAddress = 32;
    static constexpr uint32_t kWorkThreads = 20;
    static constexpr uint32_t kMeetingUsers = 200;
    static constexpr uint32_t kMcuUsers = 30;
    static constexpr uint32_t kConferences = 5;
    // How long a new connection may take to send its first frame.
    static constexpr int kLoginWaitSec = 4;
    static constexpr uint32_t kLoginBlock = 4096;

    explicit CMcuManager(ManagerParts* parts = nullptr, const Clock& clock = Clock::System());
    ~CMcuManager() override;

    void ApplySettings(const ServerSettings& settings);
    // Starts the work pool, timers, pools, the audio port and the command
    // port. False, with nothing left running, when a step fails; one that
    // finds no memory or no thread says so in a line naming it.
    bool Start();
    // Stops accepting, waits for every queued message, closes the conferences
    // and frees the pools.
    void Stop();

    // The listener's callback: queues the connection for the login step.
    void OnAccept(int fd, const char* peerAddress, uint16_t peerPort);
    // Handles one message of the queue.
    void Run(void* context, uint32_t flags) override;

    bool AddConfToDelList(uint32_t confId, uint32_t unconditional) override;
    ShortageLog& LoginShortage() override { return m_loginShortage; }
    ManagedConference* FindConference(uint32_t confId);
    LockedMap<uint32_t, ManagedConference*>& ConferMap() { return m_ConferMap; }
    void OnAudioDatagram(AudioPortSocket* socket, const UdpDatagram& datagram);

    // A participant or a conference from its pool, or a new one when the
    // pool is empty; null without one. Throws std::bad_alloc when a new one
    // finds no memory, with nothing taken.
    PooledConnection* GetFreeMeetingUser() override;
    PooledConnection* GetFreeMcuUser();
    ManagedConference* GetFreeConference();
    // Give back what a Get took; they never allocate, so that a departure or
    // a close that meets a shortage is finished all the same.
    void FreeMeetingUser(PooledConnection* user) noexcept override;
    void FreeMcuUser(PooledConnection* link) override;
    void FreeConference(ManagedConference* conference) noexcept;
    void ClearAllMeetingUser();
    void ClearAllMcuUser();
    void ClearAllConference();
    size_t FreeMeetingUsers() const { return m_userPool.Size(); }
    size_t FreeConferences() const { return m_conferencePool.Size(); }

    // The counter before the add; the login turns it into a user id.
    uint32_t NewDeviceId() { return m_deviceId.fetch_add(1); }

    // The status monitor's counts: open conferences and participants taken from the pool.
    uint32_t ConferenceCount() override { return static_cast<uint32_t>(m_ConferMap.Size()); }
    uint32_t UserCount() override { return m_meetingUsersOut.load(); }

    size_t QueuedMessages() const { return m_messages.Size(); }
    size_t WaitingLogins() const { return m_loginWaiter.Pending(); }
    uint32_t McuNo() const override { return m_mcuNo; }
    uint16_t AudioPort() const override { return m_audioPort; }
    uint16_t TcpPort() const { return m_tcpPort; }
    const char* Password() const override { return m_password; }
    const Clock& GetClock() const { return m_clock; }
    LoginThrottle& Throttle() { return m_throttle; }
    // New connections waiting for their first bytes, outside the queue.
    size_t WaitingConnections() const { return m_loginWaiter.Pending(); }
    // The ports actually bound (the system's choice for a port of 0); 0 when stopped.
    uint16_t BoundTcpPort() const;
    uint16_t BoundAudioPort() const;

private:
    bool QueueMessage(MemBlock* block);
    void FreeMessage(MemBlock* block);
    void OnNewConnection(ManagerMessage& message);
    // False while the queue has no room for a login that has arrived.
    bool OnFirstBytes(PacketSocket* connection, const char* peerAddress, uint16_t peerPort, bool timedOut);
    void CloseConference(uint32_t confId, bool onlyIfEmpty);
    static void Answer(PacketSocket*& connection, uint16_t code);
    static void AcceptThunk(void* context, int fd, const char* peerAddress, uint16_t peerPort);
    void StopTimers();

    ManagerParts* m_parts;
    const Clock& m_clock;
    ReadWriteLock m_workLock;
    uint32_t m_mcuNo = 10000;
    uint16_t m_tcpPort = 6998;
    uint16_t m_audioPort = 10000;
    char m_password[32] = {};
    BlockQueue m_messages;
    LockedMap<uint32_t, ManagedConference*> m_ConferMap;
    LockedPool<PooledConnection*> m_userPool;
    LockedList<PooledConnection*> m_linkPool;
    LockedPool<ManagedConference*> m_conferencePool;
    std::atomic<uint32_t> m_deviceId{0};
    std::atomic<uint32_t> m_meetingUsersOut{0};
    std::unique_ptr<TimerQueue> m_timerQueue;
    std::unique_ptr<TimerRing> m_timerRing;
    TcpServer* m_tcpServer = nullptr;
    AudioPortSocket m_audioSocket;
    LoginWaiter m_loginWaiter;
    LoginThrottle m_throttle;
    ShortageLog m_loginShortage;
    // Constructed with the manager but never started: at the stop it has no
    // database of its own, so no run-time rows of this server to remove.
    std::unique_ptr<DatabaseObject> m_database;
    bool m_startedPool = false;
};
