#include "MeetingUser.h"

#include <arpa/inet.h>

#include <array>
#include <new>

#include "ByteOrder.h"
#include "CommandHeader.h"
#include "Commands.h"
#include "ConferenceLink.h"
#include "MediaPackets.h"
#include "MulticastGroup.h"
#include "PacketSocket.h"
#include "ServerLogger.h"
#include "ThreadShortage.h"

CMeetingUser::CMeetingUser(const Clock& clock, uint32_t serverMcuNo)
    : CDeviceItem(clock), m_videoChannel(*this, clock), m_serverMcuNo(serverMcuNo)
{}

bool CMeetingUser::StartMeetingUser()
{
    m_startError = 0;
    if (!m_connection)
        return true;
    char address[16] = {};
    uint16_t port = 0;
    if (!SOCKET_GetPeerAddress(m_connection, address, &port))
        return false;
    in_addr parsed{};
    m_mediaAddress = inet_pton(AF_INET, address, &parsed) == 1 ? parsed.s_addr : 0;
    m_peerPort = port;
    // A participant nobody supervises would never be dropped when it falls silent.
    TimerRing* ring = TimerRing::Process();
    if (!ring || !ring->Add(this, kTimerTicks, 0))
        return false;
    // Not started, the participant leaves nothing behind: no timer entry.
    const auto undo = [&] {
        ring->Remove(this);
        m_state = kIdle;
    };
    m_state = kRunning;
    bool started = false;
    ThreadShortage::UndoIfShort([&] { started = Start() != 0; }, undo);
    if (started)
        return true;
    undo();
    return false;
}

void CMeetingUser::StopMeetingUser()
{
    BeginStopMeetingUser();
    EndStop();
}

void CMeetingUser::BeginStopMeetingUser()
{
    SERVER_LOG(ServerLogger::kDebug, "StopMeetingUser,UserId: %d.", m_userId);
    if (TimerRing* ring = TimerRing::Process())
        ring->Remove(this);
    BeginStop();
}

bool CMeetingUser::Send(uint8_t* packet, uint32_t length)
{
    if (length == 0)
        return true;
    if (!IsLocal())
        return m_conference ? m_conference->RelayToMcu(m_mcuNo, packet, length) : true;
    const std::span<uint8_t> bytes(packet, length);
    CommandHeader header;
    if (!CommandHeader::Read(bytes, header))
        return false;
    const uint32_t state = m_state;
    if (state != kRunning && state != kClosing)
        return true;
    // Queued, never sent here: the writer alone waits for the peer. A packet
    // left out of a full queue takes no number, so the numbers the peer sees
    // stay consecutive.
    std::lock_guard<std::mutex> lock(m_sendLock);
    header.sequence = m_sendCounter;
    WriteHeader(bytes, header);
    if (!QueueFrame(packet, length))
        return false;
    ++m_sendCounter;
    return true;
}

bool CMeetingUser::Send(const SharedFrame& frame)
{
    CommandHeader header;
    if (!CommandHeader::Read(frame.Bytes(), header))
        return false;
    const uint32_t state = m_state;
    if (state != kRunning && state != kClosing)
        return true;
    std::lock_guard<std::mutex> lock(m_sendLock);
    header.sequence = m_sendCounter;
    std::array<uint8_t, CommandHeader::kSize> own{};
    WriteHeader(own, header);
    if (!QueueFrame(frame, own))
        return false;
    ++m_sendCounter;
    return true;
}

void CMeetingUser::SendToMulticast(const uint8_t* packet, uint32_t length)
{
    if (!m_bMulticast || !m_conference || length < AudioPacketHeader::kSize)
        return;
    // On a copy: the relay hands the same packet to every recipient.
    std::vector<uint8_t> copy(packet, packet + length);
    byteorder::PutLe32(copy, AudioPacketHeader::kOriginAt, 0);
    m_conference->Multicast().SendToGroup(copy);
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
    m_quitNotice.reset();
    m_speakingNotice.reset();
    m_silentNotice.reset();
    m_admission = 0;
    bSpeekStatus = bDataStatus = bHasAudio = bHasVideo = nVideoDeviceCount = nCurVideoDevIndex = 0;
    bBroadcasting = 0;
    m_bMulticast = false;
    m_audioPort = 0;
    bAudioRecv = 0;
    m_videoChannel.Stop();
    m_videoChannel.TakeSubscriptions();
    m_firstReport = 0;
    m_state = kIdle;
    m_lastHeard = 0;
    m_stopping = false;
}

void CMeetingUser::OnTimerWork()
{
    if (m_state == kIdle || m_stopping)
        return;
    const uint32_t now = m_clock.TickMs();
    if (TickDiff(now, m_lastHeard) > static_cast<int32_t>(kSilenceMs)) {
        m_lastHeard = now;
        ShotDown(kShutDown);
    }
    if (TimerRing* ring = TimerRing::Process())
        ring->Add(this, kTimerTicks, 0);
}
