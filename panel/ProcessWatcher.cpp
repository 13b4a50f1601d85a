#include "ProcessWatcher.h"

#include "ProfileFile.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>

CProcessWatcher::CProcessWatcher(std::string programFolder, const Clock& clock, std::string serverName,
                                 std::string procRoot)
    : m_folder(std::move(programFolder)), m_clock(clock), m_serverName(std::move(serverName)),
      m_procRoot(std::move(procRoot))
{}

CProcessWatcher::~CProcessWatcher()
{
    Reap();
}

void CProcessWatcher::LoadProcessList()
{
    ProfileFile file(ConfigPath());
    uint32_t count = file.GetInt("ProcessServer", "count", 4);
    m_show = file.GetInt("ProcessServer", "show", 1);
    if (count > kMaxEntries) {
        std::fprintf(stderr, "%s: [ProcessServer] count %u: only the first %zu programs are watched\n",
                     ConfigPath().c_str(), count, kMaxEntries);
        count = kMaxEntries;
    }
    m_entries.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const std::string key = "item" + std::to_string(i);
        std::string item = file.GetString("ProcessServer", key, "", SIZE_MAX);
        if (item.size() > kMaxItemBytes) {
            std::fprintf(stderr, "%s: [ProcessServer] %s is longer than %zu bytes and is not watched\n",
                         ConfigPath().c_str(), key.c_str(), kMaxItemBytes);
            continue;
        }
        m_entries.push_back({0, std::move(item), false});
    }
}

CProcessWatcher::Command CProcessWatcher::CommandOf(const WatchedProgram& entry) const
{
    return {CommandProgramPath(entry.commandLine, m_folder), CommandArguments(entry.commandLine)};
}

void CProcessWatcher::ScanProcesses()
{
    m_running = ::ScanProcesses(m_procRoot);
}

void CProcessWatcher::StartMissingProcesses()
{
    for (WatchedProgram& entry : m_entries) {
        entry.running = false;
        entry.pid = 0;
        const Command command = CommandOf(entry);
        if (command.path.empty())
            continue;
        // Only the command this folder starts counts: another installation's
        // server of the same name serves other clients on other ports, and the
        // same program with other arguments is someone else's work.
        const auto found = std::find_if(m_running.begin(), m_running.end(), [&](const RunningProcessInfo& p) {
            return SameProgramPath(p.path, command.path) && p.args == command.args;
        });
        if (found != m_running.end()) {
            entry.pid = found->pid;
            entry.running = true;
        }
    }
    for (const WatchedProgram& entry : m_entries) {
        Command command = CommandOf(entry);
        // An empty item names nothing to start.
        if (entry.running || command.path.empty())
            continue;
        const pid_t pid = SpawnCommandLine(entry.commandLine, m_folder, m_show != 0);
        if (pid > 0)
            m_children.push_back({pid, std::move(command)});
    }
}

void CProcessWatcher::WatchPass()
{
    Reap();
    const uint32_t now = m_clock.TickMs();
    std::erase_if(m_stopping, [&](Stopping& s) {
        if (s.handle.Ended())
            return true;
        if (TickDiff(now, s.askedAt) < static_cast<int32_t>(kStopGraceMs))
            return false;
        s.handle.Signal(SIGKILL);
        return true;
    });
    ScanProcesses();
    StartMissingProcesses();
}

std::vector<pid_t> CProcessWatcher::Children() const
{
    std::vector<pid_t> pids;
    for (const Child& child : m_children)
        pids.push_back(child.pid);
    return pids;
}

void CProcessWatcher::Stop(pid_t pid, const Command& command)
{
    ProcessHandle handle = ProcessHandle::Open(pid, command.path, command.args, m_procRoot);
    if (!handle.Valid() || !handle.Signal(SIGTERM))
        return;
    m_stopping.push_back({std::move(handle), m_clock.TickMs()});
}

void CProcessWatcher::KillWatchedProcesses(int graceMs)
{
    for (const WatchedProgram& entry : m_entries)
        Stop(static_cast<pid_t>(entry.pid), CommandOf(entry));
    // One started after the last scan is known by its id only as a child.
    for (const Child& child : m_children)
        if (std::none_of(m_stopping.begin(), m_stopping.end(),
                         [&](const Stopping& s) { return s.handle.Pid() == child.pid; }))
            Stop(child.pid, child.command);
    // One grace period for all of them: each wait takes what is left of it.
    const uint32_t start = m_clock.TickMs();
    for (Stopping& s : m_stopping) {
        const int left = std::max(0, graceMs - TickDiff(m_clock.TickMs(), start));
        if (!s.handle.WaitEnded(left) && s.handle.Signal(SIGKILL))
            s.handle.WaitEnded(1000);
    }
    m_stopping.clear();
    Reap();
}

void CProcessWatcher::OnRebootServer()
{
    for (const WatchedProgram& entry : m_entries)
        if (SameProgramName(entry.commandLine, m_serverName))
            Stop(static_cast<pid_t>(entry.pid), CommandOf(entry));
}

void CProcessWatcher::Reap()
{
    std::erase_if(m_children, [](const Child& child) { return waitpid(child.pid, nullptr, WNOHANG) != 0; });
}
