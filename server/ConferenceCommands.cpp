// The handlers of the commands that participants send. The dispatch has
// parsed each command into its record, so a handler sees only commands of the
// length their rule allows.
#include "CommandHeader.h"
#include "Commands.h"
#include "Conference.h"
#include "ConferenceHost.h"
#include "MeetingUser.h"
#include "ServerLogger.h"

namespace {
// A stored banner fills the block: 20 + m bytes, of which the header, the
// record's head and the text's NUL take 33.
constexpr uint32_t kBannerStoredM = CConference::kBannerBlock - 20;
constexpr size_t kBannerStoredText = CConference::kBannerBlock - 33;
} // namespace

void CConference::HandleUserAVINFO(uint32_t sender, const UserAvInfo& info)
{
    // The notice and the newcomer's banner are made before the participant's
    // devices change: a report given up changes nothing the others see.
    UserDeviceInfo device;
    device.userID = sender;
    device.hasAudio = info.hasAudio;
    device.hasVideo = info.hasVideo;
    device.videoDeviceCount = info.videoDeviceCount;
    device.curVideoDevIndex = info.curVideoDevIndex;
    const SharedFrame notice(EncodeCommand(CommandHeader{}, device));
    ParticipantRef user = FindUser(sender);
    if (!user) {
        SERVER_LOG(ServerLogger::kError, "CConference::HandleUserAVINFO, Can't Find User: %d.", sender);
        return;
    }
    std::vector<uint8_t> banner;
    if (!user->m_firstReport) {
        std::lock_guard<std::mutex> lock(m_bannerLock);
        banner = m_banner;
    }
    user->bHasAudio = info.hasAudio;
    user->bHasVideo = info.hasVideo;
    user->nVideoDeviceCount = info.videoDeviceCount;
    user->nCurVideoDevIndex = info.curVideoDevIndex;
    if (!user->m_firstReport) {
        user->m_firstReport = 1;
        if (!banner.empty()) {
            AddressTo(banner, *user);
            user->Send(banner.data(), static_cast<uint32_t>(banner.size()));
        }
    }
    // The notice goes to everybody, the sender too, each under its own share.
    user.Release();
    Broadcast(notice);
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
    {
        // By name, since the kicked participant comes back with a new id; and
        // before the notice, so that no login slips in before the connection
        // ends, and a ban that finds no memory gives the kick up before
        // anything of it is sent.
        std::lock_guard<std::mutex> lock(m_banLock);
        if (kick.banMinutes)
            m_bans[name] = {m_clock.TickMs(), kick.banMinutes * 60000u};
        else
            m_bans.erase(name);
    }
    user->Send(packet.data(), static_cast<uint32_t>(packet.size()));
    // The connection ends a moment after the notice, from the timer, so that
    // the client reads the notice first and the conference's next command
    // need not wait.
    if (user->IsLocal())
        user->ShotDownLater(kKickWaitMs);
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
    if (CloseIfEmpty(m_record.confId))
        SERVER_LOG(ServerLogger::kInfo,
                   "CConference::HandleUserLogout,本地MCU上指定会议室用户数为零,本地会议室关闭,ConfID:%d.",
                   m_record.confId);
}

void CConference::HandleSetBanner(uint32_t, const SetBanner& banner, std::span<const uint8_t> packet)
{
    // The notice and the stored copy are made before the banner changes: a
    // set given up for want of memory leaves everybody with the banner they
    // were shown, and the newcomer given the same.
    std::vector<uint8_t> stored;
    std::optional<SharedFrame> notice;
    if (banner.clears) {
        Banner cleared;
        cleared.clears = true;
        notice.emplace(EncodeCommand(CommandHeader{}, cleared));
    } else {
        // Everybody gets the banner as it came; a copy longer than the banner
        // block says so in its m.
        const std::vector<uint8_t> relay = RelaySetBanner(packet, kBannerStoredM);
        if (relay.size() <= kBannerBlock) {
            stored = relay;
        } else {
            // The stored copy fills the block and keeps a whole text: cut at a
            // character boundary, NUL-terminated, with a count that says so.
            Banner copy;
            copy.rollTime = banner.rollTime;
            copy.fontColor = banner.fontColor;
            copy.text = CutUtf8(banner.text, kBannerStoredText);
            copy.recordLength = kBannerStoredM;
            stored = EncodeCommand(CommandHeader{}, copy);
        }
        notice.emplace(relay);
    }
    {
        std::lock_guard<std::mutex> lock(m_bannerLock);
        m_banner.swap(stored);
    }
    Broadcast(*notice);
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
