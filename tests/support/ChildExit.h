#pragma once
// Waiting for a child program of a test to end.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>

#include "WaitUntil.h"

// The exit code (128 + the signal for one ended by a signal), or -1 while it
// still runs after `limit`.
inline int WaitExit(pid_t pid, std::chrono::milliseconds limit)
{
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The exit code, or -1 when it still runs after `limit`, and then it is ended.
inline int WaitExitOrEnd(pid_t pid, std::chrono::milliseconds limit)
{
    const int code = WaitExit(pid, limit);
    if (code == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return code;
}
