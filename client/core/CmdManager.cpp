#include "CmdManager.h"

#include <string>
#include <vector>

#include "Commands.h"
#include "INetSocket.h"
#include "Logger.h"
#include "LoginParams.h"

CCmdManager::CCmdManager(const LoginParams& login, Logger* log) : m_login(login), m_log(log)
{}

CCmdManager::~CCmdManager()
{
    Close();
    SetSocket(nullptr);
}

void CCmdManager::SetSocket(INetSocket* socket)
{
    if (m_socket)
        m_socket->Release();
    m_socket = socket;
    if (m_socket)
        m_socket->AddRef();
}

void CCmdManager::Close()
{
    if (m_log)
        m_log->Print(1, "Closing command manager!\n");
    if (m_socket)
        m_socket->Disconnect();
    if (m_log)
        m_log->Print(1, "Closed command manager!\n");
}

int CCmdManager::SendPacket(const uint8_t* data, int size)
{
    if (!m_socket)
        return 0;
    return m_socket->SendCommand(data, size);
}

int CCmdManager::Send(const std::vector<uint8_t>& packet)
{
    return SendPacket(packet.data(), static_cast<int>(packet.size()));
}

template <class T> int CCmdManager::SendRecord(const T& command)
{
    CommandHeader header;
    header.userID = m_login.userId;
    header.mcuNo = m_login.mcuNo;
    return Send(EncodeCommand(header, command));
}

int CCmdManager::SendUserAVInfo(uint8_t hasVideo, uint8_t hasAudio, uint8_t videoDeviceCount,
                                uint8_t curVideoDevice)
{
    UserAvInfo info;
    info.hasAudio = hasAudio;
    info.hasVideo = hasVideo;
    info.videoDeviceCount = videoDeviceCount;
    info.curVideoDevIndex = curVideoDevice;
    return SendRecord(info);
}

int CCmdManager::SendKickUser(uint32_t userId, uint16_t minutes)
{
    KickUser kick;
    kick.targetUserID = userId;
    kick.banMinutes = minutes;
    return SendRecord(kick);
}

int CCmdManager::SendSetUserSpeak(uint32_t userId, uint8_t on)
{
    SetUserSpeak speak;
    speak.targetUserID = userId;
    speak.give = on;
    return SendRecord(speak);
}

int CCmdManager::SendRequestSpeak()
{
    return SendRecord(RequestSpeak{});
}

int CCmdManager::SendStopSpeak()
{
    return SendRecord(StopSpeak{});
}

int CCmdManager::SendRequestVideo(uint32_t userId)
{
    RequestVideo request;
    request.sourceUserID = userId;
    return SendRecord(request);
}

int CCmdManager::SendStopVideo(uint32_t userId)
{
    StopVideo stop;
    stop.sourceUserID = userId;
    return SendRecord(stop);
}

int CCmdManager::SendChat(uint32_t addressee, uint32_t colour, const uint8_t* text, uint32_t length)
{
    if ((length && !text) || length > kMaxCommand - 32)
        return 0;
    Chat chat;
    chat.addresseeUserID = addressee;
    chat.textColor = colour;
    if (length)
        chat.text.assign(reinterpret_cast<const char*>(text), length);
    return SendRecord(chat);
}

int CCmdManager::SendCameraControl(uint32_t userId, const uint8_t* bytes, uint32_t count)
{
    // The server reads the low byte of the count and drops a longer command,
    // so none is sent.
    if ((count && !bytes) || count > kMaxCameraData)
        return 0;
    CameraControl control;
    control.targetUserID = userId;
    if (count)
        control.data.assign(bytes, bytes + count);
    return SendRecord(control);
}

int CCmdManager::SendKeepAlive()
{
    return Send(EncodeKeepAlive());
}

int CCmdManager::SendSelectVideoDevice(uint32_t userId, uint8_t index)
{
    SelectVideoDevice select;
    select.targetUserID = userId;
    select.deviceIndex = index;
    return SendRecord(select);
}

int CCmdManager::SendData(std::span<const uint32_t> userIds, const uint8_t* data, uint16_t length)
{
    if (userIds.empty() || userIds.size() > 0xFFFF || !data || length == 0)
        return 0;
    if (20 + 4 * userIds.size() + length > kMaxCommand)
        return 0;
    SendBroadcastData broadcast;
    broadcast.addressees.assign(userIds.begin(), userIds.end());
    broadcast.data.assign(data, data + length);
    return SendRecord(broadcast);
}

int CCmdManager::SendSetVideoWidth(uint32_t userId, uint16_t oldWidth, uint16_t newWidth)
{
    SetVideoWidth width;
    width.targetUserID = userId;
    width.oldWidth = oldWidth;
    width.newWidth = newWidth;
    return SendRecord(width);
}

int CCmdManager::SendStopAllSpeak()
{
    return SendRecord(StopAllSpeak{});
}

int CCmdManager::SendSetBanner(uint32_t passes, uint32_t colour, std::string_view text)
{
    if (text.size() > kMaxCommand - 33)
        return 0;
    SetBanner banner;
    banner.rollTime = passes;
    banner.fontColor = colour;
    banner.text = text;
    return SendRecord(banner);
}
