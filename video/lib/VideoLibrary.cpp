#include "VideoLibrary.h"

#include <new>
#include <string>

#include "Logger.h"
#include "ModulePath.h"
#include "VideoCodec.h"
#include "VideoRenderManager.h"

namespace {
Logger* g_log = nullptr;
VideoRenderManager* g_renders = nullptr;

__attribute__((constructor)) void VideoLoad()
{
    const std::string path = ModuleFolder(reinterpret_cast<const void*>(&VideoLoad)) + "log/Video.log";
    g_log = new (std::nothrow) Logger(Logger::kFile, 1, path.c_str(), false);
    SetVideoCodecLog(g_log);
    try {
        g_renders = new VideoRenderManager(g_log);
    } catch (const std::bad_alloc&) {
        g_renders = nullptr;
    }
    if (g_log)
        g_log->Print(1, "<DllMain>,Loaded KVVideo.dll\n");
}

// Renders the callers left alive are stopped here: their threads must not run
// on in unloaded code.
__attribute__((destructor)) void VideoUnload()
{
    delete g_renders;
    g_renders = nullptr;
    if (g_log)
        g_log->Print(1, "<DllMain>,Unloaded KVVideo.dll\n");
    SetVideoCodecLog(nullptr);
    delete g_log;
    g_log = nullptr;
}
} // namespace

Logger* VideoLibraryLog()
{
    return g_log;
}

VideoRenderManager* VideoLibraryRenders()
{
    return g_renders;
}
