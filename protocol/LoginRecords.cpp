#include "LoginRecords.h"

#include "ByteIo.h"

namespace {
constexpr size_t kPasswordOffset = 73;
static_assert(kPasswordOffset + kPasswordField + 3 == LoginRequest::kSize);
static_assert(82 + 4 == LoginReply::kHeadSize);
static_assert(83 + 1 == UserRecord::kSize);
static_assert(34 + 2 == McuLogin::kSize);

// Offsets of the three group address fields in the reply head; each port follows its text.
constexpr size_t kGroupOffsets[3] = {26, 44, 62};
constexpr size_t kMcuPasswordBytes = 16;

void WriteUser(ByteWriter& w, size_t at, const UserRecord& u)
{
    w.U32(at, u.userID);
    w.Text(at + 4, kUserNameField, u.userName);
    w.U8(at + 69, u.userType);
    w.U8(at + 76, u.speakStatus);
    w.U8(at + 77, u.dataStatus);
    w.U8(at + 78, u.hasAudio);
    w.U8(at + 79, u.hasVideo);
    w.U8(at + 80, u.videoDeviceCount);
    w.U8(at + 81, u.curVideoDevIndex);
    w.U8(at + 82, u.broadcasting);
}

UserRecord ReadUser(const ByteReader& r, size_t at)
{
    UserRecord u;
    u.userID = r.U32(at);
    u.userName = r.Text(at + 4, kUserNameField);
    u.userType = r.U8(at + 69);
    u.speakStatus = r.U8(at + 76);
    u.dataStatus = r.U8(at + 77);
    u.hasAudio = r.U8(at + 78);
    u.hasVideo = r.U8(at + 79);
    u.videoDeviceCount = r.U8(at + 80);
    u.curVideoDevIndex = r.U8(at + 81);
    u.broadcasting = r.U8(at + 82);
    return u;
}
} // namespace

std::vector<uint8_t> LoginRequest::Encode() const
{
    ByteWriter w(kSize);
    w.U8(0, kType);
    w.U32(4, confID);
    w.Text(8, kUserNameField, userName);
    w.Text(kPasswordOffset, kPasswordField, password, true);
    return w.Take();
}

std::optional<LoginRequest> LoginRequest::Parse(std::span<const uint8_t> packet)
{
    const ByteReader r(packet);
    if (packet.size() != kSize || r.U8(0) != kType)
        return std::nullopt;
    LoginRequest req;
    req.confID = r.U32(4);
    req.userName = r.Text(8, kUserNameField);
    req.password = r.Text(kPasswordOffset, kPasswordField);
    return req;
}

std::vector<uint8_t> LoginRefusal::Encode() const
{
    ByteWriter w(result == LOGIN_KICK_BANNED ? 4 : 2);
    w.U16(0, result);
    if (result == LOGIN_KICK_BANNED)
        w.U16(2, banMinutes);
    return w.Take();
}

std::optional<LoginRefusal> LoginRefusal::Parse(std::span<const uint8_t> packet)
{
    const ByteReader r(packet);
    if (packet.size() < 2 || r.U16(0) == LOGIN_SUCCESS)
        return std::nullopt;
    LoginRefusal refusal;
    refusal.result = r.U16(0);
    if (refusal.result == LOGIN_KICK_BANNED) {
        if (packet.size() < 4)
            return std::nullopt;
        refusal.banMinutes = r.U16(2);
    }
    return refusal;
}

std::optional<uint16_t> LoginResultOf(std::span<const uint8_t> answer)
{
    if (answer.size() < 2)
        return std::nullopt;
    return ByteReader(answer).U16(0);
}

std::vector<uint8_t> LoginReply::Encode() const
{
    ByteWriter w(WireSize());
    w.U16(0, LOGIN_SUCCESS);
    w.U8(2, floorMode);
    w.U32(6, confID);
    w.U32(10, userID);
    w.U8(14, userType);
    w.U16(16, audioPort);
    w.U16(18, audioPort2.value_or(audioPort));
    w.U8(20, fileSendingAllowed);
    w.U32(22, replyValue);
    for (size_t i = 0; i < 3; ++i) {
        w.Text(kGroupOffsets[i], kGroupAddressField, groups[i].address);
        w.U16(kGroupOffsets[i] + kGroupAddressField, groups[i].port);
    }
    w.U32(82, mcuNo);
    for (size_t i = 0; i < users.size(); ++i)
        WriteUser(w, kHeadSize + i * UserRecord::kSize, users[i]);
    return w.Take();
}

std::optional<LoginReply> LoginReply::Parse(std::span<const uint8_t> packet)
{
    const ByteReader r(packet);
    if (packet.size() < kHeadSize || (packet.size() - kHeadSize) % UserRecord::kSize != 0 ||
        r.U16(0) != LOGIN_SUCCESS)
        return std::nullopt;
    LoginReply reply;
    reply.floorMode = r.U8(2);
    reply.confID = r.U32(6);
    reply.userID = r.U32(10);
    reply.userType = r.U8(14);
    reply.audioPort = r.U16(16);
    reply.audioPort2 = r.U16(18);
    reply.fileSendingAllowed = r.U8(20);
    reply.replyValue = r.U32(22);
    for (size_t i = 0; i < 3; ++i) {
        reply.groups[i].address = r.Text(kGroupOffsets[i], kGroupAddressField);
        reply.groups[i].port = r.U16(kGroupOffsets[i] + kGroupAddressField);
    }
    reply.mcuNo = r.U32(82);
    const size_t count = (packet.size() - kHeadSize) / UserRecord::kSize;
    reply.users.reserve(count);
    for (size_t i = 0; i < count; ++i)
        reply.users.push_back(ReadUser(r, kHeadSize + i * UserRecord::kSize));
    return reply;
}

std::vector<uint8_t> McuLogin::Encode() const
{
    ByteWriter w(kSize);
    w.U8(0, type);
    w.U32(4, confID);
    w.U32(8, mcuNo);
    // The re-login moves the password 4 bytes on, behind a zero word.
    const size_t passwordAt = type == kTypeRelogin ? 16 : 12;
    w.Text(passwordAt, kMcuPasswordBytes, password, true);
    if (type != kTypeRelogin)
        w.U16(32, audioPort);
    return w.Take();
}

std::optional<McuLogin> McuLogin::Parse(std::span<const uint8_t> packet)
{
    const ByteReader r(packet);
    if (packet.size() != kSize || (r.U8(0) != kTypeLogin && r.U8(0) != kTypeRelogin))
        return std::nullopt;
    McuLogin login;
    login.type = r.U8(0);
    login.confID = r.U32(4);
    login.mcuNo = r.U32(8);
    const bool relogin = login.type == kTypeRelogin;
    login.password = r.Text(relogin ? 16 : 12, kMcuPasswordBytes);
    login.audioPort = relogin ? 0 : r.U16(32);
    return login;
}
