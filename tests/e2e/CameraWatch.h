#pragma once
// Asks the server for a source's video once this client's registry knows its
// camera, as the participant list offers the video only then: the server
// refuses a request that overtakes the source's announcement on its own
// connection, and a refusal names no source to ask again for.
#include <cstdint>

#include "CmdManager.h"
#include "UserManager.h"

class CameraWatch
{
public:
    CameraWatch(const CUserManager& users, CCmdManager& commands) : m_users(users), m_commands(commands) {}

    void Watch(uint32_t source)
    {
        m_waitingFor = source;
        Check(source);
    }
    // For each participant the registry added or changed.
    void Check(uint32_t userId)
    {
        if (userId != m_waitingFor || !m_users.GetHasVideo(userId))
            return;
        m_waitingFor = 0;
        m_commands.SendRequestVideo(userId);
    }

private:
    const CUserManager& m_users;
    CCmdManager& m_commands;
    uint32_t m_waitingFor = 0;
};
