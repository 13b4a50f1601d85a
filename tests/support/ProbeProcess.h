#pragma once
// Copies of the process probe (a program that waits until a signal ends it)
// under chosen names in a folder of their own, started and ended by the test
// alone. The test target defines PROBE_PROGRAM, the path of the built probe.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "WaitUntil.h"

class ProbeFolder
{
public:
    ProbeFolder()
    {
        char folder[] = "/tmp/process-probe-XXXXXX";
        if (mkdtemp(folder))
            m_dir = folder;
    }
    ~ProbeFolder()
    {
        for (pid_t pid : m_started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    ProbeFolder(const ProbeFolder&) = delete;
    ProbeFolder& operator=(const ProbeFolder&) = delete;

    // The folder with a trailing '/'.
    std::string Folder() const { return m_dir.string() + "/"; }
    // Puts a copy of the probe into the folder as `name`; its path.
    std::string Install(const std::string& name)
    {
        const auto path = m_dir / name;
        std::filesystem::copy_file(PROBE_PROGRAM, path, std::filesystem::copy_options::overwrite_existing);
        return path.string();
    }
    // Starts the copy `name` (installed first when missing); `inChild`
    // prepares the child before the copy runs. Its id, -1 on failure.
    pid_t Start(const std::string& name, const std::vector<std::string>& args = {},
                const std::function<void()>& inChild = {})
    {
        const std::string path =
            std::filesystem::exists(m_dir / name) ? (m_dir / name).string() : Install(name);
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            if (inChild)
                inChild();
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        if (pid > 0)
            m_started.push_back(pid);
        return pid;
    }
    // Ends and reaps one process that this folder started.
    void Stop(pid_t pid)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::erase(m_started, pid);
    }
    // Adopts a process started elsewhere on the test's behalf, so it is ended with the folder.
    void Adopt(pid_t pid) { m_started.push_back(pid); }

private:
    std::filesystem::path m_dir;
    std::vector<pid_t> m_started;
};

// True once /proc shows the process running the expected program with its
// arguments: its exec shows the new program's file a moment before its
// arguments are in place, and a scan in between would not find the command.
inline bool WaitExec(pid_t pid, const std::string& name)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    return WaitUntil([&] {
        char target[4096];
        const ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
        if (n <= 0 || !std::string(target, static_cast<size_t>(n)).ends_with("/" + name))
            return false;
        std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
        return cmdline.peek() != std::ifstream::traits_type::eof();
    });
}

// True once /proc shows the process ignoring SIGTERM (a probe started with
// "--ignore-term" has set its disposition; until then a SIGTERM ends it).
inline bool WaitIgnoresTerm(pid_t pid)
{
    return WaitUntil([&] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigIgn:", 0) == 0)
                return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        return false;
    });
}

// True while the process has ended but its parent has not reaped it.
inline bool IsZombie(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}
