#include "ServiceApp.h"

#include "DescriptorLimit.h"
#include "MemManager.h"
#include "ServerLogger.h"
#include "ServerSettings.h"

ServiceApp::ServiceApp(const char* serviceName, ManagerParts* parts)
    : ServiceBase(serviceName, serviceName), m_manager(parts)
{}

ServiceApp::~ServiceApp()
{
    m_manager.Stop();
    if (CMemManager::Process() == m_pool.get())
        CMemManager::SetProcess(nullptr);
}

bool ServiceApp::ReadSettings()
{
    ServerSettings settings;
    if (!settings.ReadSettings())
        return false;
    // It keeps working, but anyone who has the suite knows it.
    if (ServerSettings::IsShippedPassword(settings.password) && !settings.LoopbackOnly())
        SERVER_LOG(
            ServerLogger::kWarn,
            "The server runs with the default password on IPAddr \"%s\": set a password of your own as "
            "Password in [Server] of config.INI beside the server, or with Set in drevast, and start the "
            "server again.",
            settings.ipAddr.c_str());
    m_manager.ApplySettings(settings);
    return true;
}

int ServiceApp::Run(int argc, char** argv)
{
    if (!ReadSettings())
        return 0;
    DescriptorLimit::RaiseToHard();
    m_pool = std::make_unique<CMemManager>(kPoolSize);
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
