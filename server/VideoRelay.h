#pragma once
#include "ConferenceVideo.h"

// The conference's video commands on the participants' video channels: a
// request opens the source's channel and tells source and requester its ports,
// a viewer's stop or departure removes it, and the last one closes the channel.
class VideoRelay : public ConferenceVideo
{
public:
    void HandleRequestVideo(CConference& conference, uint32_t sender, const RequestVideo& request) override;
    void HandleStopVideo(CConference& conference, uint32_t sender, const StopVideo& stop) override;
    void StopVideoChannel(CMeetingUser& user) override;
    void StopVideoFor(CMeetingUser& source, uint32_t receiver) override;
};
