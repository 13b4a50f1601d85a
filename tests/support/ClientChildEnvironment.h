#pragma once
// The environment a test gives a client program (teskor, pavistra) it starts
// as a process, set in the forked child before exec.
#include <cstdlib>
#include <string>

// The settings in `configHome`, Qt's offscreen platform, and no session bus,
// so no keyring is asked and none is started. The leak checker is off for the
// program: its tracer at a program's exit is a short-lived copy of the
// process, which a restarted terminal checking its instances at that moment
// would count as a third terminal.
inline void UseClientChildEnvironment(const std::string& configHome)
{
    ::setenv("QUILLON_CONFIG_HOME", configHome.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", configHome.c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
}
