// pavistra: the remote-controlled terminal client.
#include "ClientSettings.h"
#include "ClientUtils.h"
#include "TermClientApp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int)
{
    g_stop = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    // A stop signal ends the terminal as a remote close does: the settings are
    // written and the channel closed. It also cuts the login loop's pause short.
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [] {
            char bytes[16];
            while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            // Every running loop ends, the login dialog's too: quit() alone
            // would wait for the main loop, which the login loop runs before.
            QCoreApplication::exit(0);
        });
        struct sigaction action
        {
        };
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
    }
    int code = 0;
    {
        CTermClientApp app(GetExeDirectory(), ClientSettingsStore::DefaultConfigFolder());
        app.SetStopCheck([] { return g_stop != 0; });
        app.SetSleep([](int ms) {
            pollfd wake{g_signalPipe[0], POLLIN, 0};
            ::poll(&wake, g_signalPipe[0] >= 0 ? 1 : 0, ms);
        });
        const bool started = app.InitInstance(argc, argv);
        if (started && !g_stop)
            code = qt.exec();
        const int exitCode = app.ExitInstance();
        if (started && code == 0)
            code = exitCode;
    }
    return code;
}
