#include "CmdReceiver.h"

#include <cstdarg>
#include <span>
#include <type_traits>

#include "ClientUtils.h"
#include "CmdManager.h"
#include "CommandDispatch.h"
#include "IAvManager.h"
#include "IConferenceWindow.h"
#include "IRecorder.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "LoginParams.h"
#include "PackText.h"
#include "RecordingSwitch.h"
#include "StringIds.h"
#include "UserManager.h"

namespace {
constexpr int kInfoTimeoutMs = 5000;
constexpr int kEndTimeoutMs = 15000;
constexpr int kNoTimeout = -1;
constexpr size_t kMaxBannerText = 511;
} // namespace

CCmdReceiver::CCmdReceiver(const ReceiverContext& context) : m_ctx(context), m_unknownUsers(context.log)
{
    // The creator's reference is taken by whoever holds the receiver.
}

bool CCmdReceiver::IsPresent(uint16_t commandId, uint32_t userId)
{
    if (userId == m_ctx.login.userId || m_ctx.users.IsUserExist(userId))
        return true;
    m_unknownUsers.Note(commandId, userId);
    return false;
}

void CCmdReceiver::Log(const char* format, ...)
{
    if (!m_ctx.log)
        return;
    va_list args;
    va_start(args, format);
    m_ctx.log->VPrint(format, args);
    va_end(args);
}

void CCmdReceiver::ShowNoticeWithName(uint32_t stringId, int kind, const std::string& name)
{
    m_ctx.window.ShowNotice(FormatPackText(m_ctx.language.String(stringId), {name}), kind);
}

int CCmdReceiver::OnCommand(const uint8_t* data, int size)
{
    if (!data || size < 2)
        return 0;
    const std::span<const uint8_t> packet(data, static_cast<size_t>(size));
    const uint16_t id = PacketCommandId(packet);
    // The server's echo of the keep-alive needs nothing.
    if (id == CMD_KEEPALIVE)
        return 1;
    // The answer to CMD_GET_MCU_INFO is left to later listeners.
    if (id == CMD_MCU_INFO)
        return 0;
    CommandHeader header;
    CommandHeader::Read(packet, header);
    const DispatchResult result = DispatchCommand(ServerCommands{}, packet, [&]<class R>(const R& command) {
        if constexpr (std::is_same_v<R, ChatMsg>)
            On(command, header.userID);
        else if constexpr (std::is_same_v<R, RemoteControlCamera>)
            On(command, packet.size());
        else if constexpr (!std::is_same_v<R, McuInfo>)
            On(command);
    });
    return result == DispatchResult::UnknownId ? 0 : 1;
}

void CCmdReceiver::OnError(int, int)
{
    m_ctx.window.OnConnectionLost();
}

void CCmdReceiver::OnClose()
{
    m_ctx.window.OnConnectionLost();
}

template <uint16_t Code> void CCmdReceiver::On(const ConnectionEnded<Code>&)
{
    OnServerClosed(Code);
}

void CCmdReceiver::OnServerClosed(uint16_t code)
{
    m_ctx.commands.Close();
    m_ctx.window.ShowInfoMessage(ServerResultText(m_ctx.language, code), kNoTimeout);
    m_ctx.window.PostClose();
}

void CCmdReceiver::On(const UserLoginInfo& info)
{
    const uint32_t userId = info.userID;
    const std::string& name = info.userName;
    Log("received user login info, userName = %s,dwUserID = %d,userType = %d\n", name.c_str(), userId,
        info.userType);
    ShowNoticeWithName(IDS_USER_JOINED_NOTICE, 2, name);
    m_ctx.users.AddUser(userId, name, info.userType);
    m_ctx.window.AddUser(userId);
    m_ctx.window.SetUserCount(m_ctx.users.GetCountExceptType5());
    if (userId != m_ctx.login.userId)
        m_ctx.window.ChatAddUser(userId);
    m_ctx.window.LogSysInfo(IDS_LOG_TITLE_USER, IDS_LOG_USER_JOINED, name);
}

void CCmdReceiver::On(const UserDeviceInfo& info)
{
    const uint32_t userId = info.userID;
    if (!IsPresent(UserDeviceInfo::kId, userId))
        return;
    Log("received user device info,dwUserID = %d,bHasAudio = %d,bHasVideo = %d\n", userId, info.hasAudio,
        info.hasVideo);
    m_ctx.users.SetHasAudio(userId, info.hasAudio);
    m_ctx.users.SetHasVideo(userId, info.hasVideo);
    m_ctx.users.SetVideoDeviceCount(userId, info.videoDeviceCount);
    m_ctx.users.SetCurVideoDevIndex(userId, info.curVideoDevIndex);
    uint8_t videoState = 0;
    if (info.hasVideo == 0 && m_ctx.users.GetVideoState(userId, videoState) &&
        (videoState == 1 || videoState == 2)) {
        m_ctx.window.RemoveUserVideo(userId);
        m_ctx.users.SetVideoState(userId, 0);
    }
    m_ctx.window.UpdateUser(userId);
}

void CCmdReceiver::On(const UserQuitInfo& info)
{
    const uint32_t userId = info.userID;
    UserEntry user;
    if (!m_ctx.users.GetUser(userId, user))
        return;
    Log("recieved user quit info,dwUserID = %d\n", userId);
    m_ctx.window.LogSysInfo(IDS_LOG_TITLE_USER, IDS_LOG_USER_LEFT, user.name);
    ShowNoticeWithName(IDS_USER_LEFT_NOTICE, 2, user.name);
    if (user.bSpeekStatus == 2) {
        m_ctx.av.DelSource(userId);
        if (g_bRecording.load() != 0)
            m_ctx.recorder.DelAudio(static_cast<int>(userId));
    }
    if (user.videoState == 1 || user.videoState == 2)
        m_ctx.window.RemoveUserVideo(userId);
    m_ctx.window.RemoveUser(userId);
    m_ctx.users.RemoveUser(userId);
    m_ctx.window.SetUserCount(m_ctx.users.GetCountExceptType5());
    m_ctx.window.ChatRemoveUser(userId);
    if (m_ctx.window.IsRemoteSettingsOpenFor(userId)) {
        m_ctx.window.CloseRemoteSettings();
        m_ctx.window.ShowInfoMessage("远程用户已经下线，关闭当前远程调试窗口.", kInfoTimeoutMs);
    }
}

void CCmdReceiver::On(const UserSpeakStatus& speak)
{
    const uint32_t userId = speak.userID;
    // Each source added costs memory and processor time, and a loss report
    // every interval: only participants get one.
    if (!IsPresent(UserSpeakStatus::kId, userId))
        return;
    // The registry keeps the status as a byte.
    const uint8_t status = static_cast<uint8_t>(speak.speakStatus);
    Log("received　user speek status info, nuserID = %d,bSpeekStatus = %d\n", userId, status);
    m_ctx.users.SetSpeakStatus(userId, status);
    m_ctx.window.UpdateUser(userId);
    const bool recording = g_bRecording.load() != 0;
    if (userId != m_ctx.login.userId) {
        std::string name;
        m_ctx.users.GetUserName(userId, name);
        if (status == 2) {
            m_ctx.av.AddSource(userId);
            if (recording)
                m_ctx.recorder.AddAudio(static_cast<int>(userId));
            m_ctx.window.LogSysInfo(IDS_LOG_TITLE_USER, IDS_LOG_USER_SPEAKING, name);
        } else if (status == 0) {
            m_ctx.av.DelSource(userId);
            if (recording)
                m_ctx.recorder.DelAudio(static_cast<int>(userId));
            m_ctx.window.LogSysInfo(IDS_LOG_TITLE_USER, IDS_LOG_USER_STOPPED, name);
        }
        return;
    }
    m_ctx.window.SetSpeakState(status);
    if (status == 2) {
        if (recording)
            m_ctx.recorder.AddAudio(static_cast<int>(userId));
        m_ctx.window.LogSysInfo(IDS_LOG_TITLE_USER, IDS_LOG_SELF_SPEAKING, "");
    } else if (status == 0) {
        if (recording)
            m_ctx.recorder.DelAudio(static_cast<int>(userId));
        m_ctx.window.LogSysInfo(IDS_LOG_TITLE_USER, IDS_LOG_SELF_STOPPED, "");
    }
}

void CCmdReceiver::On(const StartRecvVideo& reply)
{
    if (IsPresent(StartRecvVideo::kId, reply.sourceUserID))
        m_ctx.window.OnStartRecvVideo(reply);
}

void CCmdReceiver::On(const StopVideoInfo& info)
{
    if (!IsPresent(StopVideoInfo::kId, info.userID))
        return;
    Log("Received stop video info,dwUserID = %d,bBroadcast = %d\n", info.userID, info.broadcast);
    m_ctx.window.RemoveUserVideo(info.userID);
    m_ctx.users.SetVideoState(info.userID, 0);
    m_ctx.window.UpdateUser(info.userID);
}

void CCmdReceiver::On(const StartSendVideo& request)
{
    const uint16_t port = request.recvPort;
    if (port == 0)
        return;
    Log("received start send video info,server port = %d\n", port);
    m_ctx.av.StartSend(static_cast<int>(m_ctx.login.confId), static_cast<int>(m_ctx.login.userId),
                       m_ctx.login.serverAddress, port);
}

void CCmdReceiver::On(const StopSendVideo&)
{
    Log("received stop send video info\n");
    m_ctx.av.StopSend();
}

void CCmdReceiver::On(const RecvFileInfo& info)
{
    Log("received recv file info,userID = %d,filesize = %d,filename = %s\n", info.userID, info.fileSize,
        info.fileName.c_str());
}

void CCmdReceiver::On(const BroadcastScreenInfo& info)
{
    Log("received user broadcast screen info, dwUserID = %d,bBroadcast = %d\n", info.userID, info.broadcast);
    m_ctx.window.LogSysInfo(IDS_LOG_TITLE_CONFERENCE, info.broadcast ? IDS_LOG_SCREEN_ON : IDS_LOG_SCREEN_OFF,
                            "");
}

void CCmdReceiver::On(const ChairRemoteControl& request)
{
    Log("received chair request remote control info,nChairID = %d,bControl = %d\n", request.chairID,
        request.control);
    m_ctx.window.LogSysInfo(IDS_LOG_TITLE_USER, IDS_LOG_REMOTE_CONTROL, "");
}

void CCmdReceiver::On(const SpeakerFull&)
{
    Log("received speek user full info\n");
    m_ctx.window.ShowInfoMessage(m_ctx.language.String(IDS_SPEAKERS_FULL), kInfoTimeoutMs);
}

void CCmdReceiver::On(const RemoteControlCamera& command, size_t packetSize)
{
    Log("received remote control camera info,len = %d", static_cast<int>(packetSize));
    m_ctx.window.OnRemoteCameraCommand(command);
}

void CCmdReceiver::On(const ServerMessage& message)
{
    if (message.flag == 0)
        return;
    m_ctx.window.ShowInfoMessage(FormatPackText(m_ctx.language.String(IDS_SERVER_MESSAGE), {message.text}),
                                 kInfoTimeoutMs);
}

void CCmdReceiver::On(const ServerRefusal& refusal)
{
    // 0 carries records this client has no use for; 2 needs nothing.
    if (refusal.flag != 0 && refusal.flag != 2)
        m_ctx.window.ShowInfoMessage(m_ctx.language.String(IDS_SERVER_REFUSED), kInfoTimeoutMs);
}

void CCmdReceiver::On(const SelectVideoDeviceNotify& notice)
{
    m_ctx.window.SwitchVideoDevice(notice.deviceIndex);
}

void CCmdReceiver::On(const ConfEnd& end)
{
    m_ctx.window.ShowInfoMessage(ServerResultText(m_ctx.language, end.reason), kEndTimeoutMs);
    m_ctx.window.PostClose();
}

void CCmdReceiver::On(const BroadcastData& broadcast)
{
    // Data without its sub-type is not acted on.
    if (broadcast.data.size() < 2 || !IsPresent(BroadcastData::kId, broadcast.senderUserID))
        return;
    Log("received broadcast data.\n");
    switch (broadcast.Kind()) {
    case BroadcastData::kDeviceReportRequest:
        m_ctx.window.SendDeviceReport(broadcast.senderUserID);
        break;
    case BroadcastData::kDeviceReport:
        m_ctx.window.OnDeviceReport(broadcast);
        break;
    case BroadcastData::kRemoteConfig:
        m_ctx.window.ApplyRemoteConfig(broadcast);
        break;
    default:
        break;
    }
}

void CCmdReceiver::On(const VideoWidthChange& change)
{
    Log("received video width change info,wOldWidth = %d,nNewWidth = %d\n", change.oldWidth, change.newWidth);
    m_ctx.av.SetVideoWidth(change.oldWidth, change.newWidth);
}

void CCmdReceiver::On(const LockMeetingInfo& info)
{
    const uint8_t locked = info.locked;
    Log("received lock meeting info,bLocked = %d", locked);
    m_ctx.login.meetingLocked = locked;
    m_ctx.window.HideControlButtons();
    m_ctx.window.LogSysInfo(IDS_LOG_TITLE_CONFERENCE,
                            locked ? IDS_LOG_MEETING_LOCKED : IDS_LOG_MEETING_UNLOCKED, "");
}

void CCmdReceiver::On(const AllowSendFile& info)
{
    const uint8_t allow = info.allow;
    Log("received allow to send file freely info, bAllow = %d\n", allow);
    m_ctx.login.fileSendingAllowed = allow;
    m_ctx.window.ShowNotice(
        m_ctx.language.String(allow ? IDS_FILE_SENDING_ALLOWED : IDS_FILE_SENDING_FORBIDDEN), 1);
}

void CCmdReceiver::On(const UserKicked&)
{
    // Closed first, so nothing more arrives while the message is up.
    m_ctx.commands.Close();
    Log("received user kicked info\n");
    m_ctx.window.ShowInfoMessage(m_ctx.language.String(IDS_USER_KICKED), kEndTimeoutMs);
    m_ctx.window.PostClose();
}

void CCmdReceiver::On(const ChatMsg& message, uint32_t addresseeId)
{
    // The client takes all 32 bits of the length word as the length, so a word
    // with high bits set matches no packet.
    if (message.lengthWord != message.text.size())
        return;
    Log("received chat info,len = %d\n", static_cast<int>(message.text.size()));
    m_ctx.window.OnChatReceived(addresseeId, message);
}

void CCmdReceiver::On(const DataControlStatus& control)
{
    const uint32_t userId = control.userID;
    if (!m_ctx.users.IsUserExist(userId))
        return;
    Log("received user datacontrol status info, dwUserID = %d,nStatus = %d\n", userId, control.status);
    if (userId == m_ctx.login.userId) {
        m_ctx.window.UpdateControlMenu(control.status);
        m_ctx.window.HideControlButtons();
    }
    m_ctx.window.UpdateUser(userId);
}

void CCmdReceiver::On(const StopAllSpeakNotify&)
{
    m_ctx.window.StopAllSpeakers();
    m_ctx.window.LogSysInfo(IDS_LOG_TITLE_CONFERENCE, IDS_LOG_ALL_SPEAKERS_STOPPED, "");
}

void CCmdReceiver::On(const Banner& banner)
{
    // At most 511 bytes of the text are shown.
    m_ctx.window.ShowBannerText(std::string(CutUtf8(banner.text, kMaxBannerText)), banner.rollTime, banner.fontColor);
}
