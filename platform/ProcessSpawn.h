#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Starting a new instance of a program, as the clients do to log in again
// after the server went away.

// The running program's own file, or "" when it cannot be read.
std::string OwnProgramPath();

// Starts `program` with `args` (argv[1] onwards) in a session of its own, so
// the new instance outlives the one that started it. `secret` reaches the
// child through a pipe on its descriptor 3, where no other process can read
// it; every other descriptor above 2 is closed in the child. The secret
// never appears on the command line. Answers the child's pid, or -1.
pid_t SpawnWithSecret(const std::string& program, const std::vector<std::string>& args, std::string_view secret);
