#include "ProcessScan.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace {
std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

std::string_view BaseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The state letter of /proc/<pid>/stat: after the name in parentheses, which may itself hold ')'.
char ProcessState(const std::string& procDir)
{
    const std::string stat = ReadSmallFile(procDir + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

// Through syscall(): the C library's header for these lacks C linkage in C++.
int PidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSendSignal(int fd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

bool ExecutableFile(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> args;
    for (size_t pos = 0; pos < commandLine.size();) {
        const size_t start = commandLine.find_first_not_of(' ', pos);
        if (start == std::string::npos)
            break;
        const size_t end = std::min(commandLine.find(' ', start), commandLine.size());
        args.push_back(commandLine.substr(start, end - start));
        pos = end;
    }
    return args;
}

// `path` with every link resolved, as /proc shows a running program's
// executable; a missing file keeps its name in its resolved folder.
std::string ResolvedPath(const std::string& path)
{
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string result(resolved);
        std::free(resolved);
        return result;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string result(resolved);
    std::free(resolved);
    if (result.back() != '/')
        result += '/';
    return result + path.substr(slash + 1);
}

// The words of /proc/<pid>/cmdline, each ended by a NUL; an empty word is an
// empty argument.
std::vector<std::string> CmdlineWords(const std::string& cmdline)
{
    std::vector<std::string> words;
    for (size_t start = 0; start < cmdline.size();) {
        const size_t end = std::min(cmdline.find('\0', start), cmdline.size());
        words.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The effective uid on the "Uid:" line of /proc/<pid>/status (real, effective, saved, file system).
uint32_t EffectiveUid(const std::string& procDir)
{
    const std::string status = ReadSmallFile(procDir + "/status");
    const size_t line = status.find("\nUid:");
    if (line == std::string::npos)
        return UINT32_MAX;
    unsigned effective = 0;
    return std::sscanf(status.c_str() + line + 5, "%*u %u", &effective) == 1 ? effective : UINT32_MAX;
}

// The target of a namespace link ("pid:[4026531836]"); empty when it cannot be read.
std::string LinkTarget(const std::string& path)
{
    char target[256];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// What /proc shows of one running process; false when it is gone or a zombie.
bool ReadProcess(const std::string& procRoot, pid_t pid, RunningProcessInfo& info)
{
    const std::string dir = procRoot + "/" + std::to_string(pid);
    const char state = ProcessState(dir);
    if (state == '\0' || state == 'Z' || state == 'X')
        return false;
    info.pid = static_cast<uint32_t>(pid);
    info.uid = EffectiveUid(dir);
    info.pidNamespace = LinkTarget(dir + "/ns/pid");
    const std::vector<std::string> words = CmdlineWords(ReadSmallFile(dir + "/cmdline"));
    if (!words.empty())
        info.args.assign(words.begin() + 1, words.end());
    char target[4096];
    const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string_view path(target, static_cast<size_t>(n));
        // A program whose file was replaced after it started still runs under its name.
        constexpr std::string_view kDeleted = " (deleted)";
        if (path.size() > kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted)
            path.remove_suffix(kDeleted.size());
        info.path = std::string(path);
        info.name = std::string(BaseName(path));
        return true;
    }
    if (!words.empty())
        info.name = std::string(BaseName(words.front()));
    return true;
}
} // namespace

bool SameProgramName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool SameProgramPath(std::string_view a, std::string_view b)
{
    const size_t slashA = a.rfind('/');
    const size_t slashB = b.rfind('/');
    return slashA != std::string_view::npos && slashB != std::string_view::npos &&
           a.substr(0, slashA) == b.substr(0, slashB) &&
           SameProgramName(a.substr(slashA + 1), b.substr(slashB + 1));
}

std::string OwnPidNamespace(const std::string& procRoot)
{
    return LinkTarget(procRoot + "/self/ns/pid");
}

std::string ProcessBaseName(pid_t pid, const std::string& procRoot)
{
    RunningProcessInfo info;
    return ReadProcess(procRoot, pid, info) ? info.name : std::string();
}

std::string ProcessExecutablePath(pid_t pid, const std::string& procRoot)
{
    RunningProcessInfo info;
    return ReadProcess(procRoot, pid, info) ? info.path : std::string();
}

std::vector<RunningProcessInfo> ScanProcesses(const std::string& procRoot)
{
    std::vector<RunningProcessInfo> processes;
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir)
        return processes;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])) || *end != '\0' || pid == 0)
            continue;
        RunningProcessInfo info;
        if (ReadProcess(procRoot, static_cast<pid_t>(pid), info) && !info.name.empty())
            processes.push_back(std::move(info));
    }
    ::closedir(dir);
    return processes;
}

std::string CommandProgramPath(const std::string& commandLine, const std::string& programFolder)
{
    const std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty())
        return {};
    const std::string& executable = args.front();
    if (executable.find('/') != std::string::npos)
        return ResolvedPath(executable);
    if (!programFolder.empty() && ExecutableFile(programFolder + executable))
        return ResolvedPath(programFolder + executable);
    // Along PATH as execvp looks: an empty entry is the current folder.
    const char* search = std::getenv("PATH");
    const std::string_view path = search ? search : "/bin:/usr/bin";
    for (size_t pos = 0; pos <= path.size();) {
        const size_t end = std::min(path.find(':', pos), path.size());
        const std::string folder(end > pos ? path.substr(pos, end - pos) : ".");
        if (ExecutableFile(folder + "/" + executable))
            return ResolvedPath(folder + "/" + executable);
        pos = end + 1;
    }
    return programFolder.empty() ? std::string() : ResolvedPath(programFolder + executable);
}

std::vector<std::string> CommandArguments(const std::string& commandLine)
{
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (!args.empty())
        args.erase(args.begin());
    return args;
}

pid_t SpawnCommandLine(const std::string& commandLine, const std::string& programFolder, bool hidden)
{
    std::vector<std::string> args = SplitCommandLine(commandLine);
    const std::string path = CommandProgramPath(commandLine, programFolder);
    if (args.empty() || path.empty())
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (hidden)
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return result == 0 ? pid : -1;
}

ProcessHandle::~ProcessHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : m_fd(other.m_fd), m_pid(other.m_pid)
{
    other.m_fd = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_pid = other.m_pid;
        other.m_fd = -1;
    }
    return *this;
}

ProcessHandle ProcessHandle::Open(pid_t pid, std::string_view programPath,
                                  const std::vector<std::string>& args, const std::string& procRoot)
{
    ProcessHandle handle;
    if (pid <= 0)
        return handle;
    const int fd = PidfdOpen(pid);
    if (fd < 0)
        return handle;
    handle.m_fd = fd;
    handle.m_pid = pid;
    // The program is read after the pidfd is held, and counts only if the
    // process was still running after the read: the id then still named it.
    RunningProcessInfo info;
    if (!ReadProcess(procRoot, pid, info) || !SameProgramPath(info.path, programPath) || info.args != args ||
        handle.Ended())
        return ProcessHandle();
    return handle;
}

ProcessHandle ProcessHandle::OpenChild(pid_t pid)
{
    ProcessHandle handle;
    if (pid <= 0)
        return handle;
    handle.m_fd = PidfdOpen(pid);
    handle.m_pid = handle.m_fd >= 0 ? pid : 0;
    return handle;
}

bool ProcessHandle::Signal(int signal) const
{
    return m_fd >= 0 && PidfdSendSignal(m_fd, signal) == 0;
}

bool ProcessHandle::Ended() const
{
    return WaitEnded(0);
}

bool ProcessHandle::WaitEnded(int timeoutMs) const
{
    if (m_fd < 0)
        return true;
    pollfd p{m_fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return n != 0;
}
