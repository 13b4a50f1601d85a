#include "LoginClient.h"

#include <memory>
#include <vector>

#include "ByteIo.h"
#include "ClientUtils.h"
#include "FramedSocket.h"
#include "IAvManager.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "LoginParams.h"
#include "LoginRecords.h"
#include "StringIds.h"
#include "UserManager.h"

namespace {
constexpr size_t kMaxText = 259;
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

    m_refusal = 0;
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
    const std::span<const uint8_t> body(reply.data(), static_cast<size_t>(size));
    // A body too short to hold a result code is unreadable, not a code read from stale bytes.
    const std::optional<uint16_t> result = LoginResultOf(body);
    if (!result) {
        socket.Close();
        return fail(IDS_LOGIN_BAD_REPLY, "Received error data when loginning!\n");
    }
    text = std::string(CutUtf8(ServerResultText(m_language, *result), kMaxText));
    if (*result != LOGIN_SUCCESS) {
        socket.Close();
        m_refusal = *result;
        return -1;
    }

    // Nothing is taken from a reply until all of it is known to be sound: the
    // head and whole participant records behind it.
    const std::optional<LoginReply> parsed = LoginReply::Parse(body);
    if (!parsed) {
        socket.Close();
        return fail(IDS_LOGIN_BAD_REPLY, "Received error data when loginning!\n");
    }

    params.userId = parsed->userID;
    params.userType = parsed->userType;
    params.audioPort = parsed->audioPort;
    params.audioPort2 = parsed->audioPort2.value_or(parsed->audioPort);
    params.fileSendingAllowed = parsed->fileSendingAllowed ? 1 : 0;
    params.replyValue = parsed->replyValue;
    for (size_t i = 0; i < 3; ++i) {
        CopyTextField(params.groups[i].address, parsed->groups[i].address);
        params.groups[i].port = parsed->groups[i].port;
    }
    params.mcuNo = parsed->mcuNo;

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
