#include "ServiceApp.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "DescriptorLimit.h"
#include "MemManager.h"
#include "ServerLogger.h"
#include "ServerSettings.h"
#include "ServerVersion.h"
#include "ThreadShortage.h"

namespace {
// What --help tells: where velkron reads and writes, here and now.
void PrintHelp()
{
    const std::string config = ServerSettings::GetConfigPath();
    std::error_code error;
    const std::string log = std::filesystem::absolute("log", error).string();
    std::printf("Usage: velkron [--help | --version]\n"
                "The Quillon conference server. It takes no other argument, and serves until\n"
                "SIGINT or SIGTERM.\n"
                "Settings: config.INI beside the program, section [Server]:\n"
                "  %s\n"
                "Log: log/<start time>.log of the folder it is started from, made when missing:\n"
                "  %s/\n"
                "and every line on standard output as well.\n",
                config.empty() ? "(the program's folder is unknown)" : config.c_str(),
                error ? "log" : log.c_str());
}
} // namespace

ServiceApp::ServiceApp(const char* serviceName, ManagerParts* parts)
    : ServiceBase(serviceName, serviceName), m_manager(parts)
{}

ServiceApp::~ServiceApp()
{
    m_manager.Stop();
    if (CMemManager::Process() == m_pool.get())
        CMemManager::SetProcess(nullptr);
}

std::optional<int> ServiceApp::AnswerArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "--version") != 0) {
            std::fprintf(stderr, "velkron: unknown argument \"%s\"; it takes none but --help or --version\n",
                         argv[i]);
            return 2;
        }
    if (argc < 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--version") == 0)
        std::printf("velkron (Quillon) %s\n", kQuillonVersion);
    else
        PrintHelp();
    return std::fflush(stdout) == 0 ? 0 : 1;
}

bool ServiceApp::ReadSettings()
{
    ServerSettings settings;
    if (!settings.ReadSettings())
        return false;
    // It keeps working, but anyone who has the suite knows it, and the
    // server listens on every address of the machine.
    if (ServerSettings::IsShippedPassword(settings.password))
        SERVER_LOG(
            ServerLogger::kWarn,
            "The server runs with the default password and listens on every address: set a password of "
            "your own as Password in [Server] of config.INI beside the server, or with Set in drevast, "
            "and start the server again.");
    m_manager.ApplySettings(settings);
    return true;
}

int ServiceApp::Run(int argc, char** argv)
{
    // Nothing may leave here while the signal watcher runs: a step that
    // finds no memory ends the start with its line instead.
    if (!ThreadShortage::StartStep("the settings", [this] { return ReadSettings(); }))
        return 0;
    DescriptorLimit::RaiseToHard();
    if (!ThreadShortage::StartStep("the block pool", [this] {
            m_pool = std::make_unique<CMemManager>(kPoolSize);
            return true;
        }))
        return 0;
    CMemManager::SetProcess(m_pool.get());
    if (!m_manager.Start())
        return 0;
    ReportStatus(kRunning, kWaitHintMs);
    while (!m_stopEvent.Wait(kStopWaitMs)) {
    }
    m_manager.Stop();
    m_pool->FreeAll();
    CMemManager::SetProcess(nullptr);
    m_pool.reset();
    return 1;
}

void ServiceApp::OnStop()
{
    ReportStatus(kStopPending, kWaitHintMs);
    m_stopEvent.Set();
}
