#pragma once
#include <string>

#include "Clock.h"
#include "ManagerParts.h"

class CConference;
class ConferenceVideo;
struct LoginData;

// The participants and conferences the manager pools, and the login that
// admits a client into a conference.
class ConferenceLogin : public ManagerParts
{
public:
    explicit ConferenceLogin(const Clock& clock = Clock::System(), ConferenceVideo* video = nullptr)
        : m_clock(clock), m_video(video)
    {}

    // Set by the manager's owner before Start, so that objects know the manager.
    void SetManager(CMcuManager* manager) { m_manager = manager; }

    ManagedConference* NewConference() override;
    PooledConnection* NewMeetingUser() override;
    // A link object for the pool; this server never connects, accepts or adds one.
    PooledConnection* NewMcuUser() override;
    void HandleUserLogin(CMcuManager& manager, PacketSocket*& connection, const uint8_t* request,
                         uint32_t length, const char* peerAddress) override;

    // The password field of a request against the server password: equal up
    // to and including the first NUL, or in all 32 bytes; in constant time.
    static bool PasswordMatches(const uint8_t* field, const char* password);

private:
    // The login's admission into its conference, opened for it when needed
    // (`conference`); on a shortage it throws, leaving `login.connection` to
    // be closed and the conference to be closed if empty.
    void Admit(CMcuManager& manager, LoginData& login, CConference*& conference, const std::string& logName);

    // Lookups of a conference id that a close keeps taking away under a login.
    static constexpr int kLookups = 3;

    const Clock& m_clock;
    ConferenceVideo* m_video;
    CMcuManager* m_manager = nullptr;
};
