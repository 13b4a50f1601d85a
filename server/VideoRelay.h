#pragma once
#include "ConferenceVideo.h"

// The conference's video commands on the participants' video channels: a
// request opens the source's channel and tells source and requester its ports,
// a viewer's stop or departure removes it, and the last one closes the channel.
// For a source of another server the request and the stop go on to that
// server through its link.
class VideoRelay : public ConferenceVideo
{
public:
    // 1 channel open for a source of this server, 0 request passed on to the
    // source's server, -1 failure.
    static int OpenVideoFor(CConference& conference, CMeetingUser& source, uint32_t requester);
    void HandleRequestVideo(CConference& conference, uint32_t sender, const RequestVideo& request) override;
    void HandleStopVideo(CConference& conference, uint32_t sender, const StopVideo& stop) override;
    void StopVideoChannel(CMeetingUser& user) override;
    void StopVideoFor(CMeetingUser& source, uint32_t receiver) override;
};
