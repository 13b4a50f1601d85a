#include "BriselLibrary.h"

#include <mutex>
#include <string>

#include "Logger.h"
#include "ModulePath.h"
#include "Recorder.h"

namespace {
struct BriselGlobals
{
    // The program's folder, not the library's: the log sits beside the program.
    Logger log{Logger::kFile, 0, (ProgramFolder() + "log/Brisel.log").c_str(), false};
    CRecorder recorder{RecorderEnv{&Clock::System(), nullptr, &log}};
};

std::once_flag g_once;
BriselGlobals* g_globals = nullptr;

BriselGlobals& Globals()
{
    std::call_once(g_once, [] { g_globals = new BriselGlobals; });
    return *g_globals;
}

// A recording still running when the library goes is closed whole: its
// threads must not run on in unloaded code.
__attribute__((destructor)) void BriselUnload()
{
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
