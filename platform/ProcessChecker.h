#pragma once
#include <string>

// Counts running programs by their base name, as the panel and the terminal
// client do to keep to their number of instances. Only the caller's own
// processes count: those of its user (effective uid) in its PID namespace,
// so another user's copies, or copies in a container or sandbox of their
// own, never keep a program from starting.
class CProcessChecker
{
public:
    // True when at least two of the caller's processes are named `name` (any
    // letter case): the caller itself and another one.
    static bool IsAlreadyRunning(const std::string& name, const std::string& procRoot = "/proc");
    // The caller's live processes named `name` (any letter case), itself included.
    static int CountRunning(const std::string& name, const std::string& procRoot = "/proc");
};
