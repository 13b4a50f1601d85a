#include "VideoWindowHost.h"

#include <atomic>

namespace {
std::atomic<VideoWindowHost*> g_host{nullptr};
}

void SetVideoWindowHost(VideoWindowHost* host)
{
    g_host.store(host);
}

VideoWindowHost* GetVideoWindowHost()
{
    return g_host.load();
}
