#pragma once
#include <string>

// Sends one state text ("READY=1", "STOPPING=1") to the service manager's
// socket named by $NOTIFY_SOCKET (a path, or '@' for the abstract namespace).
// Returns 1 when sent, 0 when no socket is named, -1 when sending failed.
int SdNotify(const std::string& state);
