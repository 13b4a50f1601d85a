#include "FrameRestart.h"

#include "ClientSettings.h"
#include "Logger.h"
#include "LoginParams.h"
#include "ProcessSpawn.h"

#include <chrono>
#include <thread>

void FrameRestart::StartAgain(const LoginParams& login, int waitMs, Logger* log) const
{
    const std::string program = programPath ? programPath() : OwnProgramPath();
    if (program.empty())
        return;
    if (wait)
        wait(waitMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    // SpawnWithSecret hands the password to the child on its descriptor 3.
    const std::vector<std::string> args = PasswordFdCommandLine(login, 3);
    const pid_t pid =
        spawn ? spawn(program, args, login.Password()) : SpawnWithSecret(program, args, login.Password());
    if (pid < 0 && log)
        log->Print(1, "could not start %s again\n", program.c_str());
}
