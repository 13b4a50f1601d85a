#pragma once
#include <memory>
#include <optional>

#include "Event.h"
#include "McuManager.h"
#include "ServiceBase.h"

class CMemManager;

// The server as a service: reads the settings, creates the block pool, runs
// the manager and waits for the stop event.
class ServiceApp : public ServiceBase
{
public:
    static constexpr uint32_t kPoolSize = 0x20000;
    static constexpr uint32_t kStopWaitMs = 5000;
    static constexpr uint32_t kWaitHintMs = 3000;

    explicit ServiceApp(const char* serviceName, ManagerParts* parts = nullptr);
    ~ServiceApp() override;

    int Run(int argc, char** argv) override;
    void OnStop() override;

    // velkron's command line, answered before anything of the server is made:
    // --version and --help on standard output, any other argument refused
    // with a line on standard error. The exit code when the program ends
    // here; none when it has no argument and goes on to serve.
    static std::optional<int> AnswerArguments(int argc, char** argv);

    // Reads "config.INI" beside the program into the manager; false when it cannot.
    bool ReadSettings();

    CMcuManager& Manager() { return m_manager; }

private:
    CMcuManager m_manager;
    Event m_stopEvent{true, false};
    std::unique_ptr<CMemManager> m_pool;
};
