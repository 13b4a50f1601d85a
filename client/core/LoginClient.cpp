#include "LoginClient.h"

#include <memory>
#include <vector>

#include "IAvManager.h"
#include "ByteIo.h"
#include "ClientUtils.h"
#include "FramedSocket.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "LoginParams.h"
#include "LoginRecords.h"
#include "StringIds.h"
#include "UserManager.h"

namespace {
constexpr size_t kMaxText = 259;
constexpr size_t kGroupOffsets[3] = {26, 44, 62};
static_assert(LoginReply::kHeadSize == 86 && UserRecord::kSize == 84);
static_assert(62 + 16 + 2 + 4 == 84); // third group, its port, two reserved bytes, then McuNo at 82
} // namespace

CLoginClient::CLoginClient(CUserManager& users, const CLanguageManager& language, IAvManager& av, Logger* log)
    : m_users(users), m_language(language), m_av(av), m_log(log)
{}

int CLoginClient::Login(LoginParams& params, std::string& text)
{
    auto fail = [&](uint32_t stringId, const char* logLine) {
        text = std::string(CutUtf8(m_language.String(stringId), kMaxText));
        if (logLine && m_log)
            m_log->Print(1, "%s", logLine);
        return -1;
    };

    LoginRequest request;
    request.confID = params.confId;
    request.userName = params.userName;
    request.password = std::string(params.Password());
    std::vector<uint8_t> packet = request.Encode();
    // The request's copy of the password is not kept longer than the send.
    struct Wipe
    {
        std::string& s;
        std::vector<uint8_t>& p;
        ~Wipe()
        {
            for (auto& c : s)
                const_cast<volatile char&>(c) = 0;
            for (auto& b : p)
                const_cast<volatile uint8_t&>(b) = 0;
        }
    } wipe{request.password, packet};

    FramedSocket socket(StreamBuild::Login);
    if (socket.Connect(params.serverAddress, static_cast<uint16_t>(params.serverPort), m_timeoutSeconds) != 1)
        return fail(IDS_LOGIN_CONNECT_FAILED, nullptr);
    socket.SetReceiveTimeout(m_timeoutSeconds);

    int error = 0;
    if (socket.Send(packet.data(), static_cast<int>(packet.size()), error) < 0) {
        socket.Close();
        return fail(IDS_LOGIN_SEND_FAILED, "send failed when loginning!\n");
    }

    std::vector<uint8_t> reply(kReplyCapacity);
    const int size = socket.Receive(reply.data(), static_cast<int>(reply.size()), error);
    if (size <= 0) {
        socket.Close();
        return fail(IDS_LOGIN_RECEIVE_FAILED, "receive time out when loginning!\n");
    }
    // A body too short to hold a result code is unreadable, not a code read from stale bytes.
    if (size < 2) {
        socket.Close();
        return fail(IDS_LOGIN_BAD_REPLY, "Received error data when loginning!\n");
    }
    const std::span<const uint8_t> body(reply.data(), static_cast<size_t>(size));
    const ByteReader r(body);
    const uint16_t result = r.U16(0);
    text = std::string(CutUtf8(ServerResultText(m_language, result), kMaxText));
    if (result != 0) {
        socket.Close();
        return -1;
    }
    if (body.size() < LoginReply::kHeadSize) {
        socket.Close();
        return fail(IDS_LOGIN_BAD_REPLY, "Received error data when loginning!\n");
    }

    // Nothing is taken from a reply until all of it is known to be sound.
    const std::optional<LoginReply> parsed = LoginReply::Parse(body);
    if (!parsed) {
        socket.Close();
        return fail(IDS_LOGIN_BAD_REPLY, "Received error data when loginning!\n");
    }

    params.userId = r.U32(10);
    params.userType = r.U8(14);
    params.audioPort = r.U16(16);
    params.audioPort2 = r.U16(18);
    params.fileSendingAllowed = r.U8(20) ? 1 : 0;
    params.replyValue = r.U32(22);
    for (size_t i = 0; i < 3; ++i) {
        CopyTextField(params.groups[i].address, r.Text(kGroupOffsets[i], 16));
        params.groups[i].port = r.U16(kGroupOffsets[i] + 16);
    }
    params.mcuNo = r.U32(82);

    m_av.MultiCastSet(1, params.groups[0].address, params.groups[0].port, params.confId, params.userId);

    for (const UserRecord& user : parsed->users) {
        UserRecord record = user;
        record.userName = std::string(CutUtf8(record.userName, 64));
        if (record.userID == params.userId)
            CopyTextField(params.userName, record.userName);
        m_users.AddUserRecord(record);
    }
    return socket.Detach();
}
