#pragma once
// Locks on settings files as tests need them: one a live writer holds, and
// every lock another user can take in a folder, as a user sharing the
// machine might take them to hold the suite's writes up.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "OtherUser.h"

// The names in `folder`, sorted.
inline std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lock file of a settings file (`<name>.lock`) as a live writer holds it:
// made by this process, with its pid, and flocked, until Release.
class HeldLock
{
public:
    explicit HeldLock(std::string path) : m_path(std::move(path))
    {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
            return;
        const std::string text = std::to_string(::getpid()) + "\ntest\nlocalhost\n";
        m_held = ::write(m_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool Held() const { return m_held; }
    void Release()
    {
        if (m_fd < 0)
            return;
        ::unlink(m_path.c_str());
        ::close(m_fd);
        m_fd = -1;
        m_held = false;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_held = false;
};

// Starts a process of the other user (OtherUser.h) that takes an exclusive
// flock on `folder` and on every file and folder under it that it can open,
// and holds them until it is killed. Its pid once it holds them, -1 when it
// could not start. Only root can start it.
inline pid_t HoldEveryLockAsOtherUser(const std::string& folder)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        other_user::Become();
        std::vector<std::string> paths{folder};
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 folder, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            paths.push_back(it->path().string());
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::flock(fd, LOCK_EX | LOCK_NB); // held until the process ends
        }
        if (::write(ready[1], "r", 1) != 1)
            _exit(125);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char go = 0;
    const bool held = pid > 0 && ::read(ready[0], &go, 1) == 1;
    ::close(ready[0]);
    if (pid > 0 && !held) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}
