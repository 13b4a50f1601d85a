#pragma once
#include <cstdint>
#include <span>

#include "Commands.h"

// Where a received command enters: the packet is parsed once, by its id, into
// its record, and the handler gets the typed record. The server's conference
// dispatch and the clients' receivers go through here, so no handler reads a
// field by offset and every reader of the wire is the record's own.

template <class... Records> struct CommandSet
{
};

enum class DispatchResult
{
    Handled,   // the handler was called with the record
    UnknownId, // the id is not one of the set's
    Malformed, // the id is known but the length rule or the record's reader refused the packet
};

namespace detail {
template <class Record, class Handler>
bool DispatchOne(std::span<const uint8_t> packet, Handler& handler, DispatchResult& result)
{
    if (PacketCommandId(packet) != Record::kId)
        return false;
    if (auto record = ParseCommand<Record>(packet)) {
        handler(static_cast<const Record&>(*record));
        result = DispatchResult::Handled;
    } else {
        result = DispatchResult::Malformed;
    }
    return true;
}
} // namespace detail

// Calls handler(const Record&) for the record of the packet's id among the set's.
template <class... Records, class Handler>
DispatchResult DispatchCommand(CommandSet<Records...>, std::span<const uint8_t> packet, Handler&& handler)
{
    DispatchResult result = DispatchResult::UnknownId;
    (detail::DispatchOne<Records>(packet, handler, result) || ...);
    return result;
}

// What a client may send to the server (the keep-alive is answered by the
// connection itself and never reaches a conference).
using ClientCommands =
    CommandSet<UserAvInfo, KickUser, SetUserSpeak, RequestSpeak, StopSpeak, RequestVideo, StopVideo, Chat,
               CameraControl, SelectVideoDevice, SendBroadcastData, UserLogout, StopAllSpeak, SetBanner, GetMcuInfo,
               SetVideoWidth>;

// What a server sends to a client, this server's commands and those the
// clients handle for compatibility.
using ServerCommands =
    CommandSet<UserLoginInfo, UserDeviceInfo, UserQuitInfo, UserSpeakStatus, StartRecvVideo, StartSendVideo,
               StopSendVideo, RemoteControlCamera, SelectVideoDeviceNotify, ConfEnd, BroadcastData, McuInfo,
               VideoWidthChange, UserKicked, ChatMsg, StopAllSpeakNotify, Banner, StopVideoInfo, RecvFileInfo,
               BroadcastScreenInfo, ChairRemoteControl, LockMeetingInfo, AllowSendFile, DataControlStatus,
               ServerClosed, ServerEnded, SpeakerFull, ServerMessage, ServerNote, ServerRefusal,
               IgnoredCommand<2085>, IgnoredCommand<2097>, IgnoredCommand<2103>, IgnoredCommand<4352>,
               IgnoredCommand<6224>, IgnoredCommand<6241>, IgnoredCommand<6242>, IgnoredCommand<6243>>;
