#include "ProcessChecker.h"

#include "ProcessScan.h"

bool CProcessChecker::IsAlreadyRunning(const std::string& name, const std::string& procRoot)
{
    return CountRunning(name, procRoot) >= 2;
}

int CProcessChecker::CountRunning(const std::string& name, const std::string& procRoot)
{
    int matches = 0;
    for (const RunningProcessInfo& process : ScanProcesses(procRoot))
        if (SameProgramName(process.name, name))
            ++matches;
    return matches;
}
