#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class INetSocket;
class Logger;
struct LoginParams;

// The client's one sender of commands to the server: one function per client
// command, each stamped with the own user id and server number of the login
// data and sent as one frame. Runs on the user-interface thread only.
class CCmdManager
{
public:
    // The largest command a frame carries.
    static constexpr size_t kMaxCommand = 65535;

    CCmdManager(const LoginParams& login, Logger* log = nullptr);
    virtual ~CCmdManager();
    CCmdManager(const CCmdManager&) = delete;
    CCmdManager& operator=(const CCmdManager&) = delete;

    // Releases the socket object held before and keeps a reference on the new one.
    void SetSocket(INetSocket* socket);
    // Disconnects the socket object; the object and the reference stay.
    void Close();
    // 0 when no socket object is held or the send fails.
    int SendPacket(const uint8_t* data, int size);

    int SendUserAVInfo(uint8_t hasVideo, uint8_t hasAudio, uint8_t videoDeviceCount, uint8_t curVideoDevice);
    int SendKickUser(uint32_t userId, uint16_t minutes);
    int SendSetUserSpeak(uint32_t userId, uint8_t on);
    int SendRequestSpeak();
    int SendStopSpeak();
    int SendRequestVideo(uint32_t userId);
    int SendStopVideo(uint32_t userId);
    int SendChat(uint32_t addressee, uint32_t colour, const uint8_t* text, uint32_t length);
    // At most 255 control bytes, what the command's count byte carries.
    int SendCameraControl(uint32_t userId, const uint8_t* bytes, uint32_t count);
    int SendKeepAlive();
    int SendSelectVideoDevice(uint32_t userId, uint8_t index);
    int SendData(std::span<const uint32_t> userIds, const uint8_t* data, uint16_t length);
    int SendSetVideoWidth(uint32_t userId, uint16_t oldWidth, uint16_t newWidth);
    int SendStopAllSpeak();
    // The banner rolls `passes` times in `colour` (0x00BBGGRR); the text goes out with its NUL.
    int SendSetBanner(uint32_t passes, uint32_t colour, std::string_view text);

private:
    // Each command is built as its record behind the client's header.
    template <class T> int SendRecord(const T& command);
    int Send(const std::vector<uint8_t>& packet);

    const LoginParams& m_login;
    Logger* m_log;
    INetSocket* m_socket = nullptr;
};
