#pragma once
#include <cstdint>

#include "LockedMap.h"

class CMeetingUser;
class MulticastGroup;

// What a participant's connection and its video channel see of their
// conference: the queue their commands and departure go into, the
// participant map a channel checks its viewers against, the links that
// carry packets for participants of other servers, and the multicast group. The participant's side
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
    // False once the conference takes no more messages.
    virtual bool Active() = 0;
    virtual LockedMap<uint32_t, CMeetingUser*>& Users() = 0;
    // A packet for a participant of server `mcuNo`, through the link to that
    // server; true, with nothing sent, when the conference has no such link.
    virtual bool RelayToMcu(uint32_t mcuNo, uint8_t* packet, uint32_t length) = 0;
    virtual MulticastGroup& Multicast() = 0;

protected:
    ~ConferenceLink() = default;
};
