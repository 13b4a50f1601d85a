#include "CommandTable.h"

#include <algorithm>

#include "ByteIo.h"
#include "CommandHeader.h"

namespace {
constexpr uint8_t C2S = kClientToServer;
constexpr uint8_t S2C = kServerToClient;
constexpr uint8_t S2S = kServerToServer;

constexpr CommandRule Exact(uint16_t id, const char* name, uint8_t dirs, uint32_t len)
{
    return {id, name, dirs, len, false, len, {}};
}

// For commands whose receiver reads no payload (or only the fields below
// `len`) and accepts any longer packet.
constexpr CommandRule AtLeast(uint16_t id, const char* name, uint8_t dirs, uint32_t len)
{
    return {id, name, dirs, len, true, len, {}};
}

// The rules, sorted by id for lookup.
constexpr CommandRule kRules[] = {
    // The clients act on 287, 293, 2086 and 2087 at any length that carries the id.
    AtLeast(287, "", S2C, 2),
    AtLeast(293, "", S2C, 2),
    Exact(CMD_USER_AV_INFO, "CMD_USER_AV_INFO", C2S, 20),
    Exact(CMD_USER_LOGIN_INFO, "CMD_USER_LOGIN_INFO", S2C, 92),
    Exact(CMD_USER_DEVICE_INFO, "CMD_USER_DEVICE_INFO", S2C, 24),
    Exact(CMD_USER_QUIT_INFO, "CMD_USER_QUIT_INFO", S2C, 24),
    Exact(CMD_KICK_USER, "CMD_KICK_USER", C2S, 24),
    Exact(CMD_SET_USER_SPEAK, "CMD_SET_USER_SPEAK", C2S, 24),
    Exact(CMD_USER_SPEAK_STATUS, "CMD_USER_SPEAK_STATUS", S2C, 24),
    Exact(CMD_START_RECV_VIDEO, "CMD_START_RECV_VIDEO", S2C, 28),
    Exact(CMD_STOP_VIDEO_INFO, "CMD_STOP_VIDEO_INFO", S2C, 24),
    Exact(CMD_REQUEST_SPEAK, "CMD_REQUEST_SPEAK", C2S, 16),
    Exact(CMD_STOP_SPEAK, "CMD_STOP_SPEAK", C2S, 16),
    Exact(CMD_REQUEST_VIDEO, "CMD_REQUEST_VIDEO", C2S, 20),
    // Any length from the source id on: the server reads the id at 16.
    AtLeast(CMD_STOP_VIDEO, "CMD_STOP_VIDEO", C2S, 20),
    Exact(CMD_START_SEND_VIDEO, "CMD_START_SEND_VIDEO", S2C, 20),
    {CMD_RECV_FILE_INFO, "CMD_RECV_FILE_INFO", S2C, 32, false, 32, {{28, 4}}},
    Exact(CMD_BROADCAST_SCREEN_INFO, "CMD_BROADCAST_SCREEN_INFO", S2C, 24),
    Exact(CMD_CHAIR_REMOTE_CONTROL, "CMD_CHAIR_REMOTE_CONTROL", S2C, 24),
    AtLeast(2085, "", S2C, 16),
    AtLeast(CMD_SPEAKER_FULL, "CMD_SPEAKER_FULL", S2C, 2),
    AtLeast(CMD_STOP_SEND_VIDEO, "CMD_STOP_SEND_VIDEO", S2C, 2),
    // The text length is the low 16 bits of the u32 at 28.
    {CMD_CHAT, "CMD_CHAT", C2S, 32, false, 32, {{28, 4, 0xFFFF}}},
    // The count is the low byte of the u32 at 20; at least one control byte.
    {CMD_CAMERA_CONTROL, "CMD_CAMERA_CONTROL", C2S, 24, false, 25, {{20, 4, 0xFF}}},
    {CMD_REMOTE_CONTROL_CAMERA, "CMD_REMOTE_CONTROL_CAMERA", S2C, 20, false, 20, {{16, 1}}},
    Exact(CMD_KEEPALIVE, "CMD_KEEPALIVE", C2S | S2S, 8),
    {2095, "", S2C, 44, false, 44, {{40, 1}, {41, 1}, {42, 2}}},
    AtLeast(2097, "", S2C, 16),
    {2099, "", S2C, 28, false, 28, {{25, 1}}},
    AtLeast(2101, "", S2C, 18),
    AtLeast(2103, "", S2C, 16),
    Exact(CMD_SELECT_VIDEO_DEVICE, "CMD_SELECT_VIDEO_DEVICE", C2S, 24),
    Exact(CMD_SELECT_VIDEO_DEVICE_NOTIFY, "CMD_SELECT_VIDEO_DEVICE_NOTIFY", S2C, 20),
    Exact(CMD_CONF_END, "CMD_CONF_END", S2C, 24),
    {CMD_SEND_BROADCAST_DATA, "CMD_SEND_BROADCAST_DATA", C2S, 20, false, 20, {{16, 2, 0xFFFF, 4}, {18, 2}}},
    {CMD_BROADCAST_DATA, "CMD_BROADCAST_DATA", S2C, 24, false, 24, {{20, 2}}},
    Exact(CMD_USER_LOGOUT, "CMD_USER_LOGOUT", C2S, 20),
    AtLeast(CMD_STOP_ALL_SPEAK, "CMD_STOP_ALL_SPEAK", C2S, 16),
    // m at 16 covers the 12-byte banner head and the text with its NUL.
    {CMD_SET_BANNER, "CMD_SET_BANNER", C2S, 20, false, 33, {{16, 4}}},
    Exact(CMD_GET_MCU_INFO, "CMD_GET_MCU_INFO", C2S, 20),
    Exact(CMD_MCU_INFO, "CMD_MCU_INFO", S2C, 24),
    Exact(CMD_MCU_OPEN_VIDEO, "CMD_MCU_OPEN_VIDEO", S2S, 20),
    Exact(CMD_MCU_STOP_VIDEO, "CMD_MCU_STOP_VIDEO", S2S, 20),
    AtLeast(4352, "", S2C, 16),
    Exact(CMD_SET_VIDEO_WIDTH, "CMD_SET_VIDEO_WIDTH", C2S, 24),
    Exact(CMD_VIDEO_WIDTH_CHANGE, "CMD_VIDEO_WIDTH_CHANGE", S2C, 20),
    AtLeast(CMD_LOCK_MEETING_INFO, "CMD_LOCK_MEETING_INFO", S2C, 17),
    Exact(CMD_ALLOW_SEND_FILE, "CMD_ALLOW_SEND_FILE", S2C, 20),
    Exact(CMD_USER_KICKED, "CMD_USER_KICKED", S2C, 24),
    AtLeast(6224, "", S2C, 16),
    AtLeast(6241, "", S2C, 16),
    AtLeast(6242, "", S2C, 16),
    AtLeast(6243, "", S2C, 16),
    {CMD_CHAT_MSG, "CMD_CHAT_MSG", S2C, 32, false, 32, {{28, 4, 0xFFFF}}},
    Exact(CMD_DATA_CONTROL_STATUS, "CMD_DATA_CONTROL_STATUS", S2C, 24),
    AtLeast(CMD_STOP_ALL_SPEAK_NOTIFY, "CMD_STOP_ALL_SPEAK_NOTIFY", S2C, 16),
    // The receiver reads the text by the count inside the record, so longer packets pass.
    {CMD_BANNER, "CMD_BANNER", S2C, 20, true, 33, {{16, 4}}},
};

constexpr bool SortedById()
{
    for (size_t i = 1; i < std::size(kRules); ++i)
        if (kRules[i - 1].id >= kRules[i].id)
            return false;
    return true;
}
static_assert(SortedById(), "command rules must stay sorted by id");

uint32_t FieldValue(const ByteReader& r, const LengthField& f)
{
    switch (f.width) {
    case 1:
        return r.U8(f.offset) & f.mask;
    case 2:
        return r.U16(f.offset) & f.mask;
    case 4:
        return r.U32(f.offset) & f.mask;
    default:
        return 0;
    }
}
} // namespace

const CommandRule* FindCommandRule(uint16_t id)
{
    const auto it = std::lower_bound(std::begin(kRules), std::end(kRules), id,
                                     [](const CommandRule& rule, uint16_t v) { return rule.id < v; });
    return it != std::end(kRules) && it->id == id ? it : nullptr;
}

std::span<const CommandRule> CommandRules()
{
    return kRules;
}

bool CommandLengthOk(std::span<const uint8_t> packet)
{
    const CommandRule* rule = FindCommandRule(PacketCommandId(packet));
    if (!rule || packet.size() < rule->minLength)
        return false;
    // minLength covers every length field, so they are all inside the packet.
    const ByteReader r(packet);
    uint64_t need = rule->base;
    for (const LengthField& f : rule->fields)
        if (f.width)
            need += static_cast<uint64_t>(FieldValue(r, f)) * f.factor;
    return rule->atLeast ? packet.size() >= need : packet.size() == need;
}

bool IsClientToServerCommand(uint16_t id)
{
    const CommandRule* rule = FindCommandRule(id);
    return rule && (rule->directions & kClientToServer);
}
