// teskor: the full conference client.
#include "ClientApp.h"
#include "ClientSettings.h"
#include "ClientUtils.h"
#include "SessionBus.h"
#include "StopSignals.h"

#include <QApplication>
#include <cstdio>

namespace {
bool g_mainLoopRuns = false;
}

int main(int argc, char** argv)
{
    // Before the program opens a descriptor of its own, so that the number
    // names the caller's or none. A password it cannot send ends it here too,
    // before a login could be tried with less of it.
    const HandedPassword handed = ReadHandedPassword(argc, argv);
    const std::string refused = handed.error.empty() ? PasswordArgumentError(argc, argv) : handed.error;
    if (!refused.empty()) {
        std::fprintf(stderr, "teskor: %s\n", refused.c_str());
        return 2;
    }
    SessionBus::KeepAbsent();
    QApplication qt(argc, argv);
    // A logout or kill ends the client the same way as closing its window,
    // so the settings are written and Temp is emptied. The conference window
    // closes through quit(), which stops its media and recording first; before
    // the main loop runs quit() does nothing, so the login dialog's loop and
    // the message boxes over it are ended with exit().
    const CStopSignals stopSignals([] {
        if (g_mainLoopRuns)
            QApplication::quit();
        else
            QCoreApplication::exit(0);
    });
    int code = 0;
    {
        CClientApp app(GetExeDirectory(), ClientSettingsStore::DefaultConfigFolder());
        const bool started = app.InitInstance(argc, argv, handed);
        g_mainLoopRuns = started;
        if (!started)
            code = app.StartFailureCode();
        else if (!CStopSignals::Requested())
            code = qt.exec();
        const int exitCode = app.ExitInstance();
        if (started && code == 0)
            code = exitCode;
    }
    return code;
}
