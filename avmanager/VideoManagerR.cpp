#include "VideoManagerR.h"

#include <algorithm>
#include <arpa/inet.h>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "AvLog.h"

CVideoManagerR::CVideoManagerR(Logger* log, const Clock& clock, IVideoMulticastRoute* route)
    : ThreadBase("VideoManagerR"), m_log(log), m_clock(clock), m_route(route)
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CVideoManagerR::~CVideoManagerR()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

CVideoManagerR* CVideoManagerR::StartPreview(unsigned long user, HWND window, unsigned message, Logger* log,
                                             const Clock& clock, IVideoMulticastRoute* route)
{
    auto* receiver = new (std::nothrow) CVideoManagerR(log, clock, route);
    if (!receiver)
        return nullptr;
    receiver->m_renderId = VIDEO_Render_Create(window);
    if (receiver->m_renderId == 0) {
        delete receiver;
        return nullptr;
    }
    VIDEO_Render_SetNotify(receiver->m_renderId, window, message, user);
    return receiver;
}

void CVideoManagerR::StopPreview(CVideoManagerR*& handle)
{
    if (!handle)
        return;
    handle->StopReceive();
    // Destroying the render ends its decode thread, the only caller of the
    // record trampoline, before the receiver goes.
    VIDEO_Render_Destroy(handle->m_renderId);
    delete handle;
    handle = nullptr;
}

int CVideoManagerR::RouteServerUser() const
{
    return m_route ? m_route->GetServerUser(kMediaVideo, m_remoteId.load()) : -1;
}

int CVideoManagerR::BindLocalPort(uint32_t confId, uint32_t ownId, uint32_t remoteUserId, uint16_t& port)
{
    m_confId.store(confId);
    m_ownId.store(ownId);
    m_remoteId.store(remoteUserId);
    port = 0;
    if (m_session.Open(kBasePort, 0) != kRtpOk)
        return 0;
    // The close tries of an earlier StopReceive belong to the link it closed,
    // not to the one this receive opens.
    m_closeTries.store(0);
    port = m_session.GetPort();
    m_stop.store(0);

    const int serverId = RouteServerUser();
    if (serverId != -1) {
        m_serverId.store(serverId);
        m_route->Register(kMediaVideo, remoteUserId, serverId, this);
        AvLog(m_log, "CVideoManagerR::BindLocalPort 通过组播接收视频 %d 服务者ID\r\n",
              static_cast<int>(remoteUserId));
        m_multicast.store(1);
    } else {
        m_openTries.store(kTries);
        m_multicast.store(0);
        m_serverId.store(-1);
        // No destination is known yet: these go nowhere, as they always have,
        // and spend three of the open tries.
        for (int i = 0; i < 3; ++i) {
            SendRegister();
            SendPending();
        }
        AvLog(m_log, "CVideoManagerR::BindLocalPort 通过单播接收视频 %d\r\n", static_cast<int>(remoteUserId));
    }
    // The timers count from here, not from whenever the thread gets going.
    m_startTick = m_clock.TickMs();
    if (!Start()) {
        m_session.Close();
        port = 0;
        return 0;
    }
    m_threadRunning = true;
    return 1;
}

int CVideoManagerR::SendTo(const char* serverAddress, uint16_t port)
{
    in_addr parsed{};
    if (!serverAddress || ::inet_pton(AF_INET, serverAddress, &parsed) != 1)
        return 0;
    const uint32_t address = ntohl(parsed.s_addr);
    if (m_session.AddDestination(address, port) != kRtpOk)
        return 0;
    m_serverAddress.store(address);
    SendRegister();
    return 1;
}

void CVideoManagerR::StopReceive()
{
    // The thread ends first: on the server's close reply it would register
    // this receiver with the route again after the unregister below.
    m_stop.store(1);
    if (m_threadRunning) {
        Wake();
        Wait();
        m_threadRunning = false;
    }
    m_closeTries.store(kTries);
    if (m_route)
        m_route->Unregister(kMediaVideo, m_remoteId.load());
    if (!m_multicast.load())
        SendPending();
    m_session.Close();
}

void CVideoManagerR::Wake()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0)
        (void)!::write(m_wakeFd, &one, sizeof one);
}

void CVideoManagerR::SetRender(int on)
{
    VIDEO_Render_EnableRend(m_renderId, on);
}

void CVideoManagerR::SetPreviewPos(const RECT& rect)
{
    VIDEO_Render_SetWindowPos(m_renderId, rect);
}

void CVideoManagerR::OnEraseBk()
{
    VIDEO_Render_OnEraseBk(m_renderId);
}

int CVideoManagerR::SavePicture(const char* path)
{
    return VIDEO_Render_SavePicture(m_renderId, path);
}

void CVideoManagerR::DrawText(const char* text, int on)
{
    VIDEO_Render_DrawText(m_renderId, on ? text : nullptr);
}

void CVideoManagerR::DrawText(const char* text, POINT at, int on)
{
    VIDEO_Render_DrawText(m_renderId, on ? text : nullptr, at);
}

int CVideoManagerR::DrawImage(const char* file, IMG_DISPLAYMODE mode, int on)
{
    return VIDEO_Render_SetImage(m_renderId, file, on ? mode : IMG_NONE);
}

int CVideoManagerR::DrawImage(const char* file, POINT at, int on)
{
    return VIDEO_Render_SetImage(m_renderId, on ? file : nullptr, at);
}

void CVideoManagerR::SetRecord(int on, void* context, VideoRecordCallback callback)
{
    {
        std::lock_guard guard(m_recordLock);
        m_record = on ? 1 : 0;
        m_recordContext = context;
        m_recordCallback = callback;
    }
    // The library calls its record callback outside its own locks, so it
    // calls this receiver's, which holds the record lock for the caller's.
    VIDEO_Render_SetRecord(m_renderId, on, this, &CVideoManagerR::RecordTrampoline);
}

void CVideoManagerR::RecordTrampoline(void* self, unsigned char* frame, unsigned long length)
{
    auto* receiver = static_cast<CVideoManagerR*>(self);
    std::lock_guard guard(receiver->m_recordLock);
    if (receiver->m_record && receiver->m_recordCallback)
        receiver->m_recordCallback(receiver->m_recordContext, frame, length);
}

void CVideoManagerR::WriteFrame(uint8_t* frame, unsigned length)
{
    if (length > 0)
        VIDEO_Render_Write(m_renderId, frame, length);
}

void CVideoManagerR::SendControl(uint8_t command, uint32_t target)
{
    MediaControlPacket packet;
    packet.command = command;
    packet.media = kMediaVideo;
    packet.confId = m_confId.load();
    packet.userId = m_ownId.load();
    packet.target = target;
    uint8_t bytes[MediaControlPacket::kSize];
    packet.Write(bytes);
    m_session.SendToAll(bytes);
}

void CVideoManagerR::SendPending()
{
    const uint32_t target = m_remoteId.load();
    if (m_openTries.load() > 0) {
        SendControl(kMediaOpen, target);
        m_openTries.fetch_sub(1);
    }
    if (m_closeTries.load() > 0) {
        SendControl(kMediaClose, target);
        m_closeTries.fetch_sub(1);
    }
}

void CVideoManagerR::SwitchCheck()
{
    const int serverId = RouteServerUser();
    if (serverId == -1 && m_multicast.load()) {
        m_multicast.store(0);
        m_openTries.store(kTries);
        m_closeTries.store(0);
        m_serverId.store(-1);
        AvLog(m_log, "原来是从组播接收，现组播中没有数据，改从单播接收\r\n");
    } else if (serverId != -1 && !m_multicast.load()) {
        m_multicast.store(1);
        m_closeTries.store(kTries);
        m_openTries.store(0);
        m_serverId.store(serverId);
        AvLog(m_log, "当前是单播接收视频，定时检查到组播中有所要数据，改从组播接\r\n");
    }
}

void CVideoManagerR::HandleFrame(const RtpMessage& message)
{
    const std::span<const uint8_t> bytes = message.data;
    if (bytes.size() < VideoPacketHeader::kSize + VideoPacketHeader::kChecksumSize)
        return;
    if (m_multicast.load())
        AvLog(m_log, "应该从组播接收%d用户的视频，现从单播接收到\r\n", static_cast<int>(m_remoteId.load()));
    if (const auto video = ParseVideoMessage(bytes)) {
        if (video->header.userId2 == m_remoteId.load() && !video->frame.empty())
            VIDEO_Render_Write(m_renderId, const_cast<uint8_t*>(video->frame.data()),
                               static_cast<uint32_t>(video->frame.size()));
    } else {
        AvLog(m_log, "包校验出错\r\n");
    }
    // The server may send from another port than the one the start command
    // named: control messages follow the video.
    if (message.address != m_lastAddress || message.port != m_lastPort) {
        m_lastAddress = message.address;
        m_lastPort = message.port;
        m_session.ClearDestinations();
        m_session.AddDestination(message.address, message.port);
    }
}

void CVideoManagerR::HandleMessage(const RtpMessage& message)
{
    // Only the server talks to a receiver: anything from another address
    // neither draws nor redirects the control messages.
    const uint32_t server = m_serverAddress.load();
    if (server == 0 || message.address != server || message.data.empty())
        return;
    const int remote = static_cast<int>(m_remoteId.load());
    switch (message.data[0]) {
    case kMediaOpenAck:
        m_openTries.store(0);
        AvLog(m_log, "收到视频RemoteID = %d单播链路开通的回复 \r\n", remote);
        break;
    case kMediaCloseAck:
        m_closeTries.store(0);
        AvLog(m_log, "收到视频RemoteID = %d单播链路关闭的回复 \r\n", remote);
        if (m_multicast.load()) {
            const int serverId = RouteServerUser();
            if (serverId != -1) {
                m_route->Register(kMediaVideo, m_remoteId.load(), serverId, this);
                AvLog(m_log, "视频RemoteID = %d切换接收方式，由单播改组播\r\n", remote);
            }
        }
        break;
    case kMediaRegisterAck:
    case kMediaRelayedLoss:
        break;
    case kMediaRelayed:
        HandleFrame(message);
        break;
    default:
        AvLog(m_log, "CVideoManagerR::ThreadProcEx receive unknow packet\r\n");
        break;
    }
}

uint32_t CVideoManagerR::ThreadProcEx()
{
    SendRegister();
    const int remote = static_cast<int>(m_remoteId.load());
    uint32_t lastRegister = m_startTick;
    uint32_t lastSecond = lastRegister;
    while (!m_stop.load()) {
        const uint32_t now = m_clock.TickMs();
        if (TickDiff(now, lastRegister) >= static_cast<int32_t>(kRegisterMs)) {
            SendRegister();
            lastRegister = now;
        }
        if (TickDiff(now, lastSecond) >= static_cast<int32_t>(kSecondMs)) {
            lastSecond = now;
            if (m_openTries.load() > 0 || m_closeTries.load() > 0)
                SendPending();
            SwitchCheck();
        }
        // Sleeps until a datagram, a wake or the next timer, so a frame is
        // handled as soon as its last fragment arrives.
        const int32_t untilRegister = static_cast<int32_t>(kRegisterMs) - TickDiff(now, lastRegister);
        const int32_t untilSecond = static_cast<int32_t>(kSecondMs) - TickDiff(now, lastSecond);
        pollfd fds[2] = {{m_session.Descriptor(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        ::poll(fds, 2, std::max<int32_t>(0, std::min(untilRegister, untilSecond)));
        uint64_t drained;
        (void)!::read(m_wakeFd, &drained, sizeof drained);
        m_session.Receive();
        RtpMessage message;
        while (m_session.GetMessage(message))
            HandleMessage(message);
    }
    AvLog(m_log, "CVideoManagerR::ThreadProcEx Recv User:%d Exit \r\n", remote);
    return kExitCode;
}
