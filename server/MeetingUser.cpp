#include "MeetingUser.h"

#include <arpa/inet.h>

#include "CommandHeader.h"
#include "Commands.h"
#include "PacketSocket.h"
#include "ServerLogger.h"

CMeetingUser::CMeetingUser(const Clock& clock, uint32_t serverMcuNo)
    : CDeviceItem(clock), m_videoChannel(*this, clock), m_serverMcuNo(serverMcuNo)
{}

bool CMeetingUser::StartMeetingUser()
{
    if (!m_connection)
        return true;
    char address[16] = {};
    uint16_t port = 0;
    if (!SOCKET_GetPeerAddress(m_connection, address, &port))
        return false;
    in_addr parsed{};
    m_mediaAddress = inet_pton(AF_INET, address, &parsed) == 1 ? parsed.s_addr : 0;
    m_peerPort = port;
    if (TimerRing* ring = TimerRing::Process())
        ring->Add(this, kTimerTicks, 0);
    m_state = kRunning;
    return Start() != 0;
}

void CMeetingUser::StopMeetingUser()
{
    SERVER_LOG(ServerLogger::kDebug, "StopMeetingUser,UserId: %d.", m_userId);
    if (TimerRing* ring = TimerRing::Process())
        ring->Remove(this);
    Stop();
}

bool CMeetingUser::Send(uint8_t* packet, uint32_t length)
{
    if (length == 0)
        return true;
    const std::span<uint8_t> bytes(packet, length);
    CommandHeader header;
    if (!CommandHeader::Read(bytes, header))
        return false;
    std::lock_guard<std::mutex> lock(m_sendLock);
    header.sequence = m_sendCounter++;
    WriteHeader(bytes, header);
    const uint32_t state = m_state;
    // A failed send may have left half a frame on the stream, and a peer that
    // stopped reading would cost every later send its full time-out: either
    // way the connection is beyond use, so end it.
    if ((state == kRunning || state == kClosing) && !SOCKET_Send(m_connection, packet, length)) {
        SERVER_LOG(ServerLogger::kWarn, "CMeetingUser::Send failed, shutting down Userid: %d.", m_userId);
        ShotDown(kShutDown);
        return false;
    }
    return true;
}

void CMeetingUser::ResetForPool()
{
    m_userId = 0;
    m_confId = 0;
    m_mcuNo = 0;
    m_conference = nullptr;
    m_mediaAddress = 0;
    m_peerPort = 0;
    m_userName.clear();
    bSpeekStatus = bDataStatus = bHasAudio = bHasVideo = nVideoDeviceCount = nCurVideoDevIndex = 0;
    bBroadcasting = 0;
    m_audioPort = 0;
    bAudioRecv = 0;
    m_videoChannel.Stop();
    m_firstReport = 0;
    m_state = kIdle;
    m_lastHeard = 0;
}

void CMeetingUser::OnTimerWork()
{
    if (m_state == kIdle)
        return;
    const uint32_t now = m_clock.TickMs();
    if (TickDiff(now, m_lastHeard) > static_cast<int32_t>(kSilenceMs)) {
        m_lastHeard = now;
        ShotDown(kShutDown);
    }
    if (TimerRing* ring = TimerRing::Process())
        ring->Add(this, kTimerTicks, 0);
}
