#include "TermCmdReceiver.h"

#include "ByteIo.h"
#include "CmdManager.h"
#include "CommandDispatch.h"
#include "IAvManager.h"
#include "LoginParams.h"
#include "UserManager.h"

#include <span>

namespace {

// What the terminal acts on, each read by its record.
using TermCommands = CommandSet<UserLoginInfo, UserQuitInfo, UserSpeakStatus, StartSendVideo, StopSendVideo,
                                RemoteControlCamera, SelectVideoDeviceNotify, ConfEnd, BroadcastData,
                                VideoWidthChange, UserKicked, StopAllSpeakNotify, Banner>;

// Known to the terminal and left alone at any length.
constexpr uint16_t kIgnoredIds[] = {CMD_USER_DEVICE_INFO, CMD_START_RECV_VIDEO, CMD_STOP_VIDEO_INFO,
                                    CMD_RECV_FILE_INFO,   CMD_KEEPALIVE,        CMD_ALLOW_SEND_FILE};

} // namespace

CTermCmdReceiver::CTermCmdReceiver(const pavistra::TermContext& context) : m_ctx(context)
{
    // The creator's reference is taken by whoever holds the receiver.
}

int CTermCmdReceiver::OnCommand(const uint8_t* data, int size)
{
    if (!data || size < 2)
        return 0;
    const std::span<const uint8_t> packet(data, static_cast<size_t>(size));
    const uint16_t id = PacketCommandId(packet);
    for (uint16_t ignored : kIgnoredIds)
        if (id == ignored)
            return 1;
    const DispatchResult result =
        DispatchCommand(TermCommands{}, packet, [this](const auto& command) { On(command); });
    return result == DispatchResult::UnknownId ? 0 : 1;
}

void CTermCmdReceiver::OnError(int, int)
{
    if (m_frame)
        m_frame->Restart();
}

void CTermCmdReceiver::OnClose()
{
    if (m_frame)
        m_frame->Restart();
}

bool CTermCmdReceiver::IsPresent(uint16_t commandId, uint32_t userId)
{
    if (userId == m_ctx.login.userId || m_ctx.users.IsUserExist(userId))
        return true;
    m_unknownUsers.Note(commandId, userId);
    return false;
}

void CTermCmdReceiver::On(const UserLoginInfo& info)
{
    m_ctx.users.AddUser(info.userID, info.userName, info.userType);
}

void CTermCmdReceiver::On(const UserQuitInfo& info)
{
    if (m_frame)
        m_frame->RemoveAudioSource(info.userID);
    m_ctx.users.RemoveUser(info.userID);
}

void CTermCmdReceiver::On(const UserSpeakStatus& status)
{
    // Each source added costs memory and processor time, and a loss report
    // every interval: only participants get one.
    if (!IsPresent(UserSpeakStatus::kId, status.userID))
        return;
    if (status.userID == m_ctx.login.userId) {
        // 1 (waiting for the floor) changes nothing.
        if (status.speakStatus == 2)
            m_ctx.av.SetSendAudio(1);
        else if (status.speakStatus == 0)
            m_ctx.av.SetSendAudio(0);
        return;
    }
    if (!m_frame)
        return;
    if (status.speakStatus == 2)
        m_frame->AddAudioSource(status.userID);
    else if (status.speakStatus == 0)
        m_frame->RemoveAudioSource(status.userID);
}

void CTermCmdReceiver::On(const StartSendVideo& request)
{
    if (request.recvPort == 0)
        return;
    m_ctx.av.StartSend(int(m_ctx.login.confId), int(m_ctx.login.userId), m_ctx.login.serverAddress,
                       request.recvPort);
}

void CTermCmdReceiver::On(const StopSendVideo&)
{
    m_ctx.av.StopSend();
}

void CTermCmdReceiver::On(const RemoteControlCamera& command)
{
    if (m_frame)
        m_frame->OnRemoteCameraCommand(command.data.data(), command.data.size());
}

void CTermCmdReceiver::On(const SelectVideoDeviceNotify& notice)
{
    if (m_frame)
        m_frame->SwitchVideoDevice(notice.deviceIndex);
}

void CTermCmdReceiver::On(const ConfEnd&)
{
    // The server sends this when it stops (an operator's restart, an update):
    // nobody sits at a terminal to start it again, so it comes back by itself
    // as after a lost connection, however long the server is away.
    if (m_frame)
        m_frame->Restart();
}

void CTermCmdReceiver::On(const BroadcastData& broadcast)
{
    if (!m_frame || !IsPresent(BroadcastData::kId, broadcast.senderUserID))
        return;
    switch (broadcast.Kind()) {
    case BroadcastData::kDeviceReportRequest:
        m_frame->SendDeviceReport(broadcast.senderUserID);
        break;
    case BroadcastData::kRemoteConfig:
        m_frame->ApplyRemoteConfig(broadcast.data.data(), broadcast.data.size());
        break;
    default:
        break;
    }
}

void CTermCmdReceiver::On(const VideoWidthChange& change)
{
    m_ctx.av.SetVideoWidth(change.oldWidth, change.newWidth);
}

void CTermCmdReceiver::On(const UserKicked&)
{
    m_ctx.commands.Close();
    if (m_frame)
        m_frame->PostClose();
}

void CTermCmdReceiver::On(const StopAllSpeakNotify&)
{
    m_ctx.commands.SendStopSpeak();
    if (m_frame)
        m_frame->RemoveAllAudioSources();
}

void CTermCmdReceiver::On(const Banner& banner)
{
    if (m_frame)
        m_frame->ShowBanner(std::string(CutUtf8(banner.text, pavistra::CMainFrame::kMaxBannerText)),
                            banner.rollTime, banner.fontColor);
}
