#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ByteIo.h"
#include "CommandHeader.h"
#include "CommandTable.h"

// The commands behind the 16-byte header. Each record knows its id, its wire
// size, and how to write and read its payload at the offsets of the command
// (counted from the start of the packet, header included).
//
// Build a packet with EncodeCommand(header, record); the header's id is set
// from the record. Read one with ParseCommand<Record>(packet), which checks the
// id and the length rule first and returns nothing for a packet that fails.

template <class T> std::vector<uint8_t> EncodeCommand(CommandHeader header, const T& command)
{
    ByteWriter w(command.WireSize());
    header.id = T::kId;
    header.Write(w);
    command.Write(w);
    return w.Take();
}

// The command table's length rule, or the record's own where its receivers
// take a form the table does not list (a longer packet, a shorter record, the
// banner's clear).
template <class T> bool RecordLengthOk(std::span<const uint8_t> packet)
{
    if constexpr (requires { T::LengthOk(packet); })
        return T::LengthOk(packet);
    else
        return CommandLengthOk(packet);
}

template <class T> std::optional<T> ParseCommand(std::span<const uint8_t> packet)
{
    if (PacketCommandId(packet) != T::kId || !RecordLengthOk<T>(packet))
        return std::nullopt;
    T command;
    if (!command.Read(ByteReader(packet)))
        return std::nullopt;
    return command;
}

// Writes `header` over the first 16 bytes of a packet that is kept or passed on
// as bytes (its addressee or its sequence set on the way out). False, with
// nothing written, when the packet is shorter than the header.
bool WriteHeader(std::span<uint8_t> packet, const CommandHeader& header);

// A command of fixed length.
template <uint16_t Id, size_t Size> struct FixedCommand
{
    static constexpr uint16_t kId = Id;
    static constexpr size_t kSize = Size;
    size_t WireSize() const { return kSize; }
};

// The header alone.
template <uint16_t Id> struct EmptyCommand : FixedCommand<Id, CommandHeader::kSize>
{
    void Write(ByteWriter&) const {}
    bool Read(const ByteReader&) { return true; }
};

// The header and bytes that are passed on unread.
template <uint16_t Id> struct PassThroughCommand
{
    static constexpr uint16_t kId = Id;
    std::vector<uint8_t> extra;

    size_t WireSize() const { return CommandHeader::kSize + extra.size(); }
    void Write(ByteWriter& w) const { w.Bytes(CommandHeader::kSize, extra); }
    bool Read(const ByteReader& r);
};

// Texts and data blocks are cut to what their length field can carry.
inline constexpr size_t kMaxChatText = 0xFFFF;
inline constexpr size_t kMaxCameraData = 255;
inline constexpr size_t kMaxBroadcastData = 0xFFFF;

// ---- Client to server ----

struct UserAvInfo : FixedCommand<CMD_USER_AV_INFO, 20>
{
    uint8_t hasAudio = 0, hasVideo = 0, videoDeviceCount = 0, curVideoDevIndex = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct KickUser : FixedCommand<CMD_KICK_USER, 24>
{
    uint32_t targetUserID = 0;
    uint16_t banMinutes = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct SetUserSpeak : FixedCommand<CMD_SET_USER_SPEAK, 24>
{
    uint32_t targetUserID = 0;
    uint8_t give = 0; // 0 takes the floor away, any other value gives it
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

using RequestSpeak = EmptyCommand<CMD_REQUEST_SPEAK>;
using StopSpeak = EmptyCommand<CMD_STOP_SPEAK>;

// Senders write 20 bytes; the server reads the source id at 16 and takes any
// longer packet, as it always has.
struct RequestVideo : FixedCommand<CMD_REQUEST_VIDEO, 20>
{
    uint32_t sourceUserID = 0;
    static bool LengthOk(std::span<const uint8_t> packet) { return packet.size() >= kSize; }
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct StopVideo : FixedCommand<CMD_STOP_VIDEO, 24>
{
    uint32_t sourceUserID = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct Chat
{
    static constexpr uint16_t kId = CMD_CHAT;
    uint32_t addresseeUserID = 0; // 0: everybody
    uint32_t textColor = 0;       // 0x00BBGGRR
    std::string text;             // raw bytes, no NUL required
    uint32_t lengthWord = 0;      // the u32 at 28 as received; its low 16 bits are the length

    size_t WireSize() const;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct CameraControl
{
    static constexpr uint16_t kId = CMD_CAMERA_CONTROL;
    uint32_t targetUserID = 0;
    std::vector<uint8_t> data; // 1 to 255 bytes

    size_t WireSize() const;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct SelectVideoDevice : FixedCommand<CMD_SELECT_VIDEO_DEVICE, 24>
{
    uint32_t targetUserID = 0;
    uint8_t deviceIndex = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct SendBroadcastData
{
    static constexpr uint16_t kId = CMD_SEND_BROADCAST_DATA;
    std::vector<uint32_t> addressees; // at most 65535
    std::vector<uint8_t> data;        // at most 65535 bytes

    size_t WireSize() const;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct UserLogout : FixedCommand<CMD_USER_LOGOUT, 20>
{
    uint32_t userID = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

using StopAllSpeak = PassThroughCommand<CMD_STOP_ALL_SPEAK>;

// The banner record: 20 u32 RollTime, 24 u32 FontColor, 28 u32 count (text
// bytes with the NUL), 32 text and NUL; m at 16 is 12 + count. A
// CMD_SET_BANNER of 20 bytes with m = 0 clears the conference's banner: the
// command table does not list that form, so the record states its own rule.
//
// The server takes a banner only when it describes its own text. The clients
// take any record [20, 20 + m) with m of 1 or more inside the packet: the
// text is cut at its count and at the record's end, and the bytes of a field
// past the record's end read as 0.
template <uint16_t Id> struct BannerCommand
{
    static constexpr uint16_t kId = Id;
    uint32_t rollTime = 0;
    uint32_t fontColor = 0; // 0x00BBGGRR
    std::string text;
    bool clears = false; // m = 0: no record follows
    // The m written when it is not 12 + count: a copy cut to fit a block keeps
    // the m of the relay it was cut from, and zeros fill the record to 20 + m.
    uint32_t recordLength = 0;

    size_t WireSize() const;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
    static bool LengthOk(std::span<const uint8_t> packet);
};
using SetBanner = BannerCommand<CMD_SET_BANNER>;

struct GetMcuInfo : FixedCommand<CMD_GET_MCU_INFO, 20>
{
    uint32_t value = 0; // echoed in the answer
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct SetVideoWidth : FixedCommand<CMD_SET_VIDEO_WIDTH, 24>
{
    uint32_t targetUserID = 0;
    uint16_t oldWidth = 0, newWidth = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

// ---- Server to client ----

struct UserLoginInfo : FixedCommand<CMD_USER_LOGIN_INFO, 92>
{
    uint32_t userID = 0;
    std::string userName;
    uint8_t userType = 1;
    uint32_t mcuNo = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct UserDeviceInfo : FixedCommand<CMD_USER_DEVICE_INFO, 24>
{
    uint32_t userID = 0;
    uint8_t hasAudio = 0, hasVideo = 0, videoDeviceCount = 0, curVideoDevIndex = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct UserQuitInfo : FixedCommand<CMD_USER_QUIT_INFO, 24>
{
    uint32_t userID = 0;
    uint32_t mcuNo = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct UserSpeakStatus : FixedCommand<CMD_USER_SPEAK_STATUS, 24>
{
    uint32_t userID = 0;
    uint32_t speakStatus = 0; // 0 none, 1 waiting, 2 speaking
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct StartRecvVideo : FixedCommand<CMD_START_RECV_VIDEO, 28>
{
    // 0 open, 1 no such source or no video, 2 opening failed, 4 source on another server
    uint8_t result = 0;
    uint32_t sourceUserID = 0;
    uint16_t sendPort = 0;
    uint8_t broadcast = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct StartSendVideo : FixedCommand<CMD_START_SEND_VIDEO, 20>
{
    uint16_t recvPort = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

using StopSendVideo = EmptyCommand<CMD_STOP_SEND_VIDEO>;

// The clients take a packet of at least 20 + n bytes; the server writes exactly that.
struct RemoteControlCamera
{
    static constexpr uint16_t kId = CMD_REMOTE_CONTROL_CAMERA;
    std::vector<uint8_t> data; // at most 255 bytes

    static bool LengthOk(std::span<const uint8_t> packet);

    size_t WireSize() const;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct SelectVideoDeviceNotify : FixedCommand<CMD_SELECT_VIDEO_DEVICE_NOTIFY, 20>
{
    uint8_t deviceIndex = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

// Sent when the conference closes; the client shows the reason as a result code.
struct ConfEnd : FixedCommand<CMD_CONF_END, 24>
{
    uint32_t confID = 0;
    uint16_t reason = kConfEndClosed;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct BroadcastData
{
    static constexpr uint16_t kId = CMD_BROADCAST_DATA;
    uint32_t senderUserID = 0;
    std::vector<uint8_t> data; // at most 65535 bytes

    // The sub-type the clients act on: the data's first u16, 0 when the data is shorter.
    enum DataKind : uint16_t
    {
        kDeviceReportRequest = 1,
        kDeviceReport = 2,
        kRemoteConfig = 3,
    };
    uint16_t Kind() const;

    size_t WireSize() const;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct McuInfo : FixedCommand<CMD_MCU_INFO, 24>
{
    uint32_t value = 0;
    uint32_t otherServers = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct VideoWidthChange : FixedCommand<CMD_VIDEO_WIDTH_CHANGE, 20>
{
    uint16_t oldWidth = 0, newWidth = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct UserKicked : FixedCommand<CMD_USER_KICKED, 24>
{
    uint32_t userID = 0;
    uint16_t banMinutes = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct ChatMsg
{
    static constexpr uint16_t kId = CMD_CHAT_MSG;
    uint32_t senderUserID = 0;
    uint32_t textColor = 0;
    std::string text;
    uint32_t lengthWord = 0; // the sender's u32 length word; its high bits are passed on

    size_t WireSize() const;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

using StopAllSpeakNotify = PassThroughCommand<CMD_STOP_ALL_SPEAK_NOTIFY>;
using Banner = BannerCommand<CMD_BANNER>;

// The CMD_BANNER that passes a received CMD_SET_BANNER on: its bytes behind a
// fresh header, with m lowered to `maxRecordLength` when it is larger.
std::vector<uint8_t> RelaySetBanner(std::span<const uint8_t> setBanner, uint32_t maxRecordLength);

// ---- Handled by the clients; this server never sends them ----

// Ids that carry no name in the protocol.
inline constexpr uint16_t kServerClosedId = 287;
inline constexpr uint16_t kServerEndedId = 293;
inline constexpr uint16_t kServerMessageId = 2095;
inline constexpr uint16_t kServerNoteId = 2099;
inline constexpr uint16_t kServerRefusalId = 2101;

// The server ends this client's connection; the id is the result code the
// client shows. Any length that carries the id.
template <uint16_t Id> struct ConnectionEnded : EmptyCommand<Id>
{
};
using ServerClosed = ConnectionEnded<kServerClosedId>;
using ServerEnded = ConnectionEnded<kServerEndedId>;

// No more speakers can be added. Any length that carries the id.
using SpeakerFull = EmptyCommand<CMD_SPEAKER_FULL>;

// Ids the clients accept and do nothing with.
template <uint16_t Id> struct IgnoredCommand : EmptyCommand<Id>
{
};

// A message from the server: 16 u16 flag (not 0: the clients show the first
// text); 40 u8 a, 41 u8 b, 42 u16 c; from 44 three texts of a, b and c bytes.
// Each text is read up to its first NUL.
struct ServerMessage
{
    static constexpr uint16_t kId = kServerMessageId;
    uint16_t flag = 0;
    std::string text;       // at most 255 bytes
    std::string secondText; // at most 255 bytes
    std::string thirdText;  // at most 65535 bytes

    size_t WireSize() const;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

// 25 u8 n; from 28 a text of n bytes, read up to its first NUL. The clients show nothing.
struct ServerNote
{
    static constexpr uint16_t kId = kServerNoteId;
    std::string text; // at most 255 bytes

    size_t WireSize() const;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

// 16 u16 flag: 2 needs nothing, 0 carries records the clients do not use,
// any other tells the user the server refused. The bytes from 18 on pass unread.
struct ServerRefusal
{
    static constexpr uint16_t kId = kServerRefusalId;
    uint16_t flag = 0;
    std::vector<uint8_t> extra;

    size_t WireSize() const { return 18 + extra.size(); }
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct StopVideoInfo : FixedCommand<CMD_STOP_VIDEO_INFO, 24>
{
    uint32_t userID = 0;
    uint8_t broadcast = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct RecvFileInfo
{
    static constexpr uint16_t kId = CMD_RECV_FILE_INFO;
    uint32_t userID = 0;
    uint32_t fileSize = 0;
    std::string fileName;

    size_t WireSize() const { return 32 + fileName.size(); }
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct BroadcastScreenInfo : FixedCommand<CMD_BROADCAST_SCREEN_INFO, 24>
{
    uint32_t userID = 0;
    uint8_t broadcast = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct ChairRemoteControl : FixedCommand<CMD_CHAIR_REMOTE_CONTROL, 24>
{
    uint32_t chairID = 0;
    uint8_t control = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct LockMeetingInfo : FixedCommand<CMD_LOCK_MEETING_INFO, 17>
{
    uint8_t locked = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct AllowSendFile : FixedCommand<CMD_ALLOW_SEND_FILE, 20>
{
    uint8_t allow = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

struct DataControlStatus : FixedCommand<CMD_DATA_CONTROL_STATUS, 24>
{
    uint32_t userID = 0;
    uint8_t status = 0;
    void Write(ByteWriter& w) const;
    bool Read(const ByteReader& r);
};

// ---- Between servers (the header carries this server's McuNo at 8 and the
// source's at 12) ----

template <uint16_t Id> struct McuVideoCommand : FixedCommand<Id, 20>
{
    uint32_t sourceUserID = 0;
    void Write(ByteWriter& w) const { w.U32(16, sourceUserID); }
    bool Read(const ByteReader& r)
    {
        sourceUserID = r.U32(16);
        return true;
    }
};
using McuOpenVideo = McuVideoCommand<CMD_MCU_OPEN_VIDEO>;
using McuStopVideo = McuVideoCommand<CMD_MCU_STOP_VIDEO>;
