#include "Logger.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::atomic<LogSink*> g_debuggerSink{nullptr};

void WriteAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // write failures are ignored, as a log must never stop its caller
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Backs a cut off at the buffer's end up to the start of the last whole UTF-8 character.
size_t TrimToCharacter(const char* text, size_t length)
{
    size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return length;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    size_t need = 1;
    if (lead >= 0xF0)
        need = 4;
    else if (lead >= 0xE0)
        need = 3;
    else if (lead >= 0xC0)
        need = 2;
    return (length - (start - 1) >= need) ? length : start - 1;
}

int Flock(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Whether fd is still the file that goes by `path`: another start may have
// rotated it away between the open and the lock.
bool IsCurrent(int fd, const std::string& path, struct stat& held)
{
    struct stat named
    {
    };
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Called holding the only lock on the file at `path`: it becomes the backup
// and a fresh file, already held, takes its name in one step, so no other
// start ever finds the name missing or unheld. The fresh file's descriptor, or
// -1 when that failed and the caller goes on appending to the old one.
int Rotate(const std::string& path)
{
    const std::string backup = path + ".bak";
    const std::string fresh = path + ".new";
    ::unlink(backup.c_str());
    if (::link(path.c_str(), backup.c_str()) != 0)
        return -1;
    ::unlink(fresh.c_str()); // left by a start that died here; only the lock holder gets this far
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    if (Flock(fd, LOCK_SH) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(fresh.c_str());
        return -1;
    }
    return fd;
}

// Opens a log for appending and keeps a shared lock on it while open. Programs
// started from one folder share the libraries' logs: a log another running
// program holds is appended to, as its descriptor would otherwise go on
// writing into a renamed or deleted file; with `rotate`, a log nobody holds
// is moved to ".bak" first.
int OpenHeldLog(const std::string& path, bool rotate)
{
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1;
        struct stat held
        {
        };
        if (rotate && Flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (!IsCurrent(fd, path, held)) {
                ::close(fd);
                continue;
            }
            // An empty log has nothing to keep: the backup of the run before it stays.
            const int fresh = held.st_size > 0 ? Rotate(path) : -1;
            if (fresh >= 0) {
                ::close(fd);
                return fresh;
            }
        }
        // A start rotating the file holds it only for those few calls.
        if (Flock(fd, LOCK_SH) != 0)
            return fd; // a file system without locks: appending is still safe
        if (IsCurrent(fd, path, held))
            return fd;
        ::close(fd);
    }
}
} // namespace

void Logger::SetDebuggerSink(LogSink* sink)
{
    g_debuggerSink.store(sink);
}

void Logger::DebugOutput(const char* text, size_t length)
{
    if (LogSink* sink = g_debuggerSink.load())
        sink->Write(text, length);
    else
        WriteAll(STDERR_FILENO, text, length);
}

Logger::Logger(int flags, int level, const char* path, bool append)
    : m_level(level), m_clock(&Clock::System())
{
    SetFlags(flags);
    if ((flags & kFile) && path)
        Open(path, append);
}

Logger::~Logger()
{
    ScopedLock lock(&m_lock);
    CloseFileLocked();
}

void Logger::ApplyOutputFlags(int flags)
{
    m_debuggerOn = (flags & kDebugger) != 0;
    m_consoleOn = (flags & kConsole) != 0; // the process's standard output is its console
}

void Logger::SetFlags(int flags)
{
    ScopedLock lock(&m_lock);
    ApplyOutputFlags(flags);
    if (flags & kFile) {
        m_fileOn = true;
    } else {
        CloseFileLocked();
        m_fileOn = false;
    }
}

void Logger::CloseFileLocked()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void Logger::CloseFile()
{
    ScopedLock lock(&m_lock);
    CloseFileLocked();
}

void Logger::Open(const char* path, bool append)
{
    if (!path)
        return;
    if (!OpenFile(path, append))
        Print(0, "Error opening log file %s\n", path);
}

bool Logger::OpenFile(const std::string& path, bool append)
{
    ScopedLock lock(&m_lock);
    CloseFileLocked();
    m_fileOn = true;
    m_fd = OpenHeldLog(path, !append);
    if (m_fd < 0) {
        m_debuggerOn = true;
        m_fileOn = false;
        return false;
    }
    return true;
}

void Logger::Print(int level, const char* format, ...)
{
    if (level > m_level)
        return;
    va_list args;
    va_start(args, format);
    VPrint(format, args);
    va_end(args);
}

void Logger::VPrint(const char* format, va_list args)
{
    ScopedLock lock(&m_lock);
    const int64_t now = m_clock->WallSeconds();
    if (now != m_lastStamp) {
        m_lastStamp = now;
        const time_t t = static_cast<time_t>(now);
        char stamp[32];
        if (ctime_r(&t, stamp)) {
            std::memcpy(stamp + 24, "\r\n", 3); // ctime's text without its newline
            Output(stamp);
        }
    }
    char line[kMaxMessage + 1];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) > kMaxMessage)
        line[TrimToCharacter(line, kMaxMessage)] = '\0';
    Output(line);
}

void Logger::Output(const char* text)
{
    const size_t length = std::strlen(text);
    ScopedLock lock(&m_lock);
    if (m_debuggerOn)
        DebugOutput(text, length);
    if (m_consoleOn)
        WriteAll(STDOUT_FILENO, text, length);
    if (m_fileOn && m_fd >= 0)
        WriteAll(m_fd, text, length);
}

SonwickLogger::SonwickLogger(int flags, int level, const char* path, bool append) : Logger(0, level)
{
    if (path) {
        m_path = path;
        m_hasPath = true;
        m_append = append;
    }
    SetFlags(flags);
}

void SonwickLogger::SetFlags(int flags)
{
    ScopedLock lock(&m_lock);
    m_flags = flags;
    ApplyOutputFlags(flags);
    if (flags & kFile) {
        if (!m_fileOn)
            Reopen();
    } else {
        CloseFileLocked();
        m_fileOn = false;
    }
}

void SonwickLogger::SetPath(const char* path, bool append)
{
    if (!path)
        return;
    ScopedLock lock(&m_lock);
    CloseFileLocked();
    m_path = path;
    m_hasPath = true;
    m_append = append;
    if (m_flags & kFile)
        Reopen();
}

void SonwickLogger::Reopen()
{
    if (!m_hasPath) {
        m_debuggerOn = true;
        m_fileOn = false;
        Print(0, "Error opening log file\n");
        return;
    }
    if (!OpenFile(m_path, m_append))
        Print(0, "Error opening log file %s\n", m_path.c_str());
}
