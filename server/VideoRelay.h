#pragma once
#include "Clock.h"
#include "ConferenceVideo.h"
#include "ShortageLog.h"
#include "VideoChannel.h"

// The conference's video commands on the participants' video channels: a
// request opens the source's channel and tells source and requester its ports,
// a viewer's stop or departure removes it, and the last one closes the channel.
// For a source of another server the request and the stop go on to that
// server through its link. A channel that cannot open for want of descriptors
// or ports is logged as the listener's shortage is.
class VideoRelay : public ConferenceVideo
{
public:
    explicit VideoRelay(const Clock& clock = Clock::System());

    // 1 channel open for a source of this server, 0 request passed on to the
    // source's server, -1 failure, with `why` naming what ran short when the
    // channel could not open.
    int OpenVideoFor(CConference& conference, CMeetingUser& source, uint32_t requester,
                     CVideoChannel::Why& why);
    void HandleRequestVideo(CConference& conference, uint32_t sender, const RequestVideo& request) override;
    void HandleStopVideo(CConference& conference, uint32_t sender, const StopVideo& stop) override;
    void StopVideoChannel(CMeetingUser& user) override;
    void StopVideoFor(CMeetingUser& source, uint32_t receiver) override;

private:
    // Ends once an open finds a minute has passed without a refusal.
    ShortageLog m_shortage;
};
