#include "ProcessChecker.h"

#include "ProcessScan.h"

#include <unistd.h>

bool CProcessChecker::IsAlreadyRunning(const std::string& name, const std::string& procRoot)
{
    return CountRunning(name, procRoot) >= 2;
}

int CProcessChecker::CountRunning(const std::string& name, const std::string& procRoot)
{
    const uint32_t user = ::geteuid();
    const std::string pidNamespace = OwnPidNamespace(procRoot);
    int matches = 0;
    for (const RunningProcessInfo& process : ScanProcesses(procRoot))
        if (process.uid == user && !pidNamespace.empty() && process.pidNamespace == pidNamespace &&
            SameProgramName(process.name, name))
            ++matches;
    return matches;
}
