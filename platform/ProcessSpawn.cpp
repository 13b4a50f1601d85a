#include "ProcessSpawn.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {
constexpr int kSecretFd = 3;

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
} // namespace

std::string OwnProgramPath()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return std::string(path, static_cast<size_t>(n));
}

pid_t SpawnWithSecret(const std::string& program, const std::vector<std::string>& args, std::string_view secret)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // A password fits the pipe's buffer, so it is written before the child
    // starts and the parent never waits on the child to read it.
    const bool written = WriteAll(fds[1], secret);
    close(fds[1]);
    if (!written) {
        close(fds[0]);
        return -1;
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // dup2 onto the same number would keep the close-on-exec flag.
    if (fds[0] == kSecretFd) {
        const int moved = fcntl(fds[0], F_DUPFD_CLOEXEC, kSecretFd + 1);
        close(fds[0]);
        fds[0] = moved;
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (fds[0] >= 0 && posix_spawn_file_actions_adddup2(&actions, fds[0], kSecretFd) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions, kSecretFd + 1) == 0) {
        if (posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ) != 0)
            pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (fds[0] >= 0)
        close(fds[0]);
    return pid;
}
