#include "BriselLibrary.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "AudioDevice.h"
#include "BriselPlayer.h"
#include "Dorvan.h"
#include "Logger.h"
#include "ModulePath.h"
#include "QtVideoWindowHost.h"
#include "Recorder.h"
#include "VideoExports.h"
#include "VideoWallWnd.h"

namespace {
struct BriselGlobals
{
    // The program's folder, not the library's: the log sits beside the program.
    Logger log{Logger::kFile, 0, (ProgramFolder() + "log/Brisel.log").c_str(), false};
    CRecorder recorder{RecorderEnv{&Clock::System(), nullptr, &log}};
};

std::once_flag g_once;
BriselGlobals* g_globals = nullptr;
CBriselPlayer* g_player = nullptr;

BriselGlobals& Globals()
{
    std::call_once(g_once, [] { g_globals = new BriselGlobals; });
    return *g_globals;
}

// A player still running when the program ends or the library goes: its
// threads (play thread, tile renders, audio device, converter) stop before the
// objects they use are destroyed, and a conversion's file is finished whole.
// The panes are left to the process's end: Qt may already be partly gone.
void EndPlayer()
{
    CBriselPlayer* player = g_player;
    g_player = nullptr;
    if (!player)
        return;
    player->Player().StopThread();
    if (CVideoWallWnd* wall = player->Layout().Wall())
        wall->Reset();
    Audio_StopPlay();
    Dorvan_Close();
}

// A recording still running when the library goes is closed whole: its
// threads must not run on in unloaded code.
__attribute__((destructor)) void BriselUnload()
{
    EndPlayer();
    delete g_globals;
    g_globals = nullptr;
}
} // namespace

Logger& BriselLog()
{
    return Globals().log;
}

CRecorder& BriselRecorder()
{
    return Globals().recorder;
}

QtVideoWindowHost& BriselWindowHost()
{
    // Never deleted: the video library may draw through it until the process ends.
    static QtVideoWindowHost* own = nullptr;
    VideoWindowHost* current = VIDEO_GetWindowHost();
    if (auto* qt = dynamic_cast<QtVideoWindowHost*>(current))
        return *qt;
    if (!own)
        own = new QtVideoWindowHost;
    if (!current)
        VIDEO_SetWindowHost(own);
    else
        BriselLog().Print(0, "The program's video window host is no Qt host: the wall shows no video\n");
    return *own;
}

CBriselPlayer* BriselCurrentPlayer()
{
    return g_player;
}

void BriselSetCurrentPlayer(CBriselPlayer* player)
{
    CBriselPlayer* old = g_player;
    g_player = nullptr;
    delete old;
    g_player = player;
    // Registered after the objects a player uses were made, so that at exit
    // it runs before they are destroyed.
    static bool atExit = false;
    if (player && !atExit)
        atExit = std::atexit(EndPlayer) == 0;
}
