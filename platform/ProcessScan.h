#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// One running process found by a scan: its base name ("velkron"), id, the
// full path of its executable (empty when the link cannot be read: another
// user's process), the arguments it was started with after argv[0], the user
// it runs as (its effective uid) and its PID namespace (empty when that
// cannot be read: another user's process).
struct RunningProcessInfo
{
    std::string name;
    uint32_t pid = 0;
    std::string path;
    std::vector<std::string> args;
    uint32_t uid = UINT32_MAX;
    std::string pidNamespace;
};

// The processes of the machine from `procRoot` (/proc): the base name of each
// one's executable, or of its argv[0] when the executable link cannot be read
// (another user's process). Zombies are skipped: they no longer run anything.
std::vector<RunningProcessInfo> ScanProcesses(const std::string& procRoot = "/proc");

// The base name of one process as ScanProcesses gives it; empty when the
// process is gone, a zombie or has no name to read.
std::string ProcessBaseName(pid_t pid, const std::string& procRoot = "/proc");

// The full path of one process's executable as ScanProcesses gives it; empty
// when the process is gone, a zombie or its link cannot be read.
std::string ProcessExecutablePath(pid_t pid, const std::string& procRoot = "/proc");

// The PID namespace of the calling process, as RunningProcessInfo names one.
std::string OwnPidNamespace(const std::string& procRoot = "/proc");

// Program names compare without regard to letter case.
bool SameProgramName(std::string_view a, std::string_view b);

// Two executable paths name one program: the same folder, and names that
// compare without regard to letter case. A path without a folder names none.
bool SameProgramPath(std::string_view a, std::string_view b);

// The program that SpawnCommandLine starts for `commandLine`, as a full path
// with every link resolved: the executable in `programFolder` (ending in '/')
// first, then along PATH; one with a '/' as it stands. A program found nowhere
// is named where it was looked for first, in `programFolder`. Empty for a
// blank command line, or a program found nowhere without a `programFolder`.
std::string CommandProgramPath(const std::string& commandLine, const std::string& programFolder);

// The arguments SpawnCommandLine passes for `commandLine`: its words after the program.
std::vector<std::string> CommandArguments(const std::string& commandLine);

// Starts `commandLine` split at blanks, without a shell: the program is the
// one CommandProgramPath names. With `hidden` its standard input, output and
// error are /dev/null. The child starts with the default signal dispositions
// and an empty signal mask. Returns its id, or -1 (nothing to start, or it
// could not be started).
pid_t SpawnCommandLine(const std::string& commandLine, const std::string& programFolder, bool hidden);

// A process opened for signalling: a pidfd taken only while the process with
// that id still runs the expected program with the expected arguments, so a
// pid that has meanwhile been reused by an unrelated process is never signalled.
class ProcessHandle
{
public:
    ProcessHandle() = default;
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Invalid when the process has ended or does not run the program at
    // `programPath` (SameProgramPath) with exactly `args` after its argv[0].
    static ProcessHandle Open(pid_t pid, std::string_view programPath, const std::vector<std::string>& args,
                              const std::string& procRoot = "/proc");
    // The caller's own child that it has not yet waited for: until that wait
    // its id names no other process, so it is opened whatever it shows at the
    // moment (right after its start it may still be in the middle of its exec,
    // its arguments not yet in place). Once waited for, the id may name
    // another process: Open checks it then.
    static ProcessHandle OpenChild(pid_t pid);

    bool Valid() const { return m_fd >= 0; }
    pid_t Pid() const { return m_pid; }
    bool Signal(int signal) const;
    // True once the process has ended (a zombie counts as ended).
    bool Ended() const;
    // Waits up to `timeoutMs` for the end; true when it has ended.
    bool WaitEnded(int timeoutMs) const;

private:
    int m_fd = -1;
    pid_t m_pid = 0;
};
