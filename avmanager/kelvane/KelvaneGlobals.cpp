#include "KelvaneGlobals.h"

namespace {
std::once_flag g_once;
KelvaneGlobals* g_globals = nullptr;

// Threads must not run on in unloaded code: everything still running stops here.
__attribute__((destructor)) void KelvaneUnload()
{
    delete g_globals;
    g_globals = nullptr;
}
} // namespace

KelvaneGlobals& Kelvane()
{
    std::call_once(g_once, [] { g_globals = new KelvaneGlobals; });
    return *g_globals;
}

KelvaneGlobals::KelvaneGlobals()
{
    audio.SetMulticastRoute(&net);
}

KelvaneGlobals::~KelvaneGlobals()
{
    net.MultiCastSet(0, nullptr, 0, 0, 0);
    {
        std::lock_guard guard(receiversLock);
        for (CVideoManagerR* receiver : receivers)
            CVideoManagerR::StopPreview(receiver);
        receivers.clear();
    }
    videoS.StopSend();
    videoS.StopCapture();
    audio.Disconnect();
    audio.Release();
}
