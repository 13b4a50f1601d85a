#pragma once
#include "Commands.h"
#include "INetSocket.h"
#include "TermMainFrame.h"
#include "UnknownUserLog.h"

#include <cstdint>

// The terminal's listener on the command channel: it acts on the commands a
// remote-controlled terminal obeys, each parsed once into its record, and
// restarts the program through the frame when the connection is lost or the
// server ends the conference. Runs on the thread that attached the socket.
class CTermCmdReceiver final : public INetSocketListener
{
public:
    explicit CTermCmdReceiver(const pavistra::TermContext& context);

    // The frame that commands act on; until it is set only the media manager
    // and the channel are driven. Set it back to null before the frame goes.
    void SetFrame(pavistra::CMainFrame* frame) { m_frame = frame; }

    // 1 for every id the terminal knows, whether or not its length passed;
    // 0 for any other id.
    int OnCommand(const uint8_t* data, int size) override;
    void OnError(int error, int reserved) override;
    void OnClose() override;

private:
    ~CTermCmdReceiver() override = default;

    // True for the own user and for anyone in the registry; a command naming
    // anybody else is noted on the debugger stream (the terminal keeps no log).
    bool IsPresent(uint16_t commandId, uint32_t userId);

    void On(const UserLoginInfo& info);
    void On(const UserQuitInfo& info);
    void On(const UserSpeakStatus& status);
    void On(const StartSendVideo& request);
    void On(const StopSendVideo&);
    void On(const RemoteControlCamera& command);
    void On(const SelectVideoDeviceNotify& notice);
    void On(const ConfEnd&);
    void On(const BroadcastData& broadcast);
    void On(const VideoWidthChange& change);
    void On(const UserKicked&);
    void On(const StopAllSpeakNotify&);
    void On(const Banner& banner);

    pavistra::TermContext m_ctx;
    pavistra::CMainFrame* m_frame = nullptr;
    CUnknownUserLog m_unknownUsers{nullptr};
};
