#include "ConferenceLogin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "ByteIo.h"
#include "Conference.h"
#include "LogText.h"
#include "LoginRecords.h"
#include "McuManager.h"
#include "McuUser.h"
#include "MeetingUser.h"
#include "PacketSocket.h"
#include "ServerLogger.h"
#include "ThreadShortage.h"

namespace {
void Refuse(PacketSocket*& connection, uint16_t code)
{
    const std::vector<uint8_t> bytes = LoginRefusal{code}.Encode();
    SOCKET_Send(connection, bytes.data(), static_cast<uint32_t>(bytes.size()));
    SOCKET_Destroy(connection);
}
} // namespace

ManagedConference* ConferenceLogin::NewConference()
{
    return m_manager ? new CConference(*m_manager, m_clock, m_video) : nullptr;
}

PooledConnection* ConferenceLogin::NewMcuUser()
{
    if (!m_manager)
        return nullptr;
    return new CMcuUser(m_clock, *m_manager);
}

PooledConnection* ConferenceLogin::NewMeetingUser()
{
    return m_manager ? new CMeetingUser(m_clock, m_manager->McuNo()) : nullptr;
}

bool ConferenceLogin::PasswordMatches(const uint8_t* field, const char* password)
{
    // The stored password is at most 31 characters and NUL-padded to 32.
    uint8_t expected[kPasswordField] = {};
    std::strncpy(reinterpret_cast<char*>(expected), password, kPasswordField - 1);
    // Every byte is looked at whatever the outcome: bytes up to and including
    // the password's NUL must match, bytes after it do not count.
    uint8_t diff = 0;
    uint8_t counting = 0xFF;
    for (size_t i = 0; i < kPasswordField; ++i) {
        diff |= static_cast<uint8_t>((field[i] ^ expected[i]) & counting);
        // Once the expected NUL has been compared, stop counting.
        const uint8_t isNul = static_cast<uint8_t>(((expected[i] | (0u - expected[i])) >> 7) & 1) ^ 1;
        counting &= static_cast<uint8_t>(isNul - 1);
    }
    return diff == 0;
}

void ConferenceLogin::HandleUserLogin(CMcuManager& manager, PacketSocket*& connection, const uint8_t* request,
                                      uint32_t length, const char* peerAddress)
{
    const std::optional<LoginRequest> parsed = LoginRequest::Parse({request, length});
    if (!parsed) {
        Refuse(connection, LOGIN_BAD_REQUEST);
        SERVER_LOG(ServerLogger::kError, "failed commond.");
        return;
    }
    const uint32_t confId = parsed->confID;
    // A 65-byte name without its NUL is cut to the 64 bytes the field can carry.
    const std::string userName(CutUtf8(parsed->userName, kUserNameField - 1));
    const std::string logName = LogText(userName);
    // The field as it came but NUL-padded: bytes after the password's NUL never count.
    uint8_t password[kPasswordField] = {};
    std::copy_n(parsed->password.begin(), std::min(parsed->password.size(), kPasswordField), password);
    const std::string from = peerAddress ? peerAddress : "";
    // An address that guessed too often is refused as a wrong password is,
    // whatever it sends now, so that the answer tells a guesser nothing.
    if (manager.Throttle().Banned(from)) {
        Refuse(connection, LOGIN_BAD_REQUEST);
        return;
    }
    if (!PasswordMatches(password, manager.Password())) {
        // Counted before the answer, so that the guesser's next try already meets it.
        const bool banned = manager.Throttle().Failed(from);
        Refuse(connection, LOGIN_BAD_REQUEST);
        SERVER_LOG(ServerLogger::kError, "login refused, wrong password: UserName: %s, ConfID: %d, from %s.",
                   logName.c_str(), confId, LogText(from).c_str());
        if (banned)
            SERVER_LOG(ServerLogger::kWarn,
                       "logins from %s refused for %u s: %u wrong passwords within %u s.",
                       LogText(from).c_str(), manager.Throttle().BanSeconds(), manager.Throttle().Failures(),
                       manager.Throttle().WindowSeconds());
        return;
    }
    manager.Throttle().Passed(from);

    LoginData login;
    login.confId = confId;
    login.userName = userName;
    login.connection = connection;
    connection = nullptr;
    CConference* conference = nullptr;
    // A login given up for a shortage is closed unanswered, and a
    // conference it opened for nobody is closed too.
    const auto giveUp = [&] {
        SOCKET_Destroy(login.connection);
        if (conference)
            conference->CloseIfEmpty(confId);
    };
    ThreadShortage::UndoIfShort([&] { Admit(manager, login, conference, logName); }, giveUp);
}

void ConferenceLogin::Admit(CMcuManager& manager, LoginData& login, CConference*& conference,
                            const std::string& logName)
{
    const uint32_t confId = login.confId;
    int result = CConference::kConferenceGone;
    uint16_t failure = 0;
    // A close of the conference between lookup and admission makes the
    // admission report it gone; the login then looks the id up once more and
    // opens a fresh conference.
    for (int attempt = 0; attempt < kLookups && result == CConference::kConferenceGone; ++attempt) {
        conference = nullptr;
        size_t conferences = 0;
        {
            // Only the lookup and the opening happen under the map: admission
            // may wait for the conference, and the map must not wait with it.
            LockedMap<uint32_t, ManagedConference*>::WriteGuard map(manager.ConferMap());
            conferences = map->size();
            const auto it = map->find(confId);
            if (it != map->end()) {
                conference = static_cast<CConference*>(it->second);
            } else if (auto* fresh = static_cast<CConference*>(manager.GetFreeConference())) {
                ConferenceRecord record;
                record.confId = confId;
                record.opened = 1;
                // The map's place is made first: after the opening nothing may fail.
                std::map<uint32_t, ManagedConference*> made;
                int opened = -1;
                ThreadShortage::UndoIfShort(
                    [&] {
                        made.emplace(confId, fresh);
                        opened = fresh->Init(record);
                    },
                    [&] { manager.FreeConference(fresh); });
                if (opened < 0) {
                    fresh->Close();
                    manager.FreeConference(fresh);
                    failure = LOGIN_CONF_INIT_FAILED;
                } else {
                    map->insert(made.extract(made.begin()));
                    conference = fresh;
                }
            } else {
                failure = LOGIN_NO_FREE_CONF;
            }
        }
        if (attempt == 0)
            SERVER_LOG(ServerLogger::kInfo, "m_ConferMap size %d", static_cast<int>(conferences));
        if (!conference)
            break;
        if (login.userId == 0) {
            login.userId = manager.NewDeviceId() + 10000;
            manager.NewDeviceId();
        }
        result = conference->UserLoginlLocalConfer(login);
    }
    if (conference && result == CConference::kConferenceGone)
        failure = LOGIN_CONF_INIT_FAILED;
    if (failure) {
        Refuse(login.connection, failure);
        SERVER_LOG(ServerLogger::kError, "Creat Conference,UserName: %s, ConfID: %d.", logName.c_str(),
                   confId);
        return;
    }
    if (result >= 0) {
        SERVER_LOG(ServerLogger::kInfo, "Login succesed!");
        if (login.notice)
            conference->SendLoginInfo(login.userId, *login.notice);
        return;
    }
    conference->CloseIfEmpty(confId);
    SOCKET_Destroy(login.connection);
}
