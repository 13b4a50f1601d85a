// pavistra: the remote-controlled terminal client.
#include "ClientSettings.h"
#include "ClientUtils.h"
#include "SessionBus.h"
#include "StopSignals.h"
#include "TermClientApp.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // Before the program opens a descriptor of its own, so that the number
    // names the caller's or none. A password it cannot send ends it here too,
    // before a login could be tried with less of it.
    const HandedPassword handed = ReadHandedPassword(argc, argv);
    const std::string refused = handed.error.empty() ? PasswordArgumentError(argc, argv) : handed.error;
    if (!refused.empty()) {
        std::fprintf(stderr, "pavistra: %s\n", refused.c_str());
        return 2;
    }
    SessionBus::KeepAbsent();
    QApplication qt(argc, argv);
    // A stop signal ends the terminal as a remote close does: the settings are
    // written and the channel closed. It also cuts the login loop's pause short.
    // Every running loop ends, the login dialog's too: quit() alone would wait
    // for the main loop, which the login loop runs before.
    const CStopSignals stopSignals([] { QCoreApplication::exit(0); });
    int code = 0;
    {
        CTermClientApp app(GetExeDirectory(), ClientSettingsStore::DefaultConfigFolder());
        app.SetStopCheck(&CStopSignals::Requested);
        app.SetSleep(&CStopSignals::Sleep);
        const bool started = app.InitInstance(argc, argv, handed);
        if (app.RefusedAsThirdInstance()) {
            // A supervisor must not take the refusal for a run that ended well.
            std::fprintf(stderr, "%s\n", CTermClientApp::kThirdInstanceText);
            return CTermClientApp::kExitThirdInstance;
        }
        if (started && !CStopSignals::Requested())
            code = qt.exec();
        const int exitCode = app.ExitInstance();
        if (started && code == 0)
            code = exitCode;
    }
    return code;
}
