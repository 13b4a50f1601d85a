#pragma once
#include <cstdint>
#include <string>

class CLanguageManager;
class CUserManager;
class IAvManager;
class Logger;
struct LoginParams;

// The login exchange on a connection of its own, before the command channel
// exists: one framed login request, one framed reply. On success the
// connected socket passes to the caller.
class CLoginClient
{
public:
    static constexpr int kDefaultTimeoutSeconds = 20;
    // The server sends replies up to the largest frame body.
    static constexpr size_t kReplyCapacity = 65535;

    CLoginClient(CUserManager& users, const CLanguageManager& language, IAvManager& av,
                 Logger* log = nullptr);
    virtual ~CLoginClient() = default;

    // Seconds the connect and each read of the reply may wait.
    void SetTimeoutSeconds(int seconds) { m_timeoutSeconds = seconds; }

    // The connected socket (>= 0) on success, -1 on failure with the text to
    // show in `text` (at most 259 bytes).
    int Login(LoginParams& params, std::string& text);
    // Whether the last Login failed because the server answered with a
    // refusal, as against no server, no answer or an unreadable one.
    bool LastRefused() const { return m_refusal != 0; }
    // The result code of that refusal; 0 when the last Login was not refused.
    uint16_t LastRefusal() const { return m_refusal; }

private:
    CUserManager& m_users;
    const CLanguageManager& m_language;
    IAvManager& m_av;
    Logger* m_log;
    int m_timeoutSeconds = kDefaultTimeoutSeconds;
    uint16_t m_refusal = 0;
};
