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
        } else if (const pid_t child = StartedChild(command)) {
            // Its own start for the entry, not yet ended, though the scan did not
            // show the command: still in its exec, or it has changed its command
            // line since. Another one would run beside it.
            entry.pid = static_cast<uint32_t>(child);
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

bool CProcessWatcher::IsChild(pid_t pid) const
{
    return std::any_of(m_children.begin(), m_children.end(), [&](const Child& c) { return c.pid == pid; });
}

ProcessHandle CProcessWatcher::Open(pid_t pid, const Command& command) const
{
    // The start returns while the child is still in its exec, before its
    // arguments are in place: read then, it would not be the command's. Until
    // it is reaped, its id is its own.
    if (pid > 0 && IsChild(pid))
        return ProcessHandle::OpenChild(pid);
    return ProcessHandle::Open(pid, command.path, command.args, m_procRoot);
}

pid_t CProcessWatcher::StartedChild(const Command& command) const
{
    const auto child = std::find_if(m_children.begin(), m_children.end(), [&](const Child& c) {
        return c.command.path == command.path && c.command.args == command.args;
    });
    return child != m_children.end() ? child->pid : 0;
}

pid_t CProcessWatcher::RunningPid(const WatchedProgram& entry, const Command& command) const
{
    // One started after the last scan is known by its id only as a child.
    return entry.pid != 0 ? static_cast<pid_t>(entry.pid) : StartedChild(command);
}

void CProcessWatcher::KillWatchedProcesses(int graceMs)
{
    std::vector<ProcessHandle> stopping;
    const auto ask = [&](pid_t pid, const Command& command) {
        ProcessHandle handle = Open(pid, command);
        if (handle.Valid() && handle.Signal(SIGTERM))
            stopping.push_back(std::move(handle));
    };
    for (const WatchedProgram& entry : m_entries)
        ask(static_cast<pid_t>(entry.pid), CommandOf(entry));
    // One started after the last scan is known by its id only as a child.
    for (const Child& child : m_children)
        if (std::none_of(stopping.begin(), stopping.end(),
                         [&](const ProcessHandle& h) { return h.Pid() == child.pid; }))
            ask(child.pid, child.command);
    // One grace period for all of them: each wait takes what is left of it.
    const uint32_t start = m_clock.TickMs();
    for (const ProcessHandle& handle : stopping) {
        const int left = std::max(0, graceMs - TickDiff(m_clock.TickMs(), start));
        if (!handle.WaitEnded(left) && handle.Signal(SIGKILL))
            handle.WaitEnded(kKillWaitMs);
    }
    Reap();
}

void CProcessWatcher::OnRebootServer()
{
    // Ended at once, as the server's own crash would end it: every client sees
    // a lost connection and comes back once the next pass has started the
    // server again. An orderly stop would tell them the conference ended, and
    // the full client takes that as the end.
    for (const WatchedProgram& entry : m_entries) {
        if (!SameProgramName(entry.commandLine, m_serverName))
            continue;
        const Command command = CommandOf(entry);
        const ProcessHandle handle = Open(RunningPid(entry, command), command);
        // Ended before the next scan, so that the scan does not count it as running.
        if (handle.Valid() && handle.Signal(SIGKILL))
            handle.WaitEnded(kKillWaitMs);
    }
}

void CProcessWatcher::Reap()
{
    std::erase_if(m_children, [](const Child& child) { return waitpid(child.pid, nullptr, WNOHANG) != 0; });
}
