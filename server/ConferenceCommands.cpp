// The handlers of the commands that participants send. The dispatch has
// parsed each command into its record, so a handler sees only commands of the
// length their rule allows.
#include <chrono>
#include <thread>

#include "CommandHeader.h"
#include "Commands.h"
#include "Conference.h"
#include "McuManager.h"
#include "MeetingUser.h"
#include "ServerLogger.h"

namespace {
// A stored banner fills the block: 20 + m bytes, of which the header, the
// record's head and the text's NUL take 33.
constexpr uint32_t kBannerStoredM = CConference::kBannerBlock - 20;
constexpr size_t kBannerStoredText = CConference::kBannerBlock - 33;
} // namespace

void CConference::SendSpeakStatus(uint32_t userId, uint32_t status)
{
    UserSpeakStatus speak;
    speak.userID = userId;
    speak.speakStatus = status;
    Broadcast(speak);
}

void CConference::PromoteNextWaiting()
{
    if (m_record.floorMode != 0)
        return;
    for (;;) {
        uint32_t next = 0;
        {
            std::lock_guard<std::mutex> lock(m_floorLock);
            if (m_waiting.empty())
                return;
            next = m_waiting.front();
            m_waiting.pop_front();
        }
        bool waiting = false;
        if (const ParticipantRef user = FindUser(next)) {
            waiting = user->bSpeekStatus == 1;
            if (waiting)
                user->bSpeekStatus = 2;
        }
        if (!waiting)
            continue;
        {
            std::lock_guard<std::mutex> lock(m_floorLock);
            if (std::find(m_speakers.begin(), m_speakers.end(), next) == m_speakers.end())
                m_speakers.push_back(next);
        }
        SendSpeakStatus(next, 2);
        return;
    }
}

void CConference::StopSpeak(uint32_t userId)
{
    uint8_t old = 0;
    if (const ParticipantRef user = FindUser(userId))
        old = user->bSpeekStatus.exchange(0);
    if (old == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_floorLock);
        RemoveFromList(old == 2 ? m_speakers : m_waiting, userId);
    }
    SendSpeakStatus(userId, 0);
    if (old == 2)
        PromoteNextWaiting();
}

void CConference::HandleUserAVINFO(uint32_t sender, const UserAvInfo& info)
{
    ParticipantRef user = FindUser(sender);
    if (!user) {
        SERVER_LOG(ServerLogger::kError, "CConference::HandleUserAVINFO, Can't Find User: %d.", sender);
        return;
    }
    user->bHasAudio = info.hasAudio;
    user->bHasVideo = info.hasVideo;
    user->nVideoDeviceCount = info.videoDeviceCount;
    user->nCurVideoDevIndex = info.curVideoDevIndex;
    if (!user->m_firstReport) {
        user->m_firstReport = 1;
        std::vector<uint8_t> banner;
        {
            std::lock_guard<std::mutex> lock(m_bannerLock);
            banner = m_banner;
        }
        CommandHeader header;
        if (CommandHeader::Read(banner, header)) {
            header.userID = user->m_userId;
            header.mcuNo = user->m_mcuNo;
            WriteHeader(banner, header);
            user->Send(banner.data(), static_cast<uint32_t>(banner.size()));
        }
    }
    // The notice goes to everybody, the sender too, each under its own share.
    user.Release();

    UserDeviceInfo device;
    device.userID = sender;
    device.hasAudio = info.hasAudio;
    device.hasVideo = info.hasVideo;
    device.videoDeviceCount = info.videoDeviceCount;
    device.curVideoDevIndex = info.curVideoDevIndex;
    Broadcast(device);
}

void CConference::HandleConfKickUser(uint32_t sender, const KickUser& kick)
{
    const uint32_t target = kick.targetUserID;
    if (target == sender)
        return;
    SERVER_LOG(ServerLogger::kInfo, "CConference::HandleConfKickUser UserKicked :%d ,SrcUserID:%d", target,
               sender);
    const ParticipantRef user = FindUser(target);
    if (!user)
        return;
    const std::string name = user->m_userName;
    CommandHeader header;
    header.userID = target;
    header.mcuNo = user->m_mcuNo;
    UserKicked notice;
    notice.userID = target;
    notice.banMinutes = kick.banMinutes;
    std::vector<uint8_t> packet = EncodeCommand(header, notice);
    user->Send(packet.data(), static_cast<uint32_t>(packet.size()));
    {
        // By name, since the kicked participant comes back with a new id; and
        // before the connection ends, so that no login slips in between.
        std::lock_guard<std::mutex> lock(m_banLock);
        if (kick.banMinutes)
            m_bans[name] = {m_clock.TickMs(), kick.banMinutes * 60000u};
        else
            m_bans.erase(name);
    }
    if (user->IsLocal()) {
        // Gives the notice time to reach the client before its connection ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(kKickWaitMs));
        user->ShotDown(CDeviceItem::kShutDown);
    }
}

void CConference::HandleSetSpeaker(uint32_t, const SetUserSpeak& speak)
{
    const uint32_t target = speak.targetUserID;
    if (speak.give == 0) {
        StopSpeak(target);
        return;
    }
    bool changed = false;
    if (const ParticipantRef user = FindUser(target))
        changed = user->bSpeekStatus.exchange(2) != 2;
    if (!changed)
        return;
    {
        std::lock_guard<std::mutex> lock(m_floorLock);
        RemoveFromList(m_waiting, target);
        if (std::find(m_speakers.begin(), m_speakers.end(), target) == m_speakers.end())
            m_speakers.push_back(target);
    }
    SendSpeakStatus(target, 2);
}

void CConference::HandleRequestSpeak(uint32_t sender, const RequestSpeak&)
{
    bool granted = false;
    if (const ParticipantRef user = FindUser(sender)) {
        uint8_t expected = 0;
        granted = user->bSpeekStatus.compare_exchange_strong(expected, 2);
    }
    if (!granted)
        return;
    {
        std::lock_guard<std::mutex> lock(m_floorLock);
        if (std::find(m_speakers.begin(), m_speakers.end(), sender) == m_speakers.end())
            m_speakers.push_back(sender);
    }
    SendSpeakStatus(sender, 2);
}

void CConference::HandleStopSpeak(uint32_t sender, const ::StopSpeak&)
{
    StopSpeak(sender);
}

void CConference::HandleChat(uint32_t sender, const Chat& chat)
{
    const uint32_t addressee = chat.addresseeUserID;
    if (addressee == sender || (addressee & 0x80000000u))
        return;
    ChatMsg message;
    message.senderUserID = sender;
    message.textColor = chat.textColor;
    message.text = chat.text;
    message.lengthWord = chat.lengthWord;
    if (addressee == 0)
        Broadcast(message, sender);
    else
        SendTo(addressee, message);
}

void CConference::HandleCameraControl(uint32_t, const CameraControl& control)
{
    RemoteControlCamera relay;
    relay.data = control.data;
    SendTo(control.targetUserID, relay);
}

void CConference::HandleSelectVideoDevice(uint32_t, const SelectVideoDevice& select)
{
    SelectVideoDeviceNotify notify;
    notify.deviceIndex = select.deviceIndex;
    SendTo(select.targetUserID, notify);
}

void CConference::HandleSendData(uint32_t sender, const SendBroadcastData& send)
{
    if (send.addressees.empty())
        return;
    BroadcastData data;
    data.senderUserID = sender;
    data.data = send.data;
    std::vector<uint8_t> packet = EncodeCommand(CommandHeader{}, data);
    for (uint32_t addressee : send.addressees)
        SendTo(addressee, packet);
}

void CConference::HandleUserLogout(uint32_t sender, const UserLogout& logout)
{
    if (logout.userID != sender)
        return;
    SERVER_LOG(ServerLogger::kInfo, "CConference::HandleUserLogout CmdSrc: %d,Userid:%d.", sender, sender);
    UserLogoutLocalCofer(sender);
    if (LocalUserCount() == 0) {
        SERVER_LOG(ServerLogger::kInfo,
                   "CConference::HandleUserLogout,本地MCU上指定会议室用户数为零,本地会议室关闭,ConfID:%d.",
                   m_record.confId);
        m_manager.AddConfToDelList(m_record.confId, 0);
    }
}

void CConference::HandleStopAllSpeak(uint32_t, const StopAllSpeak& stop)
{
    {
        std::lock_guard<std::mutex> lock(m_floorLock);
        for (auto it = m_speakers.begin(); it != m_speakers.end();) {
            const ParticipantRef user = FindUser(*it);
            const bool keep = user && user->m_type == CDeviceItem::kParticipant;
            if (user && !keep)
                user->bSpeekStatus = 0;
            it = keep ? std::next(it) : m_speakers.erase(it);
        }
    }
    StopAllSpeakNotify notify;
    notify.extra = stop.extra;
    Broadcast(notify);
}

void CConference::HandleSetBanner(uint32_t, const SetBanner& banner, std::span<const uint8_t> packet)
{
    if (banner.clears) {
        {
            std::lock_guard<std::mutex> lock(m_bannerLock);
            m_banner.clear();
        }
        Banner cleared;
        cleared.clears = true;
        Broadcast(cleared);
        return;
    }
    // Everybody gets the banner as it came; a copy longer than the banner
    // block says so in its m.
    std::vector<uint8_t> relay = RelaySetBanner(packet, kBannerStoredM);
    {
        std::lock_guard<std::mutex> lock(m_bannerLock);
        if (relay.size() <= kBannerBlock) {
            m_banner = relay;
        } else {
            // The stored copy fills the block and keeps a whole text: cut at a
            // character boundary, NUL-terminated, with a count that says so.
            Banner stored;
            stored.rollTime = banner.rollTime;
            stored.fontColor = banner.fontColor;
            stored.text = CutUtf8(banner.text, kBannerStoredText);
            stored.recordLength = kBannerStoredM;
            m_banner = EncodeCommand(CommandHeader{}, stored);
        }
    }
    Broadcast(relay, 0);
}

void CConference::HandleGetMcuInfo(uint32_t sender, const GetMcuInfo& query)
{
    McuInfo info;
    info.value = query.value;
    info.otherServers = 0;
    if (SendTo(sender, info))
        SERVER_LOG(ServerLogger::kDebug, "CConference::HandleGetMcuInfo answered user %d.", sender);
}

void CConference::HandleSetVideoWidth(uint32_t, const SetVideoWidth& width)
{
    VideoWidthChange change;
    change.oldWidth = width.oldWidth;
    change.newWidth = width.newWidth;
    SendTo(width.targetUserID, change);
}
