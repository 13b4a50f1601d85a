#pragma once
// The real server program in a program folder of its own: its binary, a
// config.INI on free loopback ports with the given password and address (or a
// given settings file on those ports), and an empty log/ folder. It runs with
// that folder as its current folder; its console output is kept in out.txt.
// The test target defines VELKRON_PROGRAM, the path of the built program.
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "FreePort.h"
#include "WaitUntil.h"

class Velkron
{
    using milliseconds = std::chrono::milliseconds;

public:
    explicit Velkron(const std::string& password = "pw", const std::string& ipAddr = "127.0.0.1")
    {
        char folder[] = "/tmp/velkron-program-XXXXXX";
        if (mkdtemp(folder))
            m_dir = folder;
        tcpPort = FreePort(SOCK_STREAM);
        udpPort = FreePort(SOCK_DGRAM);
        CopyIn(VELKRON_PROGRAM, "velkron");
        std::filesystem::create_directory(m_dir / "log");
        std::ofstream(m_dir / "config.INI", std::ios::binary)
            << "[Server]\nMcuNo=10000\nIPAddr=" << ipAddr << "\nPassword=" << password
            << "\nTCPPort=" << tcpPort << "\nAudioPort=" << udpPort << "\n";
    }
    ~Velkron()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_dir, ec);
    }
    Velkron(const Velkron&) = delete;
    Velkron& operator=(const Velkron&) = delete;

    // Copies `from` into the program folder as `name`. Copies and forks take
    // turns: a copy made while another thread of the test forks leaves its
    // writing descriptor open in that child and in the program it runs, and
    // the exec of the copied program then fails (ETXTBSY).
    void CopyIn(const std::filesystem::path& from, const std::string& name)
    {
        std::lock_guard<std::mutex> turn(CopyOrForkTurn());
        std::filesystem::copy_file(from, m_dir / name);
    }

    // Puts the settings file `path` in place of config.INI, its TCPPort and
    // AudioPort changed to the free ports.
    void UseSettings(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(m_dir / "config.INI", std::ios::binary | std::ios::trunc);
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with("TCPPort="))
                line = "TCPPort=" + std::to_string(tcpPort);
            else if (line.starts_with("AudioPort="))
                line = "AudioPort=" + std::to_string(udpPort);
            out << line << "\n";
        }
    }

    // Runs the program as another user and group (the caller is root), as an
    // operator might run it; the program folder is opened to others for that.
    void RunAs(uid_t uid, gid_t gid)
    {
        m_runAs = {uid, gid};
        std::filesystem::permissions(
            m_dir, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
            std::filesystem::perm_options::add);
    }

    // The descriptor limits the program starts with (the caller's when not given).
    void LimitDescriptors(rlim_t soft, rlim_t hard) { m_descriptors = rlimit{soft, hard}; }
    // The limit of processes and threads of the program's user it starts
    // with (prlimit --nproc): it holds for a user other than root (RunAs).
    void LimitThreads(rlim_t limit) { m_threads = rlimit{limit, limit}; }
    // One more "NAME=value" of the program's environment.
    void AddEnvironment(const std::string& entry) { m_environment.push_back(entry); }
    // The program's arguments after its name (none when not given).
    void SetArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }
    // The program's standard error goes to err.txt (Errors()), apart from its
    // standard output in out.txt (Console()).
    void SeparateErrors() { m_separateErrors = true; }
    // The kernel kills the program (SIGSYS) at its first socket(): a program
    // that ends on its own has bound and listened on nothing.
    void RefuseSockets() { m_refuseSockets = true; }
    // The program folder, its current folder, becomes one the program cannot
    // write to: as root, by running the program as nobody (root writes
    // anywhere), else by taking the owner's write permission away.
    void MakeReadOnly()
    {
        // Made now: the program could not create them.
        std::ofstream(m_dir / "out.txt", std::ios::app);
        std::ofstream(m_dir / "err.txt", std::ios::app);
        if (geteuid() == 0)
            RunAs(65534, 65534);
        else
            std::filesystem::permissions(m_dir,
                                         std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove);
    }

    // Starts the program, which ends with the thread that calls this, however
    // that thread ends: call it from one that outlives the program. With
    // `highDescriptors` every descriptor it opens is above 1024. With `console` (a descriptor of the caller) its standard
    // output and error go there instead of out.txt.
    bool Start(const std::string& notifySocket = "", bool highDescriptors = false, int console = -1)
    {
        const std::string folder = m_dir.string();
        const std::string program = (m_dir / "velkron").string();
        const std::string out = (m_dir / "out.txt").string();
        const std::string err = (m_dir / "err.txt").string();
        std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = getenv(name))
                env.push_back(std::string(name) + "=" + value);
        if (!notifySocket.empty())
            env.push_back("NOTIFY_SOCKET=" + notifySocket);
        env.insert(env.end(), m_environment.begin(), m_environment.end());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (std::string& argument : m_arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // socket(2) kills the process; every other call is allowed.
        static sock_filter refuseSockets[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog socketFilter{static_cast<unsigned short>(std::size(refuseSockets)), refuseSockets};
        rlimit wide{2048, 2048};
        getrlimit(RLIMIT_NOFILE, &wide);
        const bool canGoHigh = wide.rlim_max >= 2048;
        const pid_t test = getpid();

        {
            std::lock_guard<std::mutex> turn(CopyOrForkTurn());
            m_pid = fork();
        }
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            const int fd = console >= 0 ? console : open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(fd, 1);
            dup2(m_separateErrors ? open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : fd,
                 2);
            if (highDescriptors && canGoHigh) {
                wide.rlim_cur = 2048;
                setrlimit(RLIMIT_NOFILE, &wide);
                for (int n = 3; n <= 1100; ++n)
                    if (n != fd)
                        dup2(fd, n);
            }
            if (m_descriptors && setrlimit(RLIMIT_NOFILE, &*m_descriptors) != 0)
                _exit(124);
            if (m_threads && setrlimit(RLIMIT_NPROC, &*m_threads) != 0)
                _exit(123);
            if (m_runAs &&
                (setgroups(0, nullptr) != 0 || setgid(m_runAs->second) != 0 || setuid(m_runAs->first) != 0))
                _exit(125);
            if (m_refuseSockets && (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                                    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &socketFilter) != 0))
                _exit(122);
            // The program ends with the thread that started it, however the
            // test ends: one that crashed or was killed leaves no velkron
            // holding its ports. Set after the change of user, which clears it.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != test)
                _exit(121);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return m_pid > 0;
    }

    // The program's exit code, or -1 when it has not ended within `timeout`.
    int WaitExit(milliseconds timeout)
    {
        int status = 0;
        const bool ended = WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeout);
        if (!ended)
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // True once the program has ended, which WaitExit then reaps.
    bool Ended() const
    {
        siginfo_t info{};
        return m_pid > 0 &&
               waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == m_pid;
    }
    int Terminate(milliseconds timeout = std::chrono::seconds(10))
    {
        kill(m_pid, SIGTERM);
        return WaitExit(timeout);
    }

    std::string Console() const
    {
        std::ifstream in(m_dir / "out.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The standard error of a program started after SeparateErrors().
    std::string Errors() const
    {
        std::ifstream in(m_dir / "err.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // True once the program has started `runs` times in this folder; its ports are open then.
    bool WaitStarted(size_t runs = 1) const
    {
        return WaitUntil([&] {
            const std::string all = Console();
            size_t count = 0;
            for (size_t at = all.find("Server startup success!"); at != std::string::npos;
                 at = all.find("Server startup success!", at + 1))
                ++count;
            return count >= runs;
        });
    }
    // The files in log/; none when there is no log/.
    std::vector<std::string> LogFiles() const
    {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir / "log", ec))
            files.push_back(entry.path().string());
        return files;
    }
    void RemoveLogFolder() { std::filesystem::remove_all(m_dir / "log"); }

    // True once the command port takes connections.
    bool WaitListening() const
    {
        return WaitUntil([&] {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(tcpPort);
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
            close(fd);
            return ok;
        });
    }
    const std::filesystem::path& Folder() const { return m_dir; }

    // The running program's process id, -1 when it is not running.
    pid_t Pid() const { return m_pid; }

    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;

private:
    static std::mutex& CopyOrForkTurn()
    {
        static std::mutex turn;
        return turn;
    }

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    std::optional<std::pair<uid_t, gid_t>> m_runAs;
    std::optional<rlimit> m_descriptors;
    std::optional<rlimit> m_threads;
    std::vector<std::string> m_environment;
    std::vector<std::string> m_arguments;
    bool m_separateErrors = false;
    bool m_refuseSockets = false;
};
