#pragma once
// A program started as the only child of a PID namespace's first process,
// which does nothing but wait: whatever the program starts, and leaves behind
// when it ends, stays in the namespace, where this test sees it; ending the
// namespace ends all of it. The namespace has a /proc of its own, so the
// program sees only its own processes.
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class PidNamespace
{
public:
    // Runs `argv` (a program path first); `inChild` prepares its process
    // before it runs. Ok() is false where no namespace may be made here.
    PidNamespace(std::vector<std::string> argv, const std::function<void()>& inChild)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_outer = ::fork();
        if (m_outer == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ready[0]);
            if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(kRefused);
            const pid_t first = ::fork();
            if (first == 0)
                RunFirst(argv, inChild, ready[1]);
            ::close(ready[1]);
            int status = 0;
            ::waitpid(first, &status, 0);
            ::_exit(0);
        }
        ::close(ready[1]);
        pid_t inside = 0;
        const bool started = m_outer > 0 && ::read(ready[0], &inside, sizeof inside) == sizeof inside;
        ::close(ready[0]);
        if (!started) {
            int status = 0;
            if (m_outer > 0)
                ::waitpid(m_outer, &status, 0);
            m_outer = -1;
            return;
        }
        m_first = FirstProcess();
        m_program = Outside(inside);
        m_programInside = inside;
    }
    ~PidNamespace()
    {
        if (m_first > 0)
            ::kill(m_first, SIGKILL);
        if (m_outer > 0)
            ::waitpid(m_outer, nullptr, 0);
    }
    PidNamespace(const PidNamespace&) = delete;
    PidNamespace& operator=(const PidNamespace&) = delete;

    bool Ok() const { return m_first > 0 && m_program > 0; }

    // The processes of the namespace besides its first, as "pid (name)" with
    // the pid seen from here.
    std::vector<std::string> Members() const
    {
        std::vector<std::string> found;
        const std::string ns = NamespaceOf(m_first);
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string id = entry.path().filename().string();
            if (id.find_first_not_of("0123456789") != std::string::npos || std::stoi(id) == m_first ||
                NamespaceOf(std::stoi(id)) != ns)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (std::getline(stat, line) && line.find(") Z") == std::string::npos)
                found.push_back(line.substr(0, line.rfind(')') + 1));
        }
        return found;
    }
    // The program's pid seen from here and inside the namespace.
    pid_t ProgramPid() const { return m_program; }
    pid_t ProgramPidInside() const { return m_programInside; }
    // Whether the program ended (and its namespace's first process took its status).
    bool ProgramEnded() const
    {
        return StatusField(m_program, "NSpid", 1) != std::to_string(m_programInside) ||
               StatusField(m_program, "State", 0) == "Z";
    }

private:
    static constexpr int kRefused = 77;

    [[noreturn]] static void RunFirst(std::vector<std::string>& argv, const std::function<void()>& inChild,
                                      int ready)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            ::_exit(kRefused);
        const pid_t program = ::fork();
        if (program == 0) {
            ::close(ready);
            inChild();
            std::vector<char*> words;
            for (std::string& w : argv)
                words.push_back(w.data());
            words.push_back(nullptr);
            ::execv(words[0], words.data());
            ::_exit(127);
        }
        [[maybe_unused]] const ssize_t n = ::write(ready, &program, sizeof program);
        ::close(ready);
        // Orphans come here: the ended ones are reaped, the running ones stay.
        for (;;)
            if (::wait(nullptr) < 0 && errno == ECHILD)
                ::pause();
    }

    static std::string NamespaceOf(pid_t pid)
    {
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", ec).string();
    }
    // Word `index` of the status line `name`.
    static std::string StatusField(pid_t pid, const std::string& name, int index)
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(name + ":", 0) == 0) {
                std::istringstream words(line.substr(name.size() + 1));
                std::string word;
                for (int i = 0; i <= index && words >> word; ++i) {
                }
                return word;
            }
        return {};
    }
    pid_t FirstProcess() const
    {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string id = entry.path().filename().string();
            if (id.find_first_not_of("0123456789") == std::string::npos &&
                StatusField(std::stoi(id), "PPid", 0) == std::to_string(m_outer))
                return std::stoi(id);
        }
        return 0;
    }
    // The pid seen from here of the namespace's process `inside`.
    pid_t Outside(pid_t inside) const
    {
        const std::string ns = NamespaceOf(m_first);
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string id = entry.path().filename().string();
            if (id.find_first_not_of("0123456789") == std::string::npos && NamespaceOf(std::stoi(id)) == ns &&
                StatusField(std::stoi(id), "NSpid", 1) == std::to_string(inside))
                return std::stoi(id);
        }
        return 0;
    }

    pid_t m_outer = -1;
    pid_t m_first = 0;
    pid_t m_program = 0;
    pid_t m_programInside = 0;
};
