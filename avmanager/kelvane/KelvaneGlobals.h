#pragma once
#include <mutex>
#include <set>

#include "AudioManager.h"
#include "KelvaneApp.h"
#include "VideoManagerR.h"
#include "VideoManagerS.h"

// The library-wide objects behind the exports, made together at the first
// export call (never while the library loads, so no thread starts then) and
// destroyed when the library unloads, after every thread of theirs has ended.
struct KelvaneGlobals
{
    KelvaneGlobals() = default;
    ~KelvaneGlobals();
    KelvaneGlobals(const KelvaneGlobals&) = delete;
    KelvaneGlobals& operator=(const KelvaneGlobals&) = delete;

    // The application object comes first, ahead of the audio manager: every
    // object below holds its log and may write to it until its threads end.
    CKelvaneApp app;
    CAudioManager audio{app.Log()};
    CVideoManagerS videoS{app.Log()};
    // The multicast manager joins here, after the send manager.

    // The receivers the caller holds handles to; whatever is left open when the
    // library unloads is stopped then.
    std::mutex receiversLock;
    std::set<CVideoManagerR*> receivers;
};

KelvaneGlobals& Kelvane();
