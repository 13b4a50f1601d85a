#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

class Logger;
struct LoginParams;

// How a frame starts the program again after a lost connection, with the same
// login. Each part left empty is the real one: the running program's file, a
// blocking sleep on the calling thread, and SpawnWithSecret.
struct FrameRestart
{
    std::function<std::string()> programPath;
    std::function<void(int ms)> wait;
    std::function<pid_t(const std::string& program, const std::vector<std::string>& args,
                        std::string_view secret)>
        spawn;

    // When the program's own file can be read: waits `waitMs` (the server
    // needs a moment before it takes the same participant again), then starts
    // the program with `login` on its command line and the password on
    // descriptor 3, so that it shows in no process list. A start that fails
    // is logged.
    void StartAgain(const LoginParams& login, int waitMs, Logger* log) const;
};
