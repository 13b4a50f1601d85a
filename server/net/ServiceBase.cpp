#include "ServiceBase.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <syslog.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "CrashReport.h"
#include "SdNotify.h"
#include "ServerLogger.h"
#include "ThreadShortage.h"

ServiceBase::ServiceBase(const char* serviceName, const char* displayName)
    : m_serviceName(serviceName), m_displayName(displayName ? displayName : serviceName)
{}

int ServiceBase::ReportStatus(uint32_t state, uint32_t waitHintMs)
{
    m_state = state;
    const char* text = nullptr;
    if (state == kRunning)
        text = "READY=1";
    else if (state == kStopPending)
        text = "STOPPING=1";
    if (!text)
        return 1;
    if (SdNotify(text) < 0) {
        LogEvent("SetServiceStatus() failed", kEventError);
        return 0;
    }
    return 1;
}

void ServiceBase::LogEvent(const char* text, uint16_t type, uint32_t id)
{
    int priority = LOG_INFO;
    if (type == kEventError)
        priority = LOG_ERR;
    else if (type == kEventWarning)
        priority = LOG_WARNING;
    openlog(m_serviceName, LOG_PID, LOG_DAEMON);
    if (id == kDefaultEventId)
        syslog(priority, "%s", text);
    else
        syslog(priority, "[%08x] %s", id, text);
    closelog();
}

int ServiceBase::RunConsole(int argc, char** argv, int noConsole)
{
    if (!noConsole)
        SERVER_LOG(ServerLogger::kInfo, "Debugging %s.", m_displayName);

    // Blocked before any server thread exists, so every thread inherits the
    // mask and the signals wait in the signalfd for the watcher alone. They
    // stay blocked afterwards: a late SIGTERM must not cut the orderly exit short.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    const int quitFd = eventfd(0, EFD_CLOEXEC);
    std::thread watcher;
    bool watching = true;
    if (signalFd >= 0 && quitFd >= 0) {
        int refused = 0;
        try {
            watcher = std::thread([this, signalFd, quitFd] {
                CrashReport::PrepareThread();
                WatchSignals(signalFd, quitFd);
            });
        } catch (const std::system_error& failure) {
            refused = failure.code().value();
        }
        // Nothing could stop a server started without it; logged out of the handler.
        if (refused != 0) {
            ThreadShortage::LogStartFailure("the signal watcher", refused);
            watching = false;
        }
    }

    const int result = watching ? Run(argc, argv) : 0;

    if (watcher.joinable()) {
        const uint64_t one = 1;
        (void)!write(quitFd, &one, sizeof one);
        watcher.join();
    }
    if (signalFd >= 0)
        close(signalFd);
    if (quitFd >= 0)
        close(quitFd);
    return result;
}

void ServiceBase::WatchSignals(int signalFd, int quitFd)
{
    pollfd p[2] = {{signalFd, POLLIN, 0}, {quitFd, POLLIN, 0}};
    for (;;) {
        p[0].revents = p[1].revents = 0;
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents & POLLIN)
            return;
        signalfd_siginfo info{};
        if ((p[0].revents & POLLIN) && read(signalFd, &info, sizeof info) == sizeof info) {
            SERVER_LOG(ServerLogger::kInfo, "Stopping %s.", m_displayName);
            OnStop();
        }
    }
}
