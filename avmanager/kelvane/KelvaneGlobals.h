#pragma once
#include <mutex>
#include <set>

#include "AudioManager.h"
#include "KelvaneApp.h"
#include "NetManager.h"
#include "VideoManagerR.h"
#include "VideoManagerS.h"

// The library-wide objects behind the exports, made together at the first
// export call (never while the library loads, so no thread starts then) and
// destroyed when the library unloads, after every thread of theirs has ended.
struct KelvaneGlobals
{
    KelvaneGlobals();
    ~KelvaneGlobals();
    KelvaneGlobals(const KelvaneGlobals&) = delete;
    KelvaneGlobals& operator=(const KelvaneGlobals&) = delete;

    // The application object comes first, ahead of the audio manager: every
    // object below holds its log and may write to it until its threads end.
    CKelvaneApp app;
    // The library's own clock: threads that end only as the library unloads
    // still read it after the program's static objects are gone.
    SystemClock clock;
    CAudioManager audio{app.Log(), clock};
    CVideoManagerS videoS{app.Log(), clock};
    // Routes what arrives on the conference's multicast group to the audio
    // channel and the receivers; it goes first, so nothing is delivered into
    // objects already gone.
    NetManager net{app.Log(), clock, &audio};

    // The receivers the caller holds handles to; whatever is left open when the
    // library unloads is stopped then.
    std::mutex receiversLock;
    std::set<CVideoManagerR*> receivers;
};

KelvaneGlobals& Kelvane();
