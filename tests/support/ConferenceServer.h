#pragma once
// The conference server in this process: the manager with the real login and
// conferences and, when given, a video relay, with a block pool of its own, on
// ports the system picks. For the tests and benchmarks that drive it over
// loopback; the target links velkron_server.
#include <string>

#include "Clock.h"
#include "ConferenceLogin.h"
#include "McuManager.h"
#include "MemManager.h"
#include "ServerSettings.h"

class ConferenceServer
{
public:
    explicit ConferenceServer(std::string password, const Clock& clock = Clock::System(),
                              ConferenceVideo* video = nullptr)
        : m_password(std::move(password)), m_parts(clock, video), m_manager(&m_parts, clock)
    {
        CMemManager::SetProcess(&m_pool);
        m_parts.SetManager(&m_manager);
    }
    ~ConferenceServer()
    {
        m_manager.Stop();
        CMemManager::SetProcess(nullptr);
    }
    ConferenceServer(const ConferenceServer&) = delete;
    ConferenceServer& operator=(const ConferenceServer&) = delete;

    // False, with nothing left running, when a step of the start failed.
    bool Start()
    {
        ServerSettings settings;
        settings.password = m_password;
        settings.tcpPort = 0;
        settings.audioPort = 0;
        m_manager.ApplySettings(settings);
        return m_manager.Start();
    }
    CMcuManager& Manager() { return m_manager; }

private:
    std::string m_password;
    CMemManager m_pool{0x20000};
    ConferenceLogin m_parts;
    CMcuManager m_manager;
};
