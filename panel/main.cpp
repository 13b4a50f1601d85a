// drevast: keeps the conference server running from the notification area.
#include "MainFrame.h"
#include "ModulePath.h"
#include "SessionBus.h"
#include "WatcherApp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char** argv)
{
    SessionBus::KeepAbsent();
    QApplication qt(argc, argv);
    // The panel stays when its window hides into the notification area.
    qt.setQuitOnLastWindowClosed(false);
    CWatcherApp app(ProgramFolder());
    // SIGTERM and SIGINT end the panel as closing its window does: the
    // watched programs are ended in order first.
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [&app] {
            char byte;
            while (::read(g_signalPipe[0], &byte, 1) > 0) {
            }
            if (CMainFrame* frame = app.MainFrame())
                frame->close();
            // Before the window exists only the instance message can be open.
            QApplication::closeAllWindows();
            QApplication::quit();
        });
        struct sigaction action
        {
        };
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    if (!app.InitInstance())
        return 1;
    return qt.exec();
}
