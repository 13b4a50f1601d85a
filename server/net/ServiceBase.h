#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

// The service shell of the server on Linux: a console program that SIGINT
// and SIGTERM stop, that reports readiness and stopping to systemd (a
// Type=notify unit) and writes its event entries to syslog.
class ServiceBase
{
public:
    enum State : uint32_t
    {
        kStopped = 1,
        kStartPending = 2,
        kStopPending = 3,
        kRunning = 4,
    };
    enum EventType : uint16_t
    {
        kEventError = 1,
        kEventWarning = 2,
        kEventInformation = 4,
    };
    static constexpr uint32_t kDefaultEventId = 0xFFFFFFFFu;

    ServiceBase(const char* serviceName, const char* displayName);
    virtual ~ServiceBase() = default;
    ServiceBase(const ServiceBase&) = delete;
    ServiceBase& operator=(const ServiceBase&) = delete;

    // Non-zero after an orderly stop, 0 when start-up failed.
    virtual int Run(int argc, char** argv) = 0;
    virtual void OnStop() = 0;

    // Runs the service in the foreground: SIGINT and SIGTERM call OnStop
    // (from a thread of its own, never inside a signal handler). Unless
    // `noConsole`, logs "Debugging <name>." first. Returns Run's result.
    int RunConsole(int argc, char** argv, int noConsole);
    // Tells the service manager: READY=1 for running, STOPPING=1 for stop-pending.
    int ReportStatus(uint32_t state, uint32_t waitHintMs);
    // One syslog entry under the service name.
    void LogEvent(const char* text, uint16_t type, uint32_t id = kDefaultEventId);

    uint32_t CurrentState() const { return m_state; }
    const char* ServiceName() const { return m_serviceName; }
    const char* DisplayName() const { return m_displayName; }

protected:
    const char* m_serviceName;
    const char* m_displayName;
    // Written by the main thread and by the thread that delivers a stop.
    std::atomic<uint32_t> m_state{kStopped};

private:
    void WatchSignals(int signalFd, int quitFd);
};
