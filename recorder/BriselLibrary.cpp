#include "BriselLibrary.h"

#include <QCoreApplication>
#include <mutex>
#include <string>

#include "BriselPlayer.h"
#include "Dorvan.h"
#include "Logger.h"
#include "ModulePath.h"
#include "QtVideoWindowHost.h"
#include "Recorder.h"
#include "VideoExports.h"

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

// A recording still running when the library goes is closed whole: its
// threads must not run on in unloaded code. So is a conversion's file, even
// when the application (and with it the panes) is gone already.
__attribute__((destructor)) void BriselUnload()
{
    if (g_player) {
        Dorvan_Close();
        if (QCoreApplication::instance())
            delete g_player;
        g_player = nullptr;
    }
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
}
