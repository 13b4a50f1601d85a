#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Answers of the server to a login, as u16 result codes.
enum LoginResult : uint16_t
{
    LOGIN_SUCCESS = 0,
    LOGIN_ALREADY_IN = 263,
    LOGIN_KICK_BANNED = 272,
    LOGIN_NO_FREE_CONF = 276,
    LOGIN_CONF_INIT_FAILED = 277,
    LOGIN_USER_START_FAILED = 292,
    LOGIN_NO_DATA = 4096,
    LOGIN_BAD_REQUEST = 4097,
};

// Widths of the text fields of the login records.
inline constexpr size_t kUserNameField = 65;
inline constexpr size_t kPasswordField = 32;
// The longest password of the suite, in the bytes a login sends: the field
// keeps room for its terminating NUL, as the server's copy of its own has.
// Every program that sets, stores or sends a password holds to it.
inline constexpr size_t kMaxPasswordBytes = kPasswordField - 1;
inline constexpr size_t kGroupAddressField = 16;

// The first packet on a new connection, client to server.
struct LoginRequest
{
    static constexpr size_t kSize = 108;
    static constexpr uint8_t kType = 3;

    uint32_t confID = 0;
    std::string userName; // at most 64 bytes go out
    std::string password; // at most 32 bytes go out; 32 leave no NUL

    std::vector<uint8_t> Encode() const;
    // Only a packet of exactly kSize bytes whose first byte is kType.
    static std::optional<LoginRequest> Parse(std::span<const uint8_t> packet);
};

// A refused login: the result code alone, or with the ban minutes still to
// run for LOGIN_KICK_BANNED.
struct LoginRefusal
{
    uint16_t result = LOGIN_BAD_REQUEST;
    uint16_t banMinutes = 0;

    std::vector<uint8_t> Encode() const;
    // A packet with a non-zero result; a ban answer needs its 4 bytes.
    static std::optional<LoginRefusal> Parse(std::span<const uint8_t> packet);
};

// One other participant in a login reply.
struct UserRecord
{
    static constexpr size_t kSize = 84;

    uint32_t userID = 0;
    std::string userName;
    uint8_t userType = 1;
    uint8_t speakStatus = 0; // 0 none, 1 waiting, 2 speaking
    uint8_t dataStatus = 0;
    uint8_t hasAudio = 0;
    uint8_t hasVideo = 0;
    uint8_t videoDeviceCount = 0;
    uint8_t curVideoDevIndex = 0;
    uint8_t broadcasting = 0;

    bool operator==(const UserRecord&) const = default;
};

// A multicast group as the reply carries it: dotted IPv4 text and a port.
struct GroupAddress
{
    std::string address;
    uint16_t port = 0;
    bool operator==(const GroupAddress&) const = default;
};

// The result code that starts every answer to a login, accepted or refused;
// nothing for an answer shorter than the code.
std::optional<uint16_t> LoginResultOf(std::span<const uint8_t> answer);

// The accepted login: the 86-byte head and one record per other participant.
struct LoginReply
{
    static constexpr size_t kHeadSize = 86;

    uint8_t floorMode = 0;
    uint32_t confID = 0;
    uint32_t userID = 0;
    uint8_t userType = 1;
    uint16_t audioPort = 0;
    // The u16 at 18. This server repeats audioPort there, which the writer does while it is unset.
    std::optional<uint16_t> audioPort2;
    uint8_t fileSendingAllowed = 0;
    uint32_t replyValue = 0; // the u32 at 22; 0 from this server
    GroupAddress groups[3];
    uint32_t mcuNo = 0;
    std::vector<UserRecord> users;

    size_t WireSize() const { return kHeadSize + UserRecord::kSize * users.size(); }
    std::vector<uint8_t> Encode() const;
    // Result 0, at least the head, and whole user records behind it.
    static std::optional<LoginReply> Parse(std::span<const uint8_t> packet);
};

// The login of one server on another (type 19), and the login again after a
// reconnect (type 24), both 36 bytes.
struct McuLogin
{
    static constexpr size_t kSize = 36;
    static constexpr uint8_t kTypeLogin = 19;
    static constexpr uint8_t kTypeRelogin = 24;

    uint8_t type = kTypeLogin;
    uint32_t confID = 0;
    uint32_t mcuNo = 0;
    std::string password;   // the first 16 bytes go out
    uint16_t audioPort = 0; // carried by the first login only

    std::vector<uint8_t> Encode() const;
    static std::optional<McuLogin> Parse(std::span<const uint8_t> packet);
};
