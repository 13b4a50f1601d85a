#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Clock.h"
#include "ProcessScan.h"

// One entry of the watch list.
struct WatchedProgram
{
    uint32_t pid = 0; // from the last scan; 0 when not found running
    std::string commandLine;
    bool running = false;
};

// The panel's watchdog: reads the programs to watch from [ProcessServer] of
// "config.INI" in the panel's folder, and at every pass starts those that no
// running process runs as it would start them itself: the same program file
// (its name in any letter case) with the same arguments, so a program of the
// same name from another folder, or the same program started by someone else
// with other arguments, is not its own. It ends only its own children not
// yet reaped, and processes it has just opened by their id and found still
// running that command.
class CProcessWatcher
{
public:
    static constexpr size_t kMaxEntries = 10;
    // Longer items are skipped: a cut path would start another program.
    static constexpr size_t kMaxItemBytes = 255;
    // How long a program asked to stop has before it is killed.
    static constexpr uint32_t kStopGraceMs = 5000;
    // How long a killed program is waited for: it ends as soon as the kernel has run it down.
    static constexpr int kKillWaitMs = 1000;

    // `programFolder` ends in '/'. `serverName` is the command line that
    // "Reboot Server" ends (the server program's name).
    explicit CProcessWatcher(std::string programFolder, const Clock& clock = Clock::System(),
                             std::string serverName = "velkron", std::string procRoot = "/proc");
    ~CProcessWatcher();
    CProcessWatcher(const CProcessWatcher&) = delete;
    CProcessWatcher& operator=(const CProcessWatcher&) = delete;

    std::string ConfigPath() const { return m_folder + "config.INI"; }

    void LoadProcessList();
    // Reaps ended children, scans, starts what is missing.
    void WatchPass();
    void ScanProcesses();
    void StartMissingProcesses();
    // Asks every watched program found running, and every program it started
    // itself, to stop; waits up to `graceMs` for all of them, kills the rest,
    // and reaps its children.
    void KillWatchedProcesses(int graceMs = kStopGraceMs);
    // Kills the server entries at once, one started by the last pass too; the
    // next pass starts them again.
    void OnRebootServer();

    const std::vector<WatchedProgram>& Entries() const { return m_entries; }
    bool HideStarted() const { return m_show != 0; }
    const std::vector<RunningProcessInfo>& RunningProcesses() const { return m_running; }
    // Children started and not yet reaped.
    std::vector<pid_t> Children() const;

private:
    // What an entry starts: the program file (CommandProgramPath; empty for an
    // empty item) and the arguments after it.
    struct Command
    {
        std::string path;
        std::vector<std::string> args;
    };
    struct Child
    {
        pid_t pid;
        Command command;
    };
    Command CommandOf(const WatchedProgram& entry) const;
    // A child of its own not yet reaped, whatever it runs; else invalid
    // unless `pid` still runs `command`.
    ProcessHandle Open(pid_t pid, const Command& command) const;
    bool IsChild(pid_t pid) const;
    // The first child started for `command` and not yet reaped; 0 for none.
    pid_t StartedChild(const Command& command) const;
    // The entry's process from the last scan, else the child started for it since; 0 for none.
    pid_t RunningPid(const WatchedProgram& entry, const Command& command) const;
    void Reap();

    std::string m_folder;
    const Clock& m_clock;
    std::string m_serverName;
    std::string m_procRoot;
    std::vector<WatchedProgram> m_entries;
    uint32_t m_show = 1;
    std::vector<RunningProcessInfo> m_running;
    std::vector<Child> m_children;
};
