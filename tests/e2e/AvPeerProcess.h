#pragma once
// An AvPeer process with its standard input and output on pipes, for the
// end-to-end tests and the latency benchmark.
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class AvPeerProcess
{
public:
    AvPeerProcess(const char* program, const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program));
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program, argv.data());
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~AvPeerProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_in);
        ::close(m_out);
    }
    AvPeerProcess(const AvPeerProcess&) = delete;
    AvPeerProcess& operator=(const AvPeerProcess&) = delete;

    // The next whole line of the peer's output; false when none comes in time.
    bool ReadLine(std::string& line, int timeoutMs = 15000)
    {
        line.clear();
        while (true) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            char c;
            if (::read(m_out, &c, 1) != 1)
                return false;
            if (c == '\n')
                return true;
            line += c;
        }
    }
    // The number after `key` on the peer's output, 0 when it does not come.
    // The limit only bounds a failing test: a loaded machine may take a
    // sanitizer build's peer long to start, log in and answer.
    uint64_t Read(const std::string& key, int timeoutMs = 60000)
    {
        std::string line;
        while (ReadLine(line, timeoutMs))
            if (line.rfind(key + " ", 0) == 0)
                return std::stoull(line.substr(key.size() + 1));
        return 0;
    }
    // The lines up to the one starting with `endKey`, that one left out.
    std::vector<std::string> ReadUntil(const std::string& endKey, int timeoutMs = 15000)
    {
        std::vector<std::string> lines;
        std::string line;
        while (ReadLine(line, timeoutMs) && line.rfind(endKey + " ", 0) != 0)
            lines.push_back(line);
        return lines;
    }
    bool Say(const std::string& line)
    {
        const std::string text = line + "\n";
        return ::write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The exit status once the peer has quit, -1 when it did not in time.
    int Quit()
    {
        Say("quit");
        int status = -1;
        for (int i = 0; i < 3000 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!WIFEXITED(status))
            return -1;
        m_pid = -1;
        return WEXITSTATUS(status);
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
};
