#include "McuUser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <memory>

#include "CommandHeader.h"
#include "Commands.h"
#include "ConferenceHost.h"
#include "ConferenceLink.h"
#include "LoginRecords.h"
#include "PacketSocket.h"
#include "ServerLogger.h"
#include "WorkShortage.h"

CMcuUser::CMcuUser(const Clock& clock, const ConferenceHost& host) : CDeviceItem(clock), m_host(host)
{
    m_type = kLink;
}

CMcuUser::~CMcuUser()
{
    EndConnection();
}

bool CMcuUser::Connect()
{
    char address[INET_ADDRSTRLEN] = {};
    in_addr peer{};
    peer.s_addr = m_mediaAddress;
    inet_ntop(AF_INET, &peer, address, sizeof address);
    PacketSocket* connection = SOCKET_Create();
    if (!SOCKET_Connect(connection, address, m_peerPort)) {
        SOCKET_Destroy(connection);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_connection = connection;
    return true;
}

bool CMcuUser::SendRaw(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_sendLock);
    return m_connection && QueueFrame(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void CMcuUser::SendLogin(const McuLogin& login)
{
    // Before the writer and the receive thread start, so the login is the first frame on the link.
    const std::vector<uint8_t> bytes = login.Encode();
    SOCKET_Send(m_connection, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool CMcuUser::Run()
{
    m_lastHeartbeat = m_clock.TickMs();
    if (Start() == 0)
        return false;
    // Supervised from the start: the heartbeat and the silence check run on the timer.
    if (TimerRing* ring = TimerRing::Process())
        ring->Add(this, kTimerTicks, 0);
    return true;
}

bool CMcuUser::StartMcuUser(uint32_t connectType)
{
    SERVER_LOG(ServerLogger::kInfo, "CMcuUser::StartMcuUser ID:%d, ConnectType:%d.", m_userId, connectType);
    m_connectType = connectType;
    if (connectType == kConnected) {
        if (!Connect()) {
            SERVER_LOG(ServerLogger::kError, "CMcuUser::Connect Error DevID:%d.", m_userId);
            return false;
        }
    } else if (!m_connection) {
        return false;
    }
    m_state = kRunning;
    if (connectType == kConnected) {
        McuLogin login;
        login.confID = m_confId;
        login.mcuNo = m_host.McuNo();
        login.password = m_host.Password();
        login.audioPort = m_host.AudioPort();
        SendLogin(login);
    }
    if (!Run()) {
        EndConnection();
        return false;
    }
    SERVER_LOG(ServerLogger::kInfo, "CMcuUser::StartMcuUser Succes DevID:%d.", m_userId);
    m_reconnectCount = 0;
    return true;
}

bool CMcuUser::ResetMcuUser(PacketSocket* socket)
{
    SERVER_LOG(ServerLogger::kInfo, "CMcuUser::ResetMcuUser DevID:%d,ResetTime:%d.", m_userId,
               m_reconnectCount);
    if (m_connectType == kConnected && m_reconnectCount >= kMaxResets)
        return false;
    EndConnection();
    if (m_connectType == kConnected) {
        ++m_reconnectCount;
        if (!Connect()) {
            SERVER_LOG(ServerLogger::kError, "CMcuUser::ResetMcuUser Connect Error DevID:%d.", m_userId);
            return false;
        }
        m_state = kShutDownOther;
        McuLogin relogin;
        relogin.type = McuLogin::kTypeRelogin;
        relogin.confID = m_confId;
        relogin.mcuNo = m_host.McuNo();
        relogin.password = m_host.Password();
        SendLogin(relogin);
    } else {
        if (!socket)
            return false;
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_connection = socket;
        m_state = kRunning;
    }
    if (!Run()) {
        EndConnection();
        return false;
    }
    SERVER_LOG(ServerLogger::kInfo, "CMcuUser::ResetMcuUser Succes DevID:%d.", m_userId);
    return true;
}

void CMcuUser::EndConnection()
{
    if (TimerRing* ring = TimerRing::Process())
        ring->Remove(this);
    std::lock_guard<std::mutex> lock(m_sendLock);
    Stop();
}

void CMcuUser::StopMcuUser()
{
    SERVER_LOG(ServerLogger::kDebug, "CMcuUser::StopMcuUser DevID:%d.", m_userId);
    SERVER_LOG(ServerLogger::kInfo, "CMcuUser::StopMcuUser--%d--断开MCU连接命令--m_bConnectType %d--",
               m_userId, m_connectType);
    EndConnection();
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_history.clear();
}

void CMcuUser::DropMcuUser()
{
    SERVER_LOG(ServerLogger::kInfo, "CMcuUser::DropMcuUser DropConnect DevID:%d.", m_userId);
    // The connection goes, the supervision stays: a dropped link is watched
    // for its reconnect.
    {
        std::lock_guard<std::mutex> lock(m_sendLock);
        Stop();
    }
    m_state = kIdle;
    m_lastHeard = m_clock.TickMs();
}

bool CMcuUser::Send(uint8_t* packet, uint32_t length)
{
    if (length == 0)
        return true;
    std::vector<uint8_t> copy(packet, packet + length);
    CommandHeader header;
    if (!CommandHeader::Read(copy, header))
        return false;
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (!m_connection)
        return false;
    header.sequence = m_sendCounter++;
    WriteHeader(copy, header);
    if (m_history.size() == kHistory)
        m_history.pop_front();
    m_history.push_back(copy);
    m_lastHeartbeat = m_clock.TickMs();
    return QueueFrame(copy.data(), length);
}

uint32_t CMcuUser::ThreadProcEx()
{
    std::unique_ptr<uint8_t[]> buffer;
    try {
        buffer = std::make_unique<uint8_t[]>(kReceiveBuffer);
    } catch (const std::bad_alloc&) {
        WorkShortage::GaveUp("a link to another server");
    }
    if (!buffer)
        SOCKET_Shutdown(m_connection);
    while (buffer) {
        const int length = SOCKET_Recv(m_connection, buffer.get(), kReceiveBuffer);
        if (length <= 0)
            break;
        m_lastHeard = m_clock.TickMs();
        if (length >= static_cast<int>(CommandHeader::kSize) && m_conference)
            m_conference->PostMessage(ConferenceLink::kCommand, m_userId, buffer.get(),
                                      static_cast<uint32_t>(length));
    }
    SERVER_LOG(ServerLogger::kError, "CMcuUser::ThreadProcEx:UserSocket Reveive 0, mcuID: %d, Error Code:%d",
               m_userId, errno);
    if (m_conference)
        PostDeparture(kLinkEnded);
    m_state = kIdle;
    return 0;
}

void CMcuUser::OnTimerWork()
{
    const uint32_t now = m_clock.TickMs();
    if (m_state == kIdle) {
        // The reconnect check of a dropped link.
        if (TickDiff(now, m_lastHeard) > static_cast<int32_t>(kReconnectMs)) {
            SERVER_LOG(ServerLogger::kWarn, "ReConnectTimer::Mcu连接超时,DevID:%d.", m_userId);
            m_lastHeard = now;
            if (m_conference)
                m_conference->PostMessage(ConferenceLink::kConnectTimeout, m_userId, nullptr, 0);
        }
    } else {
        if (TickDiff(now, m_lastHeartbeat) > static_cast<int32_t>(kHeartbeatMs)) {
            m_lastHeartbeat = now;
            SendRaw(EncodeKeepAlive());
        }
        if (TickDiff(now, m_lastHeard) > static_cast<int32_t>(kSilenceMs)) {
            SERVER_LOG(ServerLogger::kWarn, "CMcuUser::OnTimer心跳超时 DevID:%d.", m_userId);
            m_lastHeard = now;
            ShotDown(kShutDown);
        }
    }
    if (TimerRing* ring = TimerRing::Process())
        ring->Add(this, kTimerTicks, 0);
}

void CMcuUser::ResetForPool()
{
    EndConnection();
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_userId = 0;
    m_confId = 0;
    m_mcuNo = 0;
    m_conference = nullptr;
    m_mediaAddress = 0;
    m_peerPort = 0;
    m_audioPort = 0;
    m_connectType = kAccepted;
    m_reconnectCount = 0;
    m_sendCounter = 0;
    m_history.clear();
    m_state = kIdle;
    m_lastHeard = 0;
    m_lastHeartbeat = 0;
}

uint32_t CMcuUser::SentPackets() const
{
    std::lock_guard<std::mutex> lock(m_sendLock);
    return m_sendCounter;
}

size_t CMcuUser::HistorySize() const
{
    std::lock_guard<std::mutex> lock(m_sendLock);
    return m_history.size();
}
