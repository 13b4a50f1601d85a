#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "ByteIo.h"

// Command ids of the command connection between clients and the server, and
// between servers.
enum CommandId : uint16_t
{
    // Client to server.
    CMD_USER_AV_INFO = 2049,
    CMD_KICK_USER = 2055,
    CMD_SET_USER_SPEAK = 2056,
    CMD_REQUEST_SPEAK = 2063,
    CMD_STOP_SPEAK = 2064,
    CMD_REQUEST_VIDEO = 2067,
    CMD_STOP_VIDEO = 2068,
    CMD_CHAT = 2088,
    CMD_CAMERA_CONTROL = 2090,
    CMD_KEEPALIVE = 2092,
    CMD_SELECT_VIDEO_DEVICE = 2105,
    CMD_SEND_BROADCAST_DATA = 2109,
    CMD_USER_LOGOUT = 2116,
    CMD_STOP_ALL_SPEAK = 2193,
    CMD_SET_BANNER = 2194,
    CMD_GET_MCU_INFO = 2211,
    CMD_SET_VIDEO_WIDTH = 4353,
    // Server to client.
    CMD_USER_LOGIN_INFO = 2050,
    CMD_USER_DEVICE_INFO = 2051,
    CMD_USER_QUIT_INFO = 2052,
    CMD_USER_SPEAK_STATUS = 2057,
    CMD_START_RECV_VIDEO = 2059,
    CMD_START_SEND_VIDEO = 2069,
    CMD_STOP_SEND_VIDEO = 2087,
    CMD_REMOTE_CONTROL_CAMERA = 2091,
    CMD_SELECT_VIDEO_DEVICE_NOTIFY = 2106,
    CMD_CONF_END = 2107,
    CMD_BROADCAST_DATA = 2110,
    CMD_MCU_INFO = 2212,
    CMD_VIDEO_WIDTH_CHANGE = 4354,
    CMD_USER_KICKED = 6217,
    CMD_CHAT_MSG = 6245,
    CMD_STOP_ALL_SPEAK_NOTIFY = 6289,
    CMD_BANNER = 6290,
    // Handled by the clients for compatibility; this server never sends them.
    CMD_STOP_VIDEO_INFO = 2060,
    CMD_RECV_FILE_INFO = 2072,
    CMD_BROADCAST_SCREEN_INFO = 2077,
    CMD_CHAIR_REMOTE_CONTROL = 2079,
    CMD_SPEAKER_FULL = 2086,
    CMD_LOCK_MEETING_INFO = 6214,
    CMD_ALLOW_SEND_FILE = 6215,
    CMD_DATA_CONTROL_STATUS = 6273,
    // Between servers.
    CMD_MCU_OPEN_VIDEO = 2305,
    CMD_MCU_STOP_VIDEO = 2306,
};

// The reason a conference-end notice carries when the conference closes
// because it is empty or the server stops.
inline constexpr uint16_t kConfEndClosed = 32773;

// The 16 bytes in front of every command after the login, except the keep-alive.
struct CommandHeader
{
    static constexpr size_t kSize = 16;

    uint16_t id = 0;
    uint32_t sequence = 0; // 0 from clients; the recipient's send counter from the server
    uint32_t userID = 0;   // sender (client to server) or addressee (0: everybody)
    uint32_t mcuNo = 0;

    void Write(ByteWriter& w) const;
    // Reads the header of a packet of at least kSize bytes; false when shorter.
    static bool Read(std::span<const uint8_t> packet, CommandHeader& out);
};
static_assert(12 + 4 == CommandHeader::kSize);

// The 8-byte keep-alive, {u16 2092, u16 0, u32 0}, sent without a header. The
// heartbeat between servers has the same bytes.
inline constexpr size_t kKeepAliveSize = 8;
std::vector<uint8_t> EncodeKeepAlive();
bool IsKeepAlive(std::span<const uint8_t> packet);

// The command id of a packet of at least two bytes, else 0.
uint16_t PacketCommandId(std::span<const uint8_t> packet);
