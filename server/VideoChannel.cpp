#include "VideoChannel.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <poll.h>
#include <pthread.h>
#include <utility>

#include "CommandHeader.h"
#include "Commands.h"
#include "ConferenceLink.h"
#include "CrashReport.h"
#include "DescriptorLimit.h"
#include "ListenThread.h"
#include "MediaPackets.h"
#include "MeetingUser.h"
#include "ServerLogger.h"
#include "ThreadShortage.h"
#include "VideoPorts.h"
#include "WorkShortage.h"

namespace {
RtpSessionConfig ServerSessionConfig(const Clock& clock)
{
    RtpSessionConfig config;
    config.eviction = RtpEvictionKey::Sequence;
    // Only the loop hands messages out, and Stop closes the sessions after the loop has ended.
    config.lockHandOut = false;
    config.clock = &clock;
    return config;
}

// An IPv4 address in host order as dotted text.
std::array<char, INET_ADDRSTRLEN> AddressText(uint32_t address)
{
    const in_addr network{htonl(address)};
    std::array<char, INET_ADDRSTRLEN> text{};
    inet_ntop(AF_INET, &network, text.data(), text.size());
    return text;
}
} // namespace

CVideoChannel::CVideoChannel(CMeetingUser& owner, const Clock& clock)
    : m_owner(owner), m_clock(clock), m_receive(ServerSessionConfig(clock)),
      m_send(ServerSessionConfig(clock))
{}

CVideoChannel::~CVideoChannel()
{
    Stop();
}

void CVideoChannel::SetBasePorts(uint16_t receiveBase, uint16_t sendBase)
{
    std::lock_guard<std::mutex> lock(m_control);
    m_receiveBase = receiveBase;
    m_sendBase = sendBase;
}

bool CVideoChannel::Start(Why& why)
{
    return Open(kOpenLocal, ntohl(m_owner.m_mediaAddress), 0, 0, why);
}

bool CVideoChannel::StartRemote(uint32_t address, uint16_t port, Why& why)
{
    return Open(kOpenRemote, address, address, port, why);
}

bool CVideoChannel::Open(State state, uint32_t sourceAddress, uint32_t controlAddress, uint16_t controlPort,
                         Why& why)
{
    std::lock_guard<std::mutex> lock(m_control);
    if (IsOpen())
        return true;
    // A loop that closed the channel by itself is finished or about to be.
    if (m_thread.joinable())
        m_thread.join();
    CloseSessions();
    try {
        // Made before anything opens: a channel stopped for want of viewers
        // then tells its source without allocating, so that no shortage
        // leaves a camera sending to nobody.
        CommandHeader header;
        header.userID = m_owner.m_userId;
        header.mcuNo = m_owner.m_mcuNo;
        m_stopNotice.emplace(EncodeCommand(header, StopSendVideo{}));
        if (!OpenSessions(why))
            return false;
        m_sourceAddress = sourceAddress;
        m_sourceConf = m_owner.m_confId;
        m_sourceId = m_owner.m_userId;
        m_sourceSockets = {};
        m_sourceHeard = false;
        m_controlAddress = controlAddress;
        m_controlPort = controlPort;
        m_controlState = kControlAnnounce;
        m_lastControl = 0;
        m_controlSent = false;
        m_receivePort = m_receive.GetPort();
        m_sendPort = m_send.GetPort();
        m_lastRequestAt = m_clock.TickMs();
        m_lastViewerLeft = false;
        m_closing = false;
        m_stop.Reset();
        m_state = state;
        m_thread = std::thread([this] {
            CrashReport::PrepareThread();
            Loop();
            // Whichever way the loop ended, the channel is closed.
            EndContentionAtClose();
        });
        return true;
    } catch (const std::system_error& refused) {
        // No thread for the loop: the system's limit of threads, or no room
        // for its stack. What ran short is read only when a line is written.
        const int error = refused.code().value();
        why = [error] { return ThreadShortage::Why(error); };
    } catch (const std::bad_alloc&) {
        why = [] { return std::string("memory: an allocation failed"); };
    }
    m_state = kClosed;
    CloseSessions();
    return false;
}

bool CVideoChannel::OpenSessions(Why& why)
{
    // The count of free descriptors and the sockets' open are one step:
    // channels opening side by side would each find free the descriptors
    // that only one of them may take.
    static std::mutex opening;
    std::lock_guard<std::mutex> lock(opening);
    // The descriptors kept free for the participants already in are not a
    // channel's to take: without them a login could not be refused, nor a
    // log file opened.
    if (!DescriptorLimit::HasFree(ListenThread::kHeadroom + kDescriptors)) {
        why = [] { return std::string("too few descriptors left"); };
        return false;
    }
    VideoPorts& ports = VideoPorts::Process();
    int result = ports.Open(m_receive, m_receiveBase);
    if (result == kRtpOk)
        result = ports.Open(m_send, m_sendBase);
    if (result == kRtpOk)
        return true;
    const int error = errno;
    CloseSessions();
    const uint16_t base = m_receiveBase;
    if (result == kRtpNoPort)
        why = [base] { return "no UDP port free from " + std::to_string(base) + " up"; };
    else
        why = [error] { return std::string(std::strerror(error)); };
    return false;
}

bool CVideoChannel::Stop()
{
    std::lock_guard<std::mutex> lock(m_control);
    // The loop may find the channel unwatched at the same moment and close it
    // by itself: whichever of the two claims the close tells the source.
    const bool wasOpen = (m_state == kOpenLocal || m_state == kOpenRemote) && !m_closing.exchange(true);
    m_stop.Set();
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    CloseSessions();
    m_state = kClosed;
    m_closing = false;
    m_lastControl = 0;
    return wasOpen;
}

void CVideoChannel::Wake()
{
    // A datagram to the channel's own receive port, rather than a descriptor
    // more per channel for an event. A receive socket too full to take it is
    // readable already, so the loop is awake anyway.
    const uint16_t port = m_receivePort;
    if (port != 0)
        m_send.SendTo(std::array<uint8_t, 1>{0}, INADDR_LOOPBACK, port);
}

void CVideoChannel::CloseSessions()
{
    VideoPorts::Process().Close(m_receive);
    VideoPorts::Process().Close(m_send);
    m_receivePort = 0;
    m_sendPort = 0;
    std::lock_guard<std::mutex> lock(m_receiversLock);
    m_receivers.clear();
    m_awaited.clear();
}

void CVideoChannel::ExpectViewer(uint32_t userId)
{
    std::lock_guard<std::mutex> lock(m_receiversLock);
    m_awaited.insert(userId);
    m_lastRequestAt = m_clock.TickMs();
}

bool CVideoChannel::Watched() const
{
    std::lock_guard<std::mutex> lock(m_receiversLock);
    return !m_receivers.empty() || !m_awaited.empty();
}

bool CVideoChannel::AddReceiver(uint32_t userId, uint32_t address, uint16_t port, uint8_t type)
{
    std::lock_guard<std::mutex> lock(m_receiversLock);
    // Its place first: an open that finds no memory leaves the viewer
    // awaited, so that its stop or departure still finds it and closes a
    // channel nobody else watches.
    m_receivers[userId] = Receiver{userId, address, port, type};
    m_awaited.erase(userId);
    SERVER_LOG(ServerLogger::kInfo, "--CVideoChannel::AddReceiver() NEW %d-Size is %d--UserType:%d", userId,
               16, type);
    return true;
}

bool CVideoChannel::RemoveReceiver(uint32_t userId)
{
    std::lock_guard<std::mutex> lock(m_receiversLock);
    const bool awaited = m_awaited.erase(userId) > 0;
    return m_receivers.erase(userId) > 0 || awaited;
}

void CVideoChannel::UpdateReceiverAddress(uint32_t userId, uint32_t address, uint16_t port)
{
    std::lock_guard<std::mutex> lock(m_receiversLock);
    const auto it = m_receivers.find(userId);
    if (it != m_receivers.end() && (it->second.port == 0 || it->second.port != port)) {
        it->second.address = address;
        it->second.port = port;
    }
}

size_t CVideoChannel::ReceiverCount() const
{
    std::lock_guard<std::mutex> lock(m_receiversLock);
    return m_receivers.size();
}

void CVideoChannel::Loop()
{
    pthread_setname_np(pthread_self(), "VideoChannel");
    RtpMessage message;
    pollfd sockets[2] = {{m_send.Descriptor(), POLLIN, 0}, {m_receive.Descriptor(), POLLIN, 0}};
    bool busy = false;
    while (!m_stop.IsSet()) {
        // After a busy round the sessions may still hold datagrams they read
        // but did not assemble yet, so look again at once.
        ::poll(sockets, 2, busy ? 0 : kIdleWakeMs);
        busy = false;
        ForgetSilentSockets();
        // A frame or a control message that meets a shortage is lost alone.
        WorkShortage::Run("a video frame", [&] {
            m_send.Receive();
            while (m_send.GetMessage(message)) {
                AnswerControl(message);
                busy = true;
            }
            m_receive.Receive();
            while (m_receive.GetMessage(message)) {
                RelayFrame(message);
                busy = true;
            }
            SendControl();
        });

        if (Unwatched()) {
            // A Stop that claimed the close first closes the sessions and tells the source itself.
            if (!m_closing.exchange(true)) {
                CloseSessions();
                WorkShortage::Run("a \"stop sending video\" to a source", [this] { TellSourceToStop(); });
            }
            return;
        }
    }
}

bool CVideoChannel::Unwatched()
{
    // A source of another server is closed by its viewers' stops or its departure only.
    if (m_state == kOpenRemote)
        return false;
    // A channel nobody watches closes: its last viewer said goodbye and nobody
    // else is awaited, or its requesters never came.
    std::lock_guard<std::mutex> lock(m_receiversLock);
    if (!m_receivers.empty())
        return false;
    return (m_lastViewerLeft && m_awaited.empty()) ||
           TickDiff(m_clock.TickMs(), m_lastRequestAt) >= static_cast<int32_t>(kFirstViewerMs);
}

void CVideoChannel::AnswerControl(const RtpMessage& message)
{
    if (message.data.size() != MediaControlPacket::kSize)
        return;
    const auto control = MediaControlPacket::Read(message.data);
    if (!control)
        return;
    std::optional<std::array<uint8_t, MediaControlPacket::kSize>> answer;
    switch (control->command) {
    case kMediaOpen: {
        uint8_t type = 0;
        const bool added = LookUpViewer(control->userId, message.address, type) &&
                           AddReceiver(control->userId, message.address, message.port, type);
        answer =
            MediaControlPacket::Answer(message.data, kMediaOpenAck, added ? uint16_t{0} : kMediaOpenRefused);
        break;
    }
    case kMediaClose: {
        // Only the viewer itself, from its own address, can end its viewing.
        {
            std::lock_guard<std::mutex> lock(m_receiversLock);
            const auto it = m_receivers.find(control->userId);
            if (it == m_receivers.end() || it->second.address != message.address)
                return;
            m_receivers.erase(it);
            m_lastViewerLeft = m_receivers.empty();
        }
        answer = MediaControlPacket::Answer(message.data, kMediaCloseAck, uint16_t{0});
        break;
    }
    case kMediaRegister: {
        {
            std::lock_guard<std::mutex> lock(m_receiversLock);
            const auto it = m_receivers.find(control->userId);
            if (it == m_receivers.end() || it->second.address != message.address)
                return;
        }
        UpdateReceiverAddress(control->userId, message.address, message.port);
        answer = MediaControlPacket::Answer(message.data, kMediaRegisterAck, std::nullopt);
        break;
    }
    default:
        answer = MediaControlPacket::Answer(message.data, control->command, std::nullopt);
        break;
    }
    if (answer)
        m_send.SendTo(*answer, message.address, message.port);
}

void CVideoChannel::RelayFrame(const RtpMessage& message)
{
    if (message.data.size() < MediaControlPacket::kStatusAt || message.address != m_sourceAddress)
        return;
    const uint8_t type = message.data[VideoPacketHeader::kTypeAt];
    // The other server acknowledges the control packets, or ends them.
    if (type == kMediaOpenAck || type == kMediaCloseAck) {
        if (m_controlAddress == 0)
            return;
        m_controlState = type == kMediaOpenAck ? kControlAcknowledged : kControlOff;
        m_lastControl = m_clock.TickMs();
        return;
    }
    if ((type != kMediaFromSource && type != kMediaRelayed) || !FromSource(message))
        return;
    VideoPacketHeader::MarkRelayed(message.data);
    std::lock_guard<std::mutex> lock(m_receiversLock);
    for (const auto& [id, receiver] : m_receivers)
        m_send.SendTo(message.data, receiver.address, receiver.port);
}

bool CVideoChannel::FromSource(const RtpMessage& message)
{
    // Another participant behind the same address (a second client on the
    // PC, a terminal server, a NAT gateway) may send here by mistake or on
    // purpose; its frames name itself, or come from its own socket.
    const auto header = VideoPacketHeader::Read(message.data);
    if (!header || header->confId != m_sourceConf || header->userId != m_sourceId ||
        header->userId2 != m_sourceId)
        return false;
    const uint32_t now = m_clock.TickMs();
    SourceSockets& heard = m_sourceSockets;
    if (message.port != heard.last.port) {
        heard.other = heard.last;
        heard.last.port = message.port;
    }
    heard.last.at = now;
    // Which of two sockets sending in the source's name is the source's own
    // cannot be told from here: neither is relayed while both are heard.
    if (heard.other.port != 0 && TickDiff(now, heard.other.at) < static_cast<int32_t>(kSourceMoveMs)) {
        heard.contended = true;
        // Sockets that take turns every few seconds would write two lines a
        // turn: one that begins within a minute of the last logged is counted
        // instead, and has its line only if it outlasts that minute.
        const bool due = heard.logged ? TickDiff(now, heard.lineAt) >= static_cast<int32_t>(kContentionLineMs)
                                      : !heard.loggedAt || TickDiff(now, *heard.loggedAt) >=
                                                               static_cast<int32_t>(kContentionLineMs);
        if (!due)
            return false;
        const bool begins = !std::exchange(heard.logged, true);
        if (begins) {
            LogLeftOutContentions();
            heard.loggedAt = now;
        }
        heard.lineAt = now;
        heard.linePorts[0] = heard.other.port;
        heard.linePorts[1] = heard.last.port;
        const auto address = AddressText(m_sourceAddress);
        if (begins)
            SERVER_LOG(ServerLogger::kWarn,
                       "VideoChannel: two sockets of %s send video in the name of user %u of conference %u, "
                       "from ports %u and %u: neither is relayed until one of them has been silent for 2 s.",
                       address.data(), m_sourceId, m_sourceConf, heard.other.port, heard.last.port);
        else
            SERVER_LOG(ServerLogger::kWarn,
                       "VideoChannel: still two sockets of %s sending video in the name of user %u of "
                       "conference %u, from ports %u and %u: neither is relayed until one of them has been "
                       "silent for 2 s.",
                       address.data(), m_sourceId, m_sourceConf, heard.other.port, heard.last.port);
        return false;
    }
    if (heard.contended)
        EndContention(ContentionEnd::kRelayed, message.port);
    if (heard.relayed != 0 && heard.relayed != message.port)
        SERVER_LOG(ServerLogger::kInfo, "Video of user %u now comes from port %u (was %u).", m_sourceId,
                   message.port, heard.relayed);
    heard.relayed = message.port;
    m_sourceHeard = true;
    return true;
}

void CVideoChannel::ForgetSilentSockets()
{
    // A time kept longer than 2^31 ms would read as one to come, and so as
    // heard just now: a socket long gone would stop its source's relay.
    const uint32_t now = m_clock.TickMs();
    for (SourceSockets::Heard* heard : {&m_sourceSockets.last, &m_sourceSockets.other})
        if (heard->port != 0 && TickDiff(now, heard->at) >= static_cast<int32_t>(kSourceMoveMs))
            *heard = {};
    SourceSockets& heard = m_sourceSockets;
    if (heard.contended && heard.last.port == 0)
        EndContention(ContentionEnd::kSilent);
    // One going on without a line is still to be counted, or to have its line at its next frame.
    if (heard.loggedAt && TickDiff(now, *heard.loggedAt) >= static_cast<int32_t>(kContentionLineMs) &&
        (heard.logged || !heard.contended))
        LogLeftOutContentions();
}

void CVideoChannel::EndContention(ContentionEnd how, uint16_t port)
{
    SourceSockets& heard = m_sourceSockets;
    if (!std::exchange(heard.contended, false))
        return;
    if (!std::exchange(heard.logged, false)) {
        ++heard.leftOut;
        return;
    }
    const auto address = AddressText(m_sourceAddress);
    switch (how) {
    case ContentionEnd::kRelayed:
        SERVER_LOG(
            ServerLogger::kInfo,
            "VideoChannel: relaying the video of user %u of conference %u from %s again, from port %u: "
            "of the sockets from ports %u and %u, one has been silent for 2 s.",
            m_sourceId, m_sourceConf, address.data(), port, heard.linePorts[0], heard.linePorts[1]);
        break;
    case ContentionEnd::kSilent:
        SERVER_LOG(ServerLogger::kInfo,
                   "VideoChannel: no video of user %u of conference %u from %s any more: of the sockets from "
                   "ports %u and %u, both have been silent for 2 s.",
                   m_sourceId, m_sourceConf, address.data(), heard.linePorts[0], heard.linePorts[1]);
        break;
    case ContentionEnd::kClosed:
        SERVER_LOG(
            ServerLogger::kInfo,
            "VideoChannel: closing the video of user %u of conference %u from %s while two sockets send "
            "in its name, from ports %u and %u: neither was relayed until the close.",
            m_sourceId, m_sourceConf, address.data(), heard.linePorts[0], heard.linePorts[1]);
        break;
    }
}

void CVideoChannel::LogLeftOutContentions()
{
    SourceSockets& heard = m_sourceSockets;
    heard.loggedAt.reset();
    if (heard.leftOut == 0)
        return;
    SERVER_LOG(
        ServerLogger::kWarn,
        "VideoChannel: two sockets of %s sent video in the name of user %u of conference %u again since "
        "the last line that they send, neither relayed while they did; times left out of the log: %u.",
        AddressText(m_sourceAddress).data(), m_sourceId, m_sourceConf, heard.leftOut);
    heard.leftOut = 0;
}

void CVideoChannel::EndContentionAtClose()
{
    EndContention(ContentionEnd::kClosed);
    LogLeftOutContentions();
}

bool CVideoChannel::LookUpViewer(uint32_t userId, uint32_t address, uint8_t& type)
{
    ConferenceLink* conference = m_owner.m_conference;
    if (!conference)
        return false;
    bool found = false;
    // A conference that is being closed holds its map for writing while it
    // stops this channel: wait in short steps so that the stop is seen.
    while (!conference->Users().TryRead(kLookupWaitMs, [&](const std::map<uint32_t, CMeetingUser*>& users) {
        const auto it = users.find(userId);
        if (it == users.end() || !it->second->IsLocal() || ntohl(it->second->m_mediaAddress) != address)
            return;
        type = static_cast<uint8_t>(it->second->m_type);
        found = true;
    })) {
        if (m_stop.IsSet())
            return false;
    }
    return found;
}

void CVideoChannel::TellSourceToStop()
{
    SERVER_LOG(ServerLogger::kInfo, "MCU通知视频源用户停止发送视频! %d.", m_owner.m_userId);
    if (m_stopNotice)
        m_owner.Send(*m_stopNotice);
}

void CVideoChannel::SendControl()
{
    const uint32_t state = m_controlState;
    if (m_controlAddress == 0 || state == kControlOff)
        return;
    const uint32_t now = m_clock.TickMs();
    const uint32_t interval = state == kControlAcknowledged ? kControlKeepMs : kControlAnnounceMs;
    if (m_controlSent && TickDiff(now, m_lastControl) <= static_cast<int32_t>(interval))
        return;
    SendControlPacket(static_cast<uint8_t>(state));
    m_lastControl = now;
    m_controlSent = true;
}

void CVideoChannel::SendClosingControl()
{
    if (m_state != kOpenRemote)
        return;
    m_controlState = kControlClosing;
    SendControlPacket(kControlClosing);
}

void CVideoChannel::SendControlPacket(uint8_t state)
{
    SourceStatePacket control;
    control.state = state;
    control.confId = m_owner.m_confId;
    control.serverNumber = m_owner.ServerMcuNo();
    control.sourceId = m_owner.m_userId;
    std::array<uint8_t, SourceStatePacket::kSize> bytes{};
    control.Write(bytes);
    m_receive.SendTo(bytes, m_controlAddress, m_controlPort);
}

void CVideoChannel::Subscribe(uint32_t requester)
{
    std::lock_guard<std::mutex> lock(m_receiversLock);
    m_subscriptions.insert(requester);
}

void CVideoChannel::Unsubscribe(uint32_t requester)
{
    std::lock_guard<std::mutex> lock(m_receiversLock);
    m_subscriptions.erase(requester);
}

std::vector<uint32_t> CVideoChannel::TakeSubscriptions()
{
    std::lock_guard<std::mutex> lock(m_receiversLock);
    std::vector<uint32_t> out(m_subscriptions.begin(), m_subscriptions.end());
    m_subscriptions.clear();
    return out;
}
