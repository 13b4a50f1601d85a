#pragma once
#include <string>

// Counts running programs by their base name, as the panel and the terminal
// client do to keep to one instance.
class CProcessChecker
{
public:
    // True when at least two processes are named `name` (any letter case):
    // the caller's own process and another one.
    static bool IsAlreadyRunning(const std::string& name, const std::string& procRoot = "/proc");
    // The live processes named `name` (any letter case), the caller's own included.
    static int CountRunning(const std::string& name, const std::string& procRoot = "/proc");
};
