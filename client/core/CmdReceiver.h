#pragma once
#include <cstdint>
#include <string>

#include "Commands.h"
#include "INetSocket.h"
#include "UnknownUserLog.h"

class CCmdManager;
class CLanguageManager;
class CUserManager;
class IAvManager;
class IConferenceWindow;
class IRecorder;
class Logger;
struct LoginParams;

// What the command receiver reads and drives; owned by the application.
struct ReceiverContext
{
    LoginParams& login;
    CUserManager& users;
    CCmdManager& commands;
    const CLanguageManager& language;
    IConferenceWindow& window;
    IAvManager& av;
    IRecorder& recorder;
    Logger* log = nullptr;
};

// The client's listener on the command channel: parses each server command
// once into its record (which checks its length), keeps the registry and the
// login data current and calls the conference window, the media manager and
// the recorder. Runs on the thread that attached the socket.
class CCmdReceiver final : public INetSocketListener
{
public:
    explicit CCmdReceiver(const ReceiverContext& context);

    // 1 for every command id the client knows (whether or not its length
    // passed), 0 for any other id.
    int OnCommand(const uint8_t* data, int size) override;
    void OnError(int error, int reserved) override;
    void OnClose() override;

private:
    ~CCmdReceiver() override = default;

    template <uint16_t Code> void On(const ConnectionEnded<Code>&);
    template <uint16_t Id> void On(const IgnoredCommand<Id>&) {}
    void On(const UserLoginInfo& info);
    void On(const UserDeviceInfo& info);
    void On(const UserQuitInfo& info);
    void On(const UserSpeakStatus& status);
    void On(const StartRecvVideo& reply);
    void On(const StopVideoInfo& info);
    void On(const StartSendVideo& request);
    void On(const StopSendVideo&);
    void On(const RecvFileInfo& info);
    void On(const BroadcastScreenInfo& info);
    void On(const ChairRemoteControl& request);
    void On(const SpeakerFull&);
    void On(const RemoteControlCamera& command, size_t packetSize);
    void On(const ServerMessage& message);
    void On(const ServerNote&) {}
    void On(const ServerRefusal& refusal);
    void On(const SelectVideoDeviceNotify& notice);
    void On(const ConfEnd& end);
    void On(const BroadcastData& broadcast);
    void On(const VideoWidthChange& change);
    void On(const LockMeetingInfo& info);
    void On(const AllowSendFile& info);
    void On(const UserKicked&);
    void On(const ChatMsg& message, uint32_t addresseeId);
    void On(const DataControlStatus& control);
    void On(const StopAllSpeakNotify&);
    void On(const Banner& banner);

    // True for the own user and for anyone in the registry. A command naming
    // anybody else is dropped whole, and noted in the log.
    bool IsPresent(uint16_t commandId, uint32_t userId);
    void OnServerClosed(uint16_t code);
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ShowNoticeWithName(uint32_t stringId, int kind, const std::string& name);

    ReceiverContext m_ctx;
    CUnknownUserLog m_unknownUsers;
};
