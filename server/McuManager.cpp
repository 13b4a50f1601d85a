#include "McuManager.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ByteOrder.h"
#include "DatabaseObject.h"
#include "LoginRecords.h"
#include "ManagerMessage.h"
#include "MediaPackets.h"
#include "MemManager.h"
#include "PacketSocket.h"
#include "ServerLogger.h"
#include "ServerSettings.h"
#include "ServerVersion.h"
#include "TcpServer.h"
#include "ThreadShortage.h"
#include "TimerQueue.h"
#include "TimerRing.h"
#include "WorkShortage.h"

namespace {
// The listeners bind the any-address; this text only names them.
constexpr const char* kLocalAddress = "127.0.0.1";
} // namespace

CMcuManager::CMcuManager(ManagerParts* parts, const Clock& clock)
    : m_parts(parts), m_clock(clock), m_audioSocket(this),
      m_loginWaiter(
          clock,
          [this](PacketSocket* connection, const char* peerAddress, uint16_t peerPort, bool timedOut) {
              return OnFirstBytes(connection, peerAddress, peerPort, timedOut);
          },
          kLoginBlock),
      m_throttle(clock),
      m_loginShortage(
          clock, ShortageLog::Texts{"Login", "new participants", "new participants",
                                    [] {
                                        return std::string(
                                            "each participant takes two threads, each on a stack of its "
                                            "own. Those already in are served on; logins are taken again "
                                            "once there is room.");
                                    }}),
      m_database(std::make_unique<DatabaseObject>())
{}

CMcuManager::~CMcuManager()
{
    Stop();
}

void CMcuManager::ApplySettings(const ServerSettings& settings)
{
    m_mcuNo = settings.mcuNo;
    m_tcpPort = settings.tcpPort;
    m_audioPort = settings.audioPort;
    std::memset(m_password, 0, sizeof m_password);
    std::strncpy(m_password, settings.password.c_str(), sizeof m_password - 1);
    m_throttle.Configure(settings.maxLoginFailures, settings.loginFailureSeconds, settings.loginBanSeconds);
}

bool CMcuManager::Start()
{
    if (!WorkPool::Process().Start(kWorkThreads)) {
        // The pool says ENOMEM when a thread's state or its list found no memory.
        ThreadShortage::LogStartFailure("the work pool", errno == ENOMEM ? 0 : errno);
        return false;
    }
    m_startedPool = true;

    const auto timerQueue = [this] {
        m_timerQueue = std::make_unique<TimerQueue>(m_clock);
        if (m_timerQueue->Start())
            return true;
        ThreadShortage::LogStartFailure("the timer queue", errno);
        return false;
    };
    const auto timerRing = [this] {
        m_timerRing = std::make_unique<TimerRing>(*m_timerQueue);
        return m_timerRing->Start() != 0;
    };
    if (!ThreadShortage::StartStep("the timer queue", timerQueue) ||
        !ThreadShortage::StartStep("the timer ring", timerRing)) {
        StopTimers();
        Stop();
        return false;
    }
    TimerQueue::SetProcess(m_timerQueue.get());
    TimerRing::SetProcess(m_timerRing.get());

    if (m_parts) {
        // Each object is held until its pool has room for it, so that one
        // that finds no memory there is not lost; the stop frees those pooled.
        const auto users = [this] {
            for (uint32_t i = 0; i < kMeetingUsers; ++i)
                if (std::unique_ptr<PooledConnection> user{m_parts->NewMeetingUser()}) {
                    m_userPool.MakeRoom();
                    m_userPool.Give(user.release());
                }
            return true;
        };
        const auto links = [this] {
            for (uint32_t i = 0; i < kMcuUsers; ++i)
                if (std::unique_ptr<PooledConnection> link{m_parts->NewMcuUser()}) {
                    m_linkPool.PushBack(link.get());
                    link.release();
                }
            return true;
        };
        const auto conferences = [this] {
            for (uint32_t i = 0; i < kConferences; ++i)
                if (std::unique_ptr<ManagedConference> conference{m_parts->NewConference()}) {
                    m_conferencePool.MakeRoom();
                    m_conferencePool.Give(conference.release());
                }
            return true;
        };
        if (!ThreadShortage::StartStep("the participants' pool", users) ||
            !ThreadShortage::StartStep("the links' pool", links) ||
            !ThreadShortage::StartStep("the conferences' pool", conferences)) {
            Stop();
            return false;
        }
    }

    if (!ThreadShortage::StartStep("the audio port",
                                   [this] { return m_audioSocket.Start(kLocalAddress, m_audioPort) != 0; })) {
        m_audioSocket.Stop();
        SERVER_LOG(ServerLogger::kError, "start audio server failed,port:%d.", m_audioPort);
        Stop();
        return false;
    }
    // A port left to the system is the one the login reply must name.
    if (m_audioPort == 0)
        m_audioPort = m_audioSocket.Port();
    SERVER_LOG(ServerLogger::kInfo, "start audio server succesd,port:%d.", m_audioPort);

    if (!ThreadShortage::StartStep("the login waiter", [this] {
            return m_loginWaiter.Start(
                {kLoginWaitSec * 1000u, kAdmitWaitMs, kMaxWaitingLoginsPerAddress, kMaxWaitingLogins});
        })) {
        SERVER_LOG(ServerLogger::kError, "start commend server failed,port:%d.", m_tcpPort);
        Stop();
        return false;
    }
    if (!ThreadShortage::StartStep("the command port's listener", [this] {
            m_tcpServer = TcpServer::Create(kLocalAddress, m_tcpPort);
            return m_tcpServer != nullptr;
        })) {
        SERVER_LOG(ServerLogger::kError, "start commend server failed,port:%d.", m_tcpPort);
        Stop();
        return false;
    }
    TcpServer::SetCallback(m_tcpServer, this, &CMcuManager::AcceptThunk);
    SERVER_LOG(ServerLogger::kInfo, "start commond server succesd,port:%d.", BoundTcpPort());
    SERVER_LOG(ServerLogger::kInfo, "Server startup success! Vesion: %s", kQuillonVersion);
    return true;
}

void CMcuManager::StopTimers()
{
    if (TimerRing::Process() == m_timerRing.get())
        TimerRing::SetProcess(nullptr);
    if (TimerQueue::Process() == m_timerQueue.get())
        TimerQueue::SetProcess(nullptr);
    if (m_timerRing)
        m_timerRing->Stop();
    if (m_timerQueue)
        m_timerQueue->Stop();
    m_timerRing.reset();
    m_timerQueue.reset();
}

void CMcuManager::Stop()
{
    if (!m_startedPool)
        return;
    // After a failed start nothing was serving: no stop lines then.
    const bool serving = m_tcpServer != nullptr;
    if (serving)
        SERVER_LOG(ServerLogger::kInfo, "stop client user login socket connect.");
    // The waiter first: from then on it closes what the listener still hands it.
    m_loginWaiter.Stop();
    TcpServer::Destroy(m_tcpServer);
    if (serving)
        SERVER_LOG(ServerLogger::kInfo, "stop audio server.");
    m_audioSocket.Stop();

    // Every queued message holds a read share: this waits until all have run.
    m_workLock.WaitToWrite();
    m_workLock.DoneWriting();

    // Taken out whole, which allocates nothing, so that the stop ends every
    // conference whatever runs short.
    std::map<uint32_t, ManagedConference*> taken;
    {
        LockedMap<uint32_t, ManagedConference*>::WriteGuard map(m_ConferMap);
        taken.swap(*map);
    }
    using Open = std::pair<uint32_t, ManagedConference*>;
    std::vector<Open> all;
    WorkShortage::Run("the stop's list of conferences", [&] { all.assign(taken.begin(), taken.end()); });
    // Each step for every conference before the next, and the conferences
    // shared out among the pool's workers: all the end notices go out
    // together, all the participants' threads are told to end together, and
    // only then is each waited for. Closed one after another, each
    // participant's threads cost a scheduling round of their own, and a stop
    // of thousands took seconds, the more the busier the machine.
    // A step that meets a shortage is given up for its conference alone: the
    // stop goes on to its end, however many fail. Without the list, the
    // conferences take each step one after another, still under the one
    // deadline: each its own would add up to more than a service's stop
    // time-out with a few peers that do not read.
    const bool listed = all.size() == taken.size();
    const auto eachConference = [&](const std::function<void(uint32_t, ManagedConference&)>& step) {
        size_t givenUp = 0;
        if (listed) {
            givenUp = WorkShare(WorkPool::Process(), all.size(), [&](size_t i) {
                          step(all[i].first, *all[i].second);
                      }).RunAll(kWorkThreads);
        } else {
            for (const auto& [id, conference] : taken)
                if (!ThreadShortage::Survive([&] { step(id, *conference); }, [](const std::exception&) {}))
                    ++givenUp;
        }
        if (givenUp)
            SERVER_LOG(ServerLogger::kError,
                       "Stop: a step given up for %zu conferences: no memory or threads.", givenUp);
    };
    eachConference([](uint32_t, ManagedConference& conference) { conference.BeginEnd(); });
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ManagedConference::kEndFlushMs);
    eachConference([&](uint32_t, ManagedConference& conference) { conference.HangUp(deadline); });
    eachConference([](uint32_t id, ManagedConference& conference) {
        SERVER_LOG(ServerLogger::kInfo, "closed confe ConfID:%d.", id);
        conference.Close();
    });
    for (auto& [id, conference] : taken)
        delete conference;

    m_database->RemoveMcuRowsAndStop(static_cast<int32_t>(m_mcuNo));

    StopTimers();
    ClearAllMeetingUser();
    ClearAllMcuUser();
    ClearAllConference();
    m_messages.Drain([this](MemBlock* block) { FreeMessage(block); });

    WorkPool::Process().Stop();
    m_startedPool = false;
}

void CMcuManager::AcceptThunk(void* context, int fd, const char* peerAddress, uint16_t peerPort)
{
    static_cast<CMcuManager*>(context)->OnAccept(fd, peerAddress, peerPort);
}

void CMcuManager::OnAccept(int fd, const char* peerAddress, uint16_t peerPort)
{
    PacketSocket* connection = nullptr;
    try {
        connection = SOCKET_Create();
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a new connection");
    }
    if (!connection || !SOCKET_Attach(connection, fd)) {
        delete connection;
        close(fd);
        return;
    }
    // The wait for the first frame happens outside the work pool and outside
    // the listener, which takes the next connection at once. Connections that
    // have not sent their login yet cost a descriptor each, so their number
    // is bounded, by the descriptors free and per host, so that neither a
    // crowd nor one host's can keep the others' logins out.
    m_loginWaiter.Admit(connection, peerAddress, peerPort);
}

bool CMcuManager::OnFirstBytes(PacketSocket* connection, const char* peerAddress, uint16_t peerPort,
                               bool timedOut)
{
    if (timedOut) {
        Answer(connection, LOGIN_NO_DATA);
        return true;
    }
    // A burst of logins (a reconnect storm after a restart) fills the queue
    // for a moment: the login waits for room rather than being turned away.
    if (m_messages.Size() >= kAdmitBelow)
        return false;
    CMemManager* pool = CMemManager::Process();
    MemBlock* block =
        pool ? ManagerMessage::CreateConnection(*pool, connection, peerAddress, peerPort) : nullptr;
    if (!block) {
        // Closed unanswered, as any login given up for a shortage is.
        WorkShortage::NoMemory("a login");
        SOCKET_Destroy(connection);
        return true;
    }
    bool queued = false;
    try {
        queued = QueueMessage(block);
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a login");
    }
    if (!queued) {
        SOCKET_Destroy(connection);
        pool->FreeMem(block);
    }
    return true;
}

bool CMcuManager::QueueMessage(MemBlock* block)
{
    // Each message holds a read share until it has run, so that the stop
    // waits for every one; taken before the message can be, and run.
    m_workLock.WaitToRead();
    m_messages.PushBack(block);
    // A run still waiting in the pool's line for memory takes this message
    // too: each run takes every message queued.
    if (QueueOrWaiting())
        return true;
    // The pool has stopped; a run may have taken the message all the same.
    if (!m_messages.Remove(block))
        return true;
    m_workLock.DoneReading();
    return false;
}

void CMcuManager::FreeMessage(MemBlock* block)
{
    ManagerMessage& message = ManagerMessage::Of(block);
    if (message.type == ManagerMessage::kNewConnection)
        SOCKET_Destroy(message.connection);
    if (CMemManager* pool = CMemManager::Process())
        pool->FreeMem(block);
}

void CMcuManager::Run(void* context, uint32_t flags)
{
    // Every message queued, not one: a queueing that found this run still
    // waiting in the pool's line counted on it.
    while (MemBlock* block = m_messages.PopFront()) {
        m_loginWaiter.RoomMade();
        ManagerMessage& message = ManagerMessage::Of(block);
        // A message that meets a shortage is given up alone.
        WorkShortage::Run(message.type == ManagerMessage::kNewConnection ? "a login" : "a conference's close",
                          [&] {
                              switch (message.type) {
                              case ManagerMessage::kNewConnection:
                                  OnNewConnection(message);
                                  break;
                              case ManagerMessage::kCloseIfEmpty:
                                  CloseConference(message.parameter, true);
                                  break;
                              case ManagerMessage::kClose:
                                  CloseConference(message.parameter, false);
                                  break;
                              default:
                                  break;
                              }
                          });
        FreeMessage(block);
        m_workLock.DoneReading();
    }
}

void CMcuManager::Answer(PacketSocket*& connection, uint16_t code)
{
    // The connection ends either way; without memory for the answer, unanswered.
    try {
        const std::vector<uint8_t> bytes = LoginRefusal{code}.Encode();
        SOCKET_Send(connection, bytes.data(), static_cast<uint32_t>(bytes.size()));
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a login's answer");
    }
    SOCKET_Destroy(connection);
}

void CMcuManager::OnNewConnection(ManagerMessage& message)
{
    CMemManager* pool = CMemManager::Process();
    MemBlock* block = pool ? pool->AllocMem(kLoginBlock) : nullptr;
    if (!block) {
        SOCKET_Destroy(message.connection);
        return;
    }
    // The block goes back whatever the login meets.
    const auto giveBack = [pool](MemBlock* taken) { pool->FreeMem(taken); };
    const std::unique_ptr<MemBlock, decltype(giveBack)> held(block, giveBack);
    const int length = SOCKET_RecvWait(message.connection, block->Data(), kLoginBlock, kLoginWaitSec);
    if (length <= 0) {
        Answer(message.connection, LOGIN_NO_DATA);
    } else if (block->Data()[0] != LoginRequest::kType) {
        Answer(message.connection, LOGIN_BAD_REQUEST);
    } else if (m_parts) {
        m_parts->HandleUserLogin(*this, message.connection, block->Data(), static_cast<uint32_t>(length),
                                 message.peerAddress);
        // What the login step kept is no longer this message's to close.
        message.connection = nullptr;
    } else {
        SERVER_LOG(ServerLogger::kWarn, "login from %s:%u closed: this server takes no logins yet",
                   message.peerAddress, message.peerPort);
        SOCKET_Destroy(message.connection);
    }
}

bool CMcuManager::AddConfToDelList(uint32_t confId, uint32_t unconditional)
{
    CMemManager* pool = CMemManager::Process();
    MemBlock* block =
        pool ? ManagerMessage::Create(
                   *pool, unconditional ? ManagerMessage::kClose : ManagerMessage::kCloseIfEmpty, confId)
             : nullptr;
    if (!block) {
        WorkShortage::NoMemory("a conference's close");
        return false;
    }
    if (QueueMessage(block))
        return true;
    pool->FreeMem(block);
    return false;
}

void CMcuManager::CloseConference(uint32_t confId, bool onlyIfEmpty)
{
    const char* what = onlyIfEmpty ? "DelConfIfEmpty" : "DelConf";
    SERVER_LOG(ServerLogger::kDebug, "CMcuManager::%s ConfID:%d.", what, confId);
    ManagedConference* conference = nullptr;
    {
        // Under the map only the decision and the removal: the close itself
        // sends and waits, and logins and the audio relay need the map.
        LockedMap<uint32_t, ManagedConference*>::WriteGuard map(m_ConferMap);
        const auto it = map->find(confId);
        if (it == map->end() || !it->second->Deactivate(onlyIfEmpty))
            return;
        conference = it->second;
        map->erase(it);
    }
    SERVER_LOG(ServerLogger::kInfo, "CMcuManager::%s,close Confer ConfID:%d.", what, confId);
    conference->Close();
    FreeConference(conference);
}

ManagedConference* CMcuManager::FindConference(uint32_t confId)
{
    return m_ConferMap.Find(confId);
}

void CMcuManager::OnAudioDatagram(AudioPortSocket* socket, const UdpDatagram& datagram)
{
    // Audio and control datagrams carry the conference id where the control message does.
    const uint32_t confId =
        byteorder::Le32({datagram.data, static_cast<size_t>(datagram.length)}, MediaControlPacket::kConfIdAt);
    // The map stays read-locked while the conference relays, so it cannot be
    // closed and reused underneath the datagram.
    LockedMap<uint32_t, ManagedConference*>::ReadGuard map(m_ConferMap);
    const auto it = map->find(confId);
    if (it != map->end())
        it->second->OnAudioDatagram(socket, datagram);
}

PooledConnection* CMcuManager::GetFreeMeetingUser()
{
    PooledConnection* user = nullptr;
    if (auto pooled = m_userPool.Take()) {
        user = *pooled;
    } else if (m_parts) {
        std::unique_ptr<PooledConnection> made(m_parts->NewMeetingUser());
        if (made)
            m_userPool.MakeRoom();
        user = made.release();
    }
    if (user)
        m_meetingUsersOut.fetch_add(1);
    return user;
}

PooledConnection* CMcuManager::GetFreeMcuUser()
{
    if (auto link = m_linkPool.PopFront())
        return *link;
    return m_parts ? m_parts->NewMcuUser() : nullptr;
}

ManagedConference* CMcuManager::GetFreeConference()
{
    if (auto conference = m_conferencePool.Take())
        return *conference;
    if (!m_parts)
        return nullptr;
    std::unique_ptr<ManagedConference> made(m_parts->NewConference());
    if (made)
        m_conferencePool.MakeRoom();
    return made.release();
}

void CMcuManager::FreeMeetingUser(PooledConnection* user) noexcept
{
    if (!user)
        return;
    user->ResetForPool();
    uint32_t out = m_meetingUsersOut.load();
    while (out > 0 && !m_meetingUsersOut.compare_exchange_weak(out, out - 1)) {
    }
    m_userPool.Give(user);
}

void CMcuManager::FreeMcuUser(PooledConnection* link)
{
    if (!link)
        return;
    link->ResetForPool();
    m_linkPool.PushBack(link);
}

void CMcuManager::FreeConference(ManagedConference* conference) noexcept
{
    if (conference)
        m_conferencePool.Give(conference);
}

void CMcuManager::ClearAllMeetingUser()
{
    m_userPool.Drain([](PooledConnection* user) {
        SERVER_LOG(ServerLogger::kDebug, "ClearAllMeetingUser User DevID:%d.", user->DeviceId());
        delete user;
    });
}

void CMcuManager::ClearAllMcuUser()
{
    m_linkPool.Drain([](PooledConnection* link) { delete link; });
}

void CMcuManager::ClearAllConference()
{
    m_conferencePool.Drain([](ManagedConference* conference) { delete conference; });
}

uint16_t CMcuManager::BoundTcpPort() const
{
    return m_tcpServer ? m_tcpServer->Port() : 0;
}

uint16_t CMcuManager::BoundAudioPort() const
{
    return m_audioSocket.Port();
}
