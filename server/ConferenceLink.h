#pragma once
#include <cstdint>

#include "LockedMap.h"

class CMeetingUser;

// What a participant's connection and its video channel see of their
// conference: the queue their commands and departure go into, and the
// participant map a channel checks its viewers against. The participant's side
// depends on this alone, not on the conference.
class ConferenceLink
{
public:
    enum MessageType : uint32_t
    {
        kCommand = 3,
        kQuietExit = 4,
        kFullExit = 5,
        kConnectTimeout = 6,
    };

    virtual bool PostMessage(uint32_t type, uint32_t userId, const uint8_t* data, uint32_t length) = 0;
    virtual LockedMap<uint32_t, CMeetingUser*>& Users() = 0;

protected:
    ~ConferenceLink() = default;
};
