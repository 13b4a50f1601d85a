#include "NetManager.h"

#include <string>

#include "AvLog.h"
#include "MediaPackets.h"

namespace {
constexpr uint8_t kMulticastMedia = 20;
} // namespace

NetManager::NetManager(Logger* log, const Clock& clock, CAudioManager* audio)
    : ThreadBase("NetManager"), m_log(log), m_clock(clock), m_audio(audio)
{}

NetManager::~NetManager()
{
    {
        std::lock_guard set(m_setLock);
        m_socket.reset();
    }
    std::lock_guard start(m_startLock);
    if (m_threadStarted) {
        m_stop.Set();
        Wait();
    }
}

void NetManager::StartTimeouts()
{
    std::lock_guard start(m_startLock);
    if (!m_threadStarted)
        m_threadStarted = Start() != 0;
}

int NetManager::MultiCastSet(int enable, const char* groupAddress, uint16_t port, uint32_t confId,
                             uint32_t userId)
{
    StartTimeouts();
    std::lock_guard set(m_setLock);
    // The socket's thread is gone once it is destroyed: a second group never
    // runs beside the first.
    m_socket.reset();
    if (!enable)
        return 1;
    const std::string group = std::string(groupAddress ? groupAddress : "").substr(0, kGroupChars);
    {
        std::lock_guard lock(m_lock);
        m_userId = userId;
    }
    auto socket = std::make_unique<MulticastSocket>(m_clock);
    if (!socket->Create(nullptr, port, &NetManager::Deliver, this))
        return 0;
    socket->SetLoopback(false);
    socket->SetTtl(kTtl);
    socket->SetTimeout(MulticastReassembler::kDefaultTimeoutMs);
    if (!socket->Join(group.c_str()))
        return 0;
    m_socket = std::move(socket);
    return 1;
}

int NetManager::GetServerUser(uint8_t media, uint32_t sourceId)
{
    std::lock_guard lock(m_lock);
    const auto it = m_offers.find(sourceId);
    if (it == m_offers.end())
        return -1;
    // Each medium answers from its own offer: the group carrying a source's
    // video, or another source's audio, says nothing of this source's audio.
    if (media == kMediaAudio)
        return it->second.audio ? it->second.audioServer : -1;
    if (media == kMediaVideo)
        return it->second.video ? it->second.videoServer : -1;
    return -1;
}

int NetManager::Register(uint8_t media, uint32_t sourceId, int serverId, CAudioManager* receiver)
{
    if (media != kMediaAudio)
        return 0;
    StartTimeouts();
    std::lock_guard lock(m_lock);
    Registration& registration = m_registrations[sourceId];
    registration.audio = true;
    registration.audioServer = serverId;
    registration.audioReceiver = receiver;
    return 1;
}

int NetManager::Register(uint8_t media, uint32_t sourceId, int serverId, CVideoManagerR* receiver)
{
    if (media != kMediaVideo)
        return 0;
    StartTimeouts();
    std::lock_guard lock(m_lock);
    Registration& registration = m_registrations[sourceId];
    registration.video = true;
    registration.videoServer = serverId;
    registration.videoReceiver = receiver;
    return 1;
}

int NetManager::Unregister(uint8_t media, uint32_t sourceId)
{
    std::lock_guard lock(m_lock);
    const auto it = m_registrations.find(sourceId);
    if (it == m_registrations.end())
        return 0;
    Registration& registration = it->second;
    if (media == kMediaAudio) {
        registration.audio = false;
        registration.audioServer = -1;
        registration.audioReceiver = nullptr;
    } else if (media == kMediaVideo) {
        registration.video = false;
        registration.videoServer = -1;
        registration.videoReceiver = nullptr;
    }
    if (!registration.audio && !registration.video)
        m_registrations.erase(it);
    return 1;
}

void NetManager::Deliver(void* self, uint8_t* data, unsigned length)
{
    static_cast<NetManager*>(self)->OnMessage(data, length);
}

void NetManager::OnMessage(uint8_t* data, unsigned length)
{
    if (length == 0)
        return;
    switch (data[0]) {
    case kMulticastMedia:
        ProcessMulticaseData(data, length);
        break;
    case OBMULTICAST_OPENRES::kType:
        ProcessOpenRes(data, length);
        break;
    case 34:
    case 35:
    case 36:
    case 37:
    case 39:
        break;
    default:
        AvLog(m_log, "NetManager Recv 未知命令格式 Command = %d , DataLen = %d \n", data[0],
              static_cast<int>(length));
        break;
    }
}

void NetManager::ProcessOpenRes(uint8_t* data, unsigned length)
{
    const auto list = OBMULTICAST_OPENRES::Read({data, length});
    if (!list) {
        AvLog(m_log,
              "NetManager Recv OBMULTICAST_OPENRES 长度太小 Command = %d , DataLen = %d < "
              "sizeof(MULTICATE_AQ_RES)\r\n",
              data[0], static_cast<int>(length));
        return;
    }
    if (list->sender != 0) {
        AvLog(m_log, "错误,收到用户的组播服务消息 User ID = %d\r\n", static_cast<int>(list->sender));
        return;
    }
    const uint32_t now = m_clock.TickMs();
    std::lock_guard lock(m_lock);
    const int server = static_cast<int>(list->sender);
    for (const MULTICATE_AQ_RES& record : list->records) {
        if (record.media == kMediaAudio) {
            Offer& offer = m_offers[record.userId];
            offer.audio = true;
            offer.audioServer = server;
            offer.audioTime = now;
        } else if (record.media == kMediaVideo) {
            Offer& offer = m_offers[record.userId];
            offer.video = true;
            offer.videoServer = server;
            offer.videoTime = now;
        }
        AvLog(m_log, "NetManager Recv 收到组播服务资源 bMediaType = %d , dwResID = %d  SvrUserID = %d\r\n",
              record.media, static_cast<int>(record.userId), server);
    }
    AvLog(m_log, "******************NetManager Recv 收到组播服务资源完成!)*************\r\n");
    // This list replaces the last one: what it did not name goes now.
    bool registeredAudioWent = false;
    for (auto it = m_offers.begin(); it != m_offers.end();) {
        Offer& offer = it->second;
        if (offer.audio && TickDiff(now, offer.audioTime) > 0) {
            offer.audio = false;
            offer.audioServer = -1;
            const auto registration = m_registrations.find(it->first);
            registeredAudioWent |= registration != m_registrations.end() && registration->second.audio;
        }
        if (offer.video && TickDiff(now, offer.videoTime) > 0) {
            offer.video = false;
            offer.videoServer = -1;
        }
        if (!offer.audio && !offer.video) {
            AvLog(m_log, "NetManager Recv 删除未更新的服务资源 dwResID = %d\r\n",
                  static_cast<int>(it->first));
            it = m_offers.erase(it);
        } else {
            ++it;
        }
    }
    AfterAudioOffersWent(registeredAudioWent);
}

void NetManager::AfterAudioOffersWent(bool registeredSourceWent)
{
    if (!registeredSourceWent)
        return;
    // Unicast and multicast audio exclude each other on the channel: it stays
    // on the group while the group still carries a source it plays.
    CAudioManager* channel = nullptr;
    for (const auto& [sourceId, registration] : m_registrations) {
        if (!registration.audio)
            continue;
        const auto offer = m_offers.find(sourceId);
        if (offer != m_offers.end() && offer->second.audio)
            return;
        if (!channel)
            channel = registration.audioReceiver;
    }
    if (!channel)
        channel = m_audio;
    if (channel)
        channel->LeaveMulticast();
}

void NetManager::ProcessMulticaseData(uint8_t* data, unsigned length)
{
    // Audio and video messages share their first 14 bytes (type, media,
    // conference, source, 0 at offset 10 on the group); shorter ones are dropped.
    const auto head = VideoPacketHeader::Read({data, length});
    if (!head)
        return;
    std::lock_guard lock(m_lock);
    const auto it = m_registrations.find(head->userId);
    if (it == m_registrations.end()) {
        if (head->userId != m_userId)
            AvLog(
                m_log,
                "NetManager ProcessMulticaseData UNDEFINE bMediaType = %d , dwResID = %d  SvrUserID = %d\r\n",
                head->media, static_cast<int>(head->userId), static_cast<int>(head->userId2));
        return;
    }
    if (head->userId2 != 0)
        return;
    const Registration& registration = it->second;
    if (head->media == kMediaAudio) {
        // Audio counts only while the group offers it: a stray or forged
        // packet must not pull the channel off unicast again.
        const auto offer = m_offers.find(head->userId);
        if (offer == m_offers.end() || !offer->second.audio)
            return;
        CAudioManager* channel = registration.audioReceiver ? registration.audioReceiver : m_audio;
        if (channel)
            channel->OnMulticastAudio(data, length, true);
    } else if (head->media == kMediaVideo && registration.video && registration.videoReceiver) {
        // Checked as unicast frames are: a message too short for its checksum,
        // or whose checksum fails, is dropped.
        if (const auto video = ParseVideoMessage({data, length}))
            registration.videoReceiver->WriteFrame(const_cast<uint8_t*>(video->frame.data()),
                                                   static_cast<unsigned>(video->frame.size()));
    }
}

void NetManager::TimeoutPass(uint32_t now)
{
    std::lock_guard lock(m_lock);
    bool registeredAudioWent = false;
    for (auto it = m_offers.begin(); it != m_offers.end();) {
        Offer& offer = it->second;
        const int source = static_cast<int>(it->first);
        if (offer.audio && TickDiff(now, offer.audioTime) > static_cast<int32_t>(kOfferLifeMs)) {
            AvLog(m_log, "有资源超时，dwRes = %d dwAudioSrvUserID = %d 超时时长 =%d \r\n", source,
                  offer.audioServer, TickDiff(now, offer.audioTime));
            offer.audio = false;
            offer.audioServer = -1;
            const auto registration = m_registrations.find(it->first);
            registeredAudioWent |= registration != m_registrations.end() && registration->second.audio;
        }
        if (offer.video && TickDiff(now, offer.videoTime) > static_cast<int32_t>(kOfferLifeMs)) {
            AvLog(m_log, "有资源超时，dwRes = %d dwVideoSrvUserID = %d 超时时长 =%d \r\n", source,
                  offer.videoServer, TickDiff(now, offer.videoTime));
            offer.video = false;
            offer.videoServer = -1;
        }
        it = !offer.audio && !offer.video ? m_offers.erase(it) : std::next(it);
    }
    AfterAudioOffersWent(registeredAudioWent);
}

uint32_t NetManager::ThreadProcEx()
{
    while (!m_clock.WaitFor(m_stop, kPassMs)) {
        TimeoutPass(m_clock.TickMs());
        m_passes.fetch_add(1);
    }
    return 0;
}
