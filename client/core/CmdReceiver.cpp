#include "CmdReceiver.h"

#include <algorithm>
#include <cstdarg>
#include <span>

#include "IAvManager.h"
#include "ByteIo.h"
#include "ClientUtils.h"
#include "CmdManager.h"
#include "CommandHeader.h"
#include "IConferenceWindow.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "LoginParams.h"
#include "PackText.h"
#include "IRecorder.h"
#include "RecordingSwitch.h"
#include "StringIds.h"
#include "UserManager.h"

namespace {
// Ids the server may send that need nothing from the client (the keep-alive
// echo among them).
constexpr uint16_t kIgnoredIds[] = {2085, 2092, 2097, 2103, 4352, 6224, 6241, 6242, 6243};

// Codes with which the server ends this client's connection.
constexpr uint16_t kServerClosed = 287;
constexpr uint16_t kServerEnded = 293;
// Commands that carry no name in the protocol's table.
constexpr uint16_t kServerMessage = 2095;
constexpr uint16_t kServerNote = 2099;
constexpr uint16_t kServerRefusal = 2101;

constexpr int kInfoTimeoutMs = 5000;
constexpr int kEndTimeoutMs = 15000;
constexpr int kNoTimeout = -1;
constexpr size_t kMaxBannerText = 511;
constexpr size_t kMaxServerMessage = 1023;
constexpr size_t kNameField = 65;

ByteReader Reader(const uint8_t* data, int size)
{
    return ByteReader(std::span<const uint8_t>(data, static_cast<size_t>(size)));
}

// The text of a field of at most `count` bytes that starts at `at`, cut at
// its first NUL and at the end of the packet.
std::string FieldText(const ByteReader& r, size_t at, size_t count)
{
    return r.Text(at, count);
}
} // namespace

CCmdReceiver::CCmdReceiver(const ReceiverContext& context) : m_ctx(context)
{
    // The creator's reference is taken by whoever holds the receiver.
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
    const uint16_t id = static_cast<uint16_t>(data[0] | (data[1] << 8));
    switch (id) {
    case kServerClosed:
    case kServerEnded:
        OnServerClosed(id);
        return 1;
    case CMD_USER_LOGIN_INFO:
        OnUserLoginInfo(data, size);
        return 1;
    case CMD_USER_DEVICE_INFO:
        OnUserDeviceInfo(data, size);
        return 1;
    case CMD_USER_QUIT_INFO:
        OnUserQuitInfo(data, size);
        return 1;
    case CMD_USER_SPEAK_STATUS:
        OnUserSpeakStatus(data, size);
        return 1;
    case CMD_START_RECV_VIDEO:
        // The window checks this one's length itself.
        m_ctx.window.OnStartRecvVideo(data, size);
        return 1;
    case CMD_STOP_VIDEO_INFO:
        OnStopVideoInfo(data, size);
        return 1;
    case CMD_START_SEND_VIDEO:
        OnStartSendVideo(data, size);
        return 1;
    case CMD_RECV_FILE_INFO:
        OnRecvFileInfo(data, size);
        return 1;
    case CMD_BROADCAST_SCREEN_INFO:
        OnBroadcastScreenInfo(data, size);
        return 1;
    case CMD_CHAIR_REMOTE_CONTROL:
        OnChairRemoteControl(data, size);
        return 1;
    case CMD_SPEAKER_FULL:
        Log("received speek user full info\n");
        m_ctx.window.ShowInfoMessage(m_ctx.language.String(IDS_SPEAKERS_FULL), kInfoTimeoutMs);
        return 1;
    case CMD_STOP_SEND_VIDEO:
        Log("received stop send video info\n");
        m_ctx.av.StopSend();
        return 1;
    case CMD_REMOTE_CONTROL_CAMERA:
        OnRemoteControlCamera(data, size);
        return 1;
    case kServerMessage:
        OnServerMessage(data, size);
        return 1;
    case kServerNote:
        // Checked and not shown.
        return 1;
    case kServerRefusal:
        OnServerRefusal(data, size);
        return 1;
    case CMD_SELECT_VIDEO_DEVICE_NOTIFY:
        if (size == 20)
            m_ctx.window.SwitchVideoDevice(data[16]);
        return 1;
    case CMD_CONF_END:
        OnConfEnd(data, size);
        return 1;
    case CMD_BROADCAST_DATA:
        OnBroadcastData(data, size);
        return 1;
    case CMD_VIDEO_WIDTH_CHANGE:
        OnVideoWidthChange(data, size);
        return 1;
    case CMD_LOCK_MEETING_INFO:
        OnLockMeetingInfo(data, size);
        return 1;
    case CMD_ALLOW_SEND_FILE:
        OnAllowSendFile(data, size);
        return 1;
    case CMD_USER_KICKED:
        OnUserKicked(data, size);
        return 1;
    case CMD_CHAT_MSG:
        OnChatMsg(data, size);
        return 1;
    case CMD_DATA_CONTROL_STATUS:
        OnDataControlStatus(data, size);
        return 1;
    case CMD_STOP_ALL_SPEAK_NOTIFY:
        if (size >= static_cast<int>(CommandHeader::kSize)) {
            m_ctx.window.StopAllSpeakers();
            m_ctx.window.LogSysInfo(IDS_LOG_TITLE_CONFERENCE, IDS_LOG_ALL_SPEAKERS_STOPPED, "");
        }
        return 1;
    case CMD_BANNER:
        OnBanner(data, size);
        return 1;
    default:
        for (uint16_t ignored : kIgnoredIds)
            if (id == ignored)
                return 1;
        return 0;
    }
}

void CCmdReceiver::OnError(int, int)
{
    m_ctx.window.OnConnectionLost();
}

void CCmdReceiver::OnClose()
{
    m_ctx.window.OnConnectionLost();
}

void CCmdReceiver::OnServerClosed(uint16_t code)
{
    m_ctx.commands.Close();
    m_ctx.window.ShowInfoMessage(ServerResultText(m_ctx.language, code), kNoTimeout);
    m_ctx.window.PostClose();
}

void CCmdReceiver::OnUserLoginInfo(const uint8_t* data, int size)
{
    if (size != 92)
        return;
    const ByteReader r = Reader(data, size);
    const uint32_t userId = r.U32(16);
    const std::string name = FieldText(r, 20, kNameField);
    const uint8_t userType = r.U8(85);
    Log("received user login info, userName = %s,dwUserID = %d,userType = %d\n", name.c_str(), userId,
        userType);
    ShowNoticeWithName(IDS_USER_JOINED_NOTICE, 2, name);
    m_ctx.users.AddUser(userId, name, userType);
    m_ctx.window.AddUser(userId);
    m_ctx.window.SetUserCount(m_ctx.users.GetCountExceptType5());
    if (userId != m_ctx.login.userId)
        m_ctx.window.ChatAddUser(userId);
    m_ctx.window.LogSysInfo(IDS_LOG_TITLE_USER, IDS_LOG_USER_JOINED, name);
}

void CCmdReceiver::OnUserDeviceInfo(const uint8_t* data, int size)
{
    if (size != 24)
        return;
    const ByteReader r = Reader(data, size);
    const uint32_t userId = r.U32(16);
    const uint8_t hasAudio = r.U8(20), hasVideo = r.U8(21);
    Log("received user device info,dwUserID = %d,bHasAudio = %d,bHasVideo = %d\n", userId, hasAudio,
        hasVideo);
    m_ctx.users.SetHasAudio(userId, hasAudio);
    m_ctx.users.SetHasVideo(userId, hasVideo);
    m_ctx.users.SetVideoDeviceCount(userId, r.U8(22));
    m_ctx.users.SetCurVideoDevIndex(userId, r.U8(23));
    uint8_t videoState = 0;
    if (hasVideo == 0 && m_ctx.users.GetVideoState(userId, videoState) &&
        (videoState == 1 || videoState == 2)) {
        m_ctx.window.RemoveUserVideo(userId);
        m_ctx.users.SetVideoState(userId, 0);
    }
    m_ctx.window.UpdateUser(userId);
}

void CCmdReceiver::OnUserQuitInfo(const uint8_t* data, int size)
{
    if (size != 24)
        return;
    const uint32_t userId = Reader(data, size).U32(16);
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

void CCmdReceiver::OnUserSpeakStatus(const uint8_t* data, int size)
{
    if (size != 24)
        return;
    const ByteReader r = Reader(data, size);
    const uint32_t userId = r.U32(16);
    const uint8_t status = r.U8(20);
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

void CCmdReceiver::OnStopVideoInfo(const uint8_t* data, int size)
{
    if (size != 24)
        return;
    const ByteReader r = Reader(data, size);
    const uint32_t userId = r.U32(16);
    Log("Received stop video info,dwUserID = %d,bBroadcast = %d\n", userId, r.U8(20));
    m_ctx.window.RemoveUserVideo(userId);
    m_ctx.users.SetVideoState(userId, 0);
    m_ctx.window.UpdateUser(userId);
}

void CCmdReceiver::OnStartSendVideo(const uint8_t* data, int size)
{
    if (size != 20)
        return;
    const uint16_t port = Reader(data, size).U16(16);
    if (port == 0)
        return;
    Log("received start send video info,server port = %d\n", port);
    m_ctx.av.StartSend(static_cast<int>(m_ctx.login.confId), static_cast<int>(m_ctx.login.userId),
                       m_ctx.login.serverAddress, port);
}

void CCmdReceiver::OnRecvFileInfo(const uint8_t* data, int size)
{
    const ByteReader r = Reader(data, size);
    if (size < 32 || 32ull + r.U32(28) != static_cast<uint64_t>(size))
        return;
    const std::string name = FieldText(r, 32, r.U32(28));
    Log("received recv file info,userID = %d,filesize = %d,filename = %s\n", r.U32(16), r.U32(20),
        name.c_str());
}

void CCmdReceiver::OnBroadcastScreenInfo(const uint8_t* data, int size)
{
    if (size != 24)
        return;
    const ByteReader r = Reader(data, size);
    const uint8_t on = r.U8(20);
    Log("received user broadcast screen info, dwUserID = %d,bBroadcast = %d\n", r.U32(16), on);
    m_ctx.window.LogSysInfo(IDS_LOG_TITLE_CONFERENCE, on ? IDS_LOG_SCREEN_ON : IDS_LOG_SCREEN_OFF, "");
}

void CCmdReceiver::OnChairRemoteControl(const uint8_t* data, int size)
{
    if (size != 24)
        return;
    const ByteReader r = Reader(data, size);
    Log("received chair request remote control info,nChairID = %d,bControl = %d\n", r.U32(16), r.U8(20));
    m_ctx.window.LogSysInfo(IDS_LOG_TITLE_USER, IDS_LOG_REMOTE_CONTROL, "");
}

void CCmdReceiver::OnRemoteControlCamera(const uint8_t* data, int size)
{
    if (size < 20 || size < 20 + data[16])
        return;
    Log("received remote control camera info,len = %d", size);
    m_ctx.window.OnRemoteCameraCommand(data + 20, data[16]);
}

void CCmdReceiver::OnServerMessage(const uint8_t* data, int size)
{
    const ByteReader r = Reader(data, size);
    if (size < 44 || 44 + r.U8(40) + r.U8(41) + r.U16(42) != size)
        return;
    if (r.U16(16) == 0)
        return;
    const std::string text(CutUtf8(FieldText(r, 44, r.U8(40)), kMaxServerMessage));
    m_ctx.window.ShowInfoMessage(FormatPackText(m_ctx.language.String(IDS_SERVER_MESSAGE), {text}),
                                 kInfoTimeoutMs);
}

void CCmdReceiver::OnServerRefusal(const uint8_t* data, int size)
{
    if (size < 18)
        return;
    const uint16_t kind = Reader(data, size).U16(16);
    // 0 carries records this client has no use for; 2 needs nothing.
    if (kind != 0 && kind != 2)
        m_ctx.window.ShowInfoMessage(m_ctx.language.String(IDS_SERVER_REFUSED), kInfoTimeoutMs);
}

void CCmdReceiver::OnConfEnd(const uint8_t* data, int size)
{
    // The server's 24-byte notice: conference id at 16, reason at 20.
    if (size != 24)
        return;
    const uint16_t reason = Reader(data, size).U16(20);
    m_ctx.window.ShowInfoMessage(ServerResultText(m_ctx.language, reason), kEndTimeoutMs);
    m_ctx.window.PostClose();
}

void CCmdReceiver::OnBroadcastData(const uint8_t* data, int size)
{
    const ByteReader r = Reader(data, size);
    const uint16_t n = r.U16(20);
    if (size < 24 || n < 2 || 24 + n != size)
        return;
    Log("received broadcast data.\n");
    const uint32_t sender = r.U32(16);
    switch (r.U16(24)) {
    case 1:
        m_ctx.window.SendDeviceReport(sender);
        break;
    case 2:
        m_ctx.window.OnDeviceReport(sender, data + 24, n);
        break;
    case 3:
        m_ctx.window.ApplyRemoteConfig(data + 24, n);
        break;
    default:
        break;
    }
}

void CCmdReceiver::OnVideoWidthChange(const uint8_t* data, int size)
{
    if (size != 20)
        return;
    const ByteReader r = Reader(data, size);
    const uint16_t oldWidth = r.U16(16), newWidth = r.U16(18);
    Log("received video width change info,wOldWidth = %d,nNewWidth = %d\n", oldWidth, newWidth);
    m_ctx.av.SetVideoWidth(oldWidth, newWidth);
}

void CCmdReceiver::OnLockMeetingInfo(const uint8_t* data, int size)
{
    if (size < 17)
        return;
    const uint8_t locked = data[16];
    Log("received lock meeting info,bLocked = %d", locked);
    m_ctx.login.meetingLocked = locked;
    m_ctx.window.HideControlButtons();
    m_ctx.window.LogSysInfo(IDS_LOG_TITLE_CONFERENCE,
                            locked ? IDS_LOG_MEETING_LOCKED : IDS_LOG_MEETING_UNLOCKED, "");
}

void CCmdReceiver::OnAllowSendFile(const uint8_t* data, int size)
{
    if (size != 20)
        return;
    const uint8_t allow = data[16];
    Log("received allow to send file freely info, bAllow = %d\n", allow);
    m_ctx.login.fileSendingAllowed = allow;
    m_ctx.window.ShowNotice(
        m_ctx.language.String(allow ? IDS_FILE_SENDING_ALLOWED : IDS_FILE_SENDING_FORBIDDEN), 1);
}

void CCmdReceiver::OnUserKicked(const uint8_t* data, int size)
{
    if (size != 24)
        return;
    // Closed first, so nothing more arrives while the message is up.
    m_ctx.commands.Close();
    Log("received user kicked info\n");
    m_ctx.window.ShowInfoMessage(m_ctx.language.String(IDS_USER_KICKED), kEndTimeoutMs);
    m_ctx.window.PostClose();
}

void CCmdReceiver::OnChatMsg(const uint8_t* data, int size)
{
    const ByteReader r = Reader(data, size);
    if (size < 32 || 32ull + r.U32(28) != static_cast<uint64_t>(size))
        return;
    const int n = size - 32;
    Log("received chat info,len = %d\n", n);
    m_ctx.window.OnChatReceived(r.U32(8), r.U32(16), r.U32(24), data + 32, n);
}

void CCmdReceiver::OnDataControlStatus(const uint8_t* data, int size)
{
    if (size != 24)
        return;
    const ByteReader r = Reader(data, size);
    const uint32_t userId = r.U32(16);
    if (!m_ctx.users.IsUserExist(userId))
        return;
    const uint8_t status = r.U8(20);
    Log("received user datacontrol status info, dwUserID = %d,nStatus = %d\n", userId, status);
    if (userId == m_ctx.login.userId) {
        m_ctx.window.UpdateControlMenu(status);
        m_ctx.window.HideControlButtons();
    }
    m_ctx.window.UpdateUser(userId);
}

void CCmdReceiver::OnBanner(const uint8_t* data, int size)
{
    const ByteReader r = Reader(data, size);
    const uint32_t m = r.U32(16);
    if (size < 20 || m < 1 || 20ull + m > static_cast<uint64_t>(size))
        return;
    // The text lies inside the record [20, 20 + m) and is cut at its stated length.
    const uint64_t recordEnd = 20ull + m;
    const uint64_t room = recordEnd > 32 ? recordEnd - 32 : 0;
    const uint64_t length = std::min<uint64_t>({r.U32(28), room, kMaxBannerText});
    const std::string text(CutUtf8(FieldText(r, 32, static_cast<size_t>(length)), kMaxBannerText));
    // Fields the record does not reach read as 0.
    const ByteReader record = Reader(data, static_cast<int>(recordEnd));
    m_ctx.window.ShowBannerText(text, record.U32(20), record.U32(24));
}
