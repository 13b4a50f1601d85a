#pragma once
#include <cstdint>

#include "Commands.h"

class CConference;
class CMeetingUser;

// The conference's video-channel commands and clean-up. The media relay
// provides the implementation; without one, video requests are dropped and
// there is nothing to clean up.
class ConferenceVideo
{
public:
    virtual ~ConferenceVideo() = default;
    // CMD_REQUEST_VIDEO and CMD_STOP_VIDEO from `sender`.
    virtual void HandleRequestVideo(CConference& conference, uint32_t sender, const RequestVideo& request) = 0;
    virtual void HandleStopVideo(CConference& conference, uint32_t sender, const StopVideo& stop) = 0;
    // `user` leaves: its own channel ends.
    virtual void StopVideoChannel(CMeetingUser& user) = 0;
    // `receiver` leaves: it stops receiving from `source`.
    virtual void StopVideoFor(CMeetingUser& source, uint32_t receiver) = 0;
};
