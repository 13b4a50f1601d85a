#include "AudioManager.h"

#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>

#include "AvLog.h"
#include "KVAudio.h"
#include "MediaPackets.h"

namespace {
constexpr int kParamFecLevel = 7;
constexpr int kParamFecCount = 8;
} // namespace

CAudioManager::CAudioManager(Logger* log, const Clock& clock)
    : ThreadBase("AudioManager"), CAudioEngine(log), m_clock(clock)
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CAudioManager::~CAudioManager()
{
    // The capture thread sends through this object: it ends before the socket goes.
    StopCapture();
    StopPlay();
    Disconnect();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

int CAudioManager::Connect(uint32_t confId, uint32_t userId, const char* serverAddress, uint16_t port)
{
    Disconnect();
    m_confId.store(confId);
    m_userId.store(userId);
    const uint16_t bound = m_socket.Open(kBasePort);
    if (bound == 0)
        return 0;
    if (!m_socket.SetServer(serverAddress, port)) {
        m_socket.Close();
        return 0;
    }
    m_localPort.store(bound);
    m_stop.store(0);
    if (!Start()) {
        m_socket.Close();
        m_localPort.store(0);
        return 0;
    }
    m_threadRunning = true;
    SetPriority(kPriorityHighest);
    return 1;
}

void CAudioManager::Disconnect()
{
    if (m_threadRunning) {
        m_stop.store(1);
        Wake();
        Wait();
        m_threadRunning = false;
    }
    // Close waits for a send in progress on the capture thread and leaves
    // nothing for a later one to send on.
    m_socket.Close();
    m_localPort.store(0);
}

void CAudioManager::Wake()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0)
        (void)!::write(m_wakeFd, &one, sizeof one);
}

void CAudioManager::SetRecord(int on, AudioRecordCallback callback, void* context)
{
    std::lock_guard guard(m_recordLock);
    m_record = on ? 1 : 0;
    m_recordCallback = callback;
    m_recordContext = context;
}

void CAudioManager::AutoSetFec(int on)
{
    m_autoFec.store(on ? 1 : 0);
    if (on && GetFecLevel() < 1)
        SetFecLevel(1);
}

int CAudioManager::GetFecLevel()
{
    int level = 0;
    Processer_GetParam(kParamFecLevel, level);
    return level;
}

int CAudioManager::GetFecMaximum()
{
    int count = 0;
    Processer_GetParam(kParamFecCount, count);
    return count;
}

void CAudioManager::SetFecLevel(int level)
{
    Processer_SetParam(kParamFecLevel, level);
}

int CAudioManager::AddSource(uint32_t userId)
{
    IAudioMulticastRoute* route = m_route.load();
    const int offered = route ? route->GetServerUser(kMediaAudio, userId) : -1;
    if (!m_multicastInUse.load() && offered == -1 && !m_unicastOpen.load())
        m_openPending.store(1);
    if (m_multicastInUse.load() || offered == 0)
        NoteMulticastAudio();
    if (route)
        route->Register(kMediaAudio, userId, offered, this);
    return CAudioEngine::AddSource(userId);
}

int CAudioManager::DelSource(uint32_t userId)
{
    // The unicast link stays as it is: other sources may still use it.
    if (IAudioMulticastRoute* route = m_route.load())
        route->Unregister(kMediaAudio, userId);
    return CAudioEngine::RemoveSource(userId);
}

void CAudioManager::NoteMulticastAudio()
{
    m_multicastInUse.store(1);
    if (m_unicastOpen.load())
        m_closePending.store(1);
}

void CAudioManager::LeaveMulticast()
{
    m_multicastInUse.store(0);
    // A close still unanswered may yet close the link: the open follows it.
    const bool closing = m_closePending.exchange(0) != 0;
    if (closing || !m_unicastOpen.load())
        m_openPending.store(1);
}

void CAudioManager::OnMulticastAudio(uint8_t* packet, unsigned length, bool)
{
    NoteMulticastAudio();
    WriteRelayed(packet, length);
}

void CAudioManager::WriteRelayed(uint8_t* packet, unsigned length)
{
    const auto header = AudioPacketHeader::Read({packet, length});
    if (!header || header->media != kMediaAudio)
        return;
    WriteSource(header->userId, header->sequence, packet + AudioPacketHeader::kSize,
                length - static_cast<unsigned>(AudioPacketHeader::kSize));
}

int CAudioManager::WriteSource(uint32_t sourceId, uint32_t sequence, uint8_t* data, unsigned length)
{
    if (!CAudioEngine::WriteSource(sourceId, sequence, data, length)) {
        AvLog(m_log, "inexistence UserID=%d dwSeqNumber = %d\r\n", static_cast<int>(sourceId),
              static_cast<int>(sequence));
        return 0;
    }
    std::lock_guard guard(m_recordLock);
    if (m_record && m_recordCallback)
        m_recordCallback(m_recordContext, sourceId, sequence, data, static_cast<int>(length));
    return 1;
}

int CAudioManager::OnEncodedFrame(uint8_t* frame, unsigned length)
{
    if (!m_sendAudio.load())
        return 0;
    AudioPacketHeader header;
    header.confId = m_confId.load();
    header.userId = header.origin = m_userId.load();
    header.sequence = GetSequence();
    uint8_t* datagram = frame - AudioPacketHeader::kSize;
    header.Write({datagram, AudioPacketHeader::kSize});
    m_socket.Send(datagram, AudioPacketHeader::kSize + length);
    std::lock_guard guard(m_recordLock);
    if (m_record && m_recordCallback)
        m_recordCallback(m_recordContext, header.userId, header.sequence, frame, static_cast<int>(length));
    return 1;
}

void CAudioManager::SendControl(uint8_t command, uint32_t target)
{
    MediaControlPacket packet;
    packet.command = command;
    packet.media = kMediaAudio;
    packet.confId = m_confId.load();
    packet.userId = m_userId.load();
    packet.target = target;
    uint8_t bytes[MediaControlPacket::kSize];
    packet.Write(bytes);
    m_socket.Send(bytes, sizeof bytes);
}

void CAudioManager::SendLossReports()
{
    for (uint32_t sourceId : SourceIds()) {
        FEC_NET_STATE state;
        GetNetState(sourceId, state);
        LossReportPacket report;
        report.confId = m_confId.load();
        report.sourceId = sourceId;
        report.reporterId = m_userId.load();
        report.lossPercent = state.lossPercent;
        report.maxLossPercent = state.maxLoss;
        uint8_t bytes[LossReportPacket::kSize];
        report.Write(bytes);
        m_socket.Send(bytes, sizeof bytes);
    }
}

void CAudioManager::HandlePacket(UdpPacket& packet)
{
    uint8_t* data = packet.data.data();
    const auto length = static_cast<unsigned>(packet.data.size());
    if (length == 0)
        return;
    switch (data[0]) {
    case kMediaOpenAck:
        m_openPending.store(0);
        m_unicastOpen.store(1);
        AvLog(m_log, "收到音频单播链路开通的回复 \r\n");
        break;
    case kMediaCloseAck:
        m_closePending.store(0);
        m_unicastOpen.store(0);
        AvLog(m_log, "收到音频单播链路关闭的回复 \r\n");
        break;
    case kMediaRegisterAck:
        break;
    case kMediaLossReport:
        // The server hands our own loss reports back unchanged.
        break;
    case kMediaRelayed:
        if (m_multicastInUse.load()) {
            m_closePending.store(1);
            break;
        }
        WriteRelayed(data, length);
        break;
    case kMediaRelayedLoss:
        if (const auto report = LossReportPacket::Read(packet.data)) {
            if (const auto level = m_fec.AddReport(report->lossPercent, m_clock.TickMs());
                level && m_autoFec.load())
                m_fec.Decide(*level, *this, m_log);
        }
        break;
    default:
        AvLog(m_log, "CAudioManager::ThreadProcEx receive unknow packet\r\n");
        break;
    }
}

uint32_t CAudioManager::ThreadProcEx()
{
    // The schedule starts when the first register goes out: a clock read after
    // it could already stand a second later, and that second would be lost.
    uint32_t lastRegister = m_clock.TickMs();
    SendControl(kMediaRegister, 0);
    if (m_stop.load())
        return 0;
    uint32_t lastSecond = lastRegister;
    int seconds = 0;
    m_fec.StartWindow(lastRegister);
    while (!m_stop.load()) {
        const uint32_t now = m_clock.TickMs();
        if (TickDiff(now, lastRegister) >= static_cast<int32_t>(kRegisterMs)) {
            SendControl(kMediaRegister, 0);
            lastRegister = now;
        }
        if (TickDiff(now, lastSecond) >= static_cast<int32_t>(kSecondMs)) {
            lastSecond = now;
            ++seconds;
            if (m_openPending.load())
                SendControl(kMediaOpen, m_userId.load());
            if (m_closePending.load())
                SendControl(kMediaClose, m_userId.load());
            if (seconds >= kReportSeconds) {
                SendLossReports();
                seconds = 0;
            }
        }
        const int32_t untilRegister = static_cast<int32_t>(kRegisterMs) - TickDiff(now, lastRegister);
        const int32_t untilSecond = static_cast<int32_t>(kSecondMs) - TickDiff(now, lastSecond);
        const int timeout = std::max<int32_t>(0, std::min(untilRegister, untilSecond));
        m_socket.Poll(timeout, m_wakeFd);
        uint64_t drained;
        (void)!::read(m_wakeFd, &drained, sizeof drained);
        while (auto packet = m_socket.GetNext())
            HandlePacket(*packet);
    }
    return 0;
}
