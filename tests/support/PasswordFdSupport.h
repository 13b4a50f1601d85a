#pragma once
// What the clients' program tests of `--password-fd N` share: the kinds of
// descriptor that give no password, a server port that only listens, and a
// look at a program waiting in a read.
#include <arpa/inet.h>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

// Descriptor N of a program about to start, made in its child before exec.
enum class NoPasswordFd
{
    NotOpen,   // a number the caller did not open
    WriteOnly, // the writing end of a pipe
    EmptyPipe, // a pipe whose writer ended without writing
};

inline const char* Describe(NoPasswordFd kind)
{
    switch (kind) {
    case NoPasswordFd::NotOpen:
        return "not open";
    case NoPasswordFd::WriteOnly:
        return "write-only";
    case NoPasswordFd::EmptyPipe:
        return "empty pipe";
    }
    return "";
}

inline void MakeNoPasswordFd(NoPasswordFd kind, int fd)
{
    int ends[2] = {-1, -1};
    if (kind != NoPasswordFd::NotOpen && ::pipe(ends) != 0)
        ::_exit(126);
    switch (kind) {
    case NoPasswordFd::NotOpen:
        ::close(fd);
        return;
    case NoPasswordFd::WriteOnly:
        ::dup2(ends[1], fd);
        break;
    case NoPasswordFd::EmptyPipe:
        ::dup2(ends[0], fd);
        break;
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

// A loopback port that listens and never answers: a login the program tried
// shows as a connection waiting in its queue.
class ListeningPort
{
public:
    ListeningPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            port = ntohs(sa.sin_port);
    }
    ~ListeningPort() { ::close(m_fd); }
    ListeningPort(const ListeningPort&) = delete;
    ListeningPort& operator=(const ListeningPort&) = delete;

    bool Reached() const
    {
        pollfd waiting{m_fd, POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 1;
    }

    uint16_t port = 0;

private:
    int m_fd = -1;
};

// Whether `pid` sits in a read of its descriptor `fd`: a blocked system call
// shows its number and first argument in /proc.
inline bool WaitsInRead(pid_t pid, int fd)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string first;
    return static_cast<bool>(in >> number >> first) && number == SYS_read &&
           std::stol(first, nullptr, 16) == fd;
}

// What a program wrote to the pipe it was given as standard error, once it ended.
inline std::string DrainPipe(int fd)
{
    std::string text;
    char buffer[512];
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}
