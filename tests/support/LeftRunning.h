#pragma once
// A Qt program started as a user without a desktop session starts it: on an
// X display, with no session bus in its environment (no
// DBUS_SESSION_BUS_ADDRESS, an empty XDG_RUNTIME_DIR). Once its first window
// is there it is stopped with SIGTERM; what it leaves running is the answer.
#include "PidNamespace.h"
#include "WaitUntil.h"
#include "XvfbDisplay.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct LeftRunning
{
    std::string skipped; // why nothing was run, when it was not
    bool windowShown = false;
    bool ended = false;
    std::vector<std::string> processes;

    static LeftRunning Skipped(std::string why)
    {
        LeftRunning result;
        result.skipped = std::move(why);
        return result;
    }
};

// `inChild` prepares the program's process further (its folder, its output).
inline LeftRunning RunWithoutSessionBus(
    std::vector<std::string> argv, const std::function<void()>& inChild = [] {})
{
    LeftRunning result;
    XvfbDisplay display;
    if (display.name.empty())
        return LeftRunning::Skipped("no Xvfb to start (package xvfb)");
    if (std::system("command -v xdotool > /dev/null") != 0)
        return LeftRunning::Skipped("no xdotool to find the window (package xdotool)");
    char runtime[] = "/tmp/quillon-runtime-XXXXXX";
    if (!::mkdtemp(runtime))
        return LeftRunning::Skipped("no folder for XDG_RUNTIME_DIR");
    PidNamespace ns(std::move(argv), [&] {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DISPLAY", display.name.c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        // Qt's X keyboard setup reads past a string's end in libxkbcommon-x11.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":strict_string_checks=0").c_str(), 1);
        inChild();
    });
    if (!ns.Ok()) {
        std::error_code ec;
        std::filesystem::remove_all(runtime, ec);
        return LeftRunning::Skipped("no PID namespace of our own here (needs root)");
    }
    // Its windows carry the pid it has inside the namespace.
    const std::string find = "DISPLAY=" + display.name + " xdotool search --pid " +
                             std::to_string(ns.ProgramPidInside()) + " > /dev/null 2>&1";
    result.windowShown = WaitUntil([&] { return std::system(find.c_str()) == 0 || ns.ProgramEnded(); },
                                   std::chrono::seconds(120)) &&
                         !ns.ProgramEnded();
    ::kill(ns.ProgramPid(), SIGTERM);
    result.ended = WaitUntil([&] { return ns.ProgramEnded(); });
    result.processes = ns.Members();
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    return result;
}
