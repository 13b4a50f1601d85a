#include <csignal>
#include <ctime>
#include <memory>

#include "ConferenceLogin.h"
#include "CrashReport.h"
#include "ServerLogger.h"
#include "ServiceApp.h"
#include "VideoRelay.h"

int main(int argc, char** argv)
{
    // First of all, so that a fault anywhere in the server leaves its report.
    CrashReport::Install();
    // A console reader that goes away must not end the server: writes to it
    // then fail and the echo leaves its lines out.
    std::signal(SIGPIPE, SIG_IGN);
    auto logger = std::make_unique<ServerLogger>("MCU", ServerLogger::StartFileName(std::time(nullptr)));
    ServerLogger::SetProcess(logger.get());
    logger->m_threshold = ServerLogger::kInfo;
    logger->m_echo = 1;
    CrashReport::SetLog(logger->FileDescriptor(), true);
    logger->Log(ServerLogger::kInfo, "MCU Server Start.");

    int started = 0;
    {
        VideoRelay video;
        ConferenceLogin parts(Clock::System(), &video);
        ServiceApp app("VezAzirid", &parts);
        parts.SetManager(&app.Manager());
        started = app.RunConsole(argc, argv, 1);
    }
    logger->Log(ServerLogger::kInfo, "MCU Server Exit.");
    CrashReport::SetLog(-1, false);
    ServerLogger::SetProcess(nullptr);
    logger.reset();
    CrashReport::Remove();
    // A failed start-up must be visible to systemd and the watchdog panel.
    return started ? 0 : 1;
}
