#pragma once
// The full client teskor as a process the test starts from its program folder,
// logged in from its command line: the password goes through a pipe named by
// `--password-fd`, the rest of the login is in the words after it. Killed at
// the end unless a stop ended it first.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ClientChildEnvironment.h"
#include "ProgramFolder.h"
#include "WaitUntil.h"

class TeskorProcess
{
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Runs the teskor in `program` with its settings in `configHome` (made
    // when missing), in the client child environment with `environment` added.
    TeskorProcess(const ProgramFolder& program, const std::string& configHome,
                  const std::vector<std::string>& words, const std::string& password,
                  const Environment& environment = {})
    {
        std::filesystem::create_directories(configHome);
        int passwordPipe[2];
        if (::pipe(passwordPipe) != 0)
            return;
        const std::string path = program.folder + "teskor";
        std::vector<std::string> line = {path, "--password-fd", std::to_string(passwordPipe[0])};
        line.insert(line.end(), words.begin(), words.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(passwordPipe[1]);
            UseClientChildEnvironment(configHome);
            for (const auto& [name, value] : environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            if (::chdir(program.folder.c_str()) != 0)
                _exit(126);
            std::vector<char*> argv;
            for (std::string& word : line)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            _exit(127);
        }
        ::close(passwordPipe[0]);
        [[maybe_unused]] const ssize_t n = ::write(passwordPipe[1], password.data(), password.size());
        ::close(passwordPipe[1]);
    }
    ~TeskorProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    TeskorProcess(const TeskorProcess&) = delete;
    TeskorProcess& operator=(const TeskorProcess&) = delete;

    // The running program's process id, -1 when it did not start or has ended.
    pid_t Pid() const { return m_pid; }

    // The exit code after a stop signal, -1 when it still runs after `limit`
    // or is not running (a signal to pid -1 would reach every process).
    int Stop(std::chrono::milliseconds limit)
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit))
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
};
