#include "ServerLogger.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// Serialises the output of every logger of the process, so lines never interleave.
std::mutex g_outputLock;
std::atomic<ServerLogger*> g_process{nullptr};
// Console lines the echo had to leave out since the last one that went out,
// and whether the file has said that the console stalled.
uint64_t g_echoDropped = 0;
bool g_echoStallNoted = false;
std::atomic<uint64_t> g_echoDroppedTotal{0};

const char* const kLevelWords[] = {"DEBUG ", "INFO  ", "WARN  ", "ERROR "};

// Length of the longest prefix of s[0, len) that does not end inside a UTF-8 character.
size_t Utf8Prefix(const char* s, size_t len)
{
    size_t start = len;
    while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return len;
    const unsigned char lead = static_cast<unsigned char>(s[start - 1]);
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return len - (start - 1) >= need ? len : start - 1;
}

// Appends the formatted message at `pos`, leaving room for the newline and
// NUL, cut at a character boundary when it does not fit; returns the new end.
size_t AppendMessage(char* line, size_t pos, const char* format, va_list args)
{
    const size_t room = ServerLogger::kLineBytes - 1 - pos; // bytes for text + NUL
    const int n = std::vsnprintf(line + pos, room, format, args);
    if (n < 0)
        return pos;
    if (static_cast<size_t>(n) < room)
        return pos + static_cast<size_t>(n);
    return pos + Utf8Prefix(line + pos, room - 1);
}

// `path` as an operator looks for it: from the root, without "./".
std::string Absolute(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

size_t WriteStamp(char* line)
{
    const time_t now = std::time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    const int n =
        std::snprintf(line, ServerLogger::kLineBytes, "%04d-%02d-%02d %02d:%02d:%02d\t", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return n > 0 ? static_cast<size_t>(n) : 0;
}
} // namespace

ServerLogger::ServerLogger(const char* name, const std::string& filePath)
{
    std::snprintf(m_prefix, sizeof m_prefix, "%s: ", name ? name : "");
    std::string failed = filePath;
    int error = Create(filePath);
    if (error == ENOENT) {
        // A program folder fresh from the build or an install, or the folder
        // a panel starts the server from, has no log folder yet.
        const size_t slash = filePath.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : filePath.substr(0, slash);
        if (mkdir(folder.c_str(), 0750) == 0 || errno == EEXIST) {
            error = Create(filePath);
        } else {
            error = errno;
            failed = folder;
        }
    }
    // Said apart from the log lines, which would not tell that no file keeps them.
    if (error != 0)
        std::fprintf(stderr, "%s: cannot be made: %s; the log goes to the console alone\n",
                     Absolute(failed).c_str(), std::strerror(error));
}

int ServerLogger::Create(const std::string& filePath)
{
    const size_t dot = filePath.rfind('.');
    const size_t slash = filePath.rfind('/');
    const size_t cut =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : filePath.size();
    // Exclusive creation: a name taken by an earlier run, even one started a
    // moment ago by a second process, is never opened again.
    for (int suffix = 0; suffix < kMaxNameSuffix; ++suffix) {
        const std::string path =
            suffix == 0 ? filePath
                        : filePath.substr(0, cut) + "-" + std::to_string(suffix) + filePath.substr(cut);
        m_file = std::fopen(path.c_str(), "wbx");
        if (m_file) {
            m_filePath = path;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

ServerLogger::~ServerLogger()
{
    ServerLogger* self = this;
    g_process.compare_exchange_strong(self, nullptr);
    if (m_file)
        std::fclose(m_file);
}

ServerLogger* ServerLogger::Process()
{
    return g_process.load();
}

void ServerLogger::SetProcess(ServerLogger* logger)
{
    g_process.store(logger);
}

std::string ServerLogger::StartFileName(time_t startTime)
{
    struct tm local = {};
    localtime_r(&startTime, &local);
    char name[64];
    std::snprintf(name, sizeof name, "./log/%04d%02d%02d-%02d%02d%02d.log", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

void ServerLogger::Log(int level, const char* format, ...)
{
    if (level < m_threshold || !format || level < kDebug || level > kError)
        return;
    char line[kLineBytes] = {};
    size_t pos = WriteStamp(line);
    pos += static_cast<size_t>(
        std::snprintf(line + pos, kLineBytes - pos, "%s%s", kLevelWords[level], m_prefix));
    va_list args;
    va_start(args, format);
    pos = AppendMessage(line, pos, format, args);
    va_end(args);
    line[pos] = '\n';
    line[pos + 1] = '\0';
    Write(line);
}

void ServerLogger::LogAt(int level, const char* text, const char* sourcePath, int line)
{
    if (!text || !sourcePath)
        return;
    // Source paths are written with '/' here and with '\' by the Windows build;
    // either separator ends the folder part.
    const char* name = sourcePath;
    for (const char* p = sourcePath; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    std::string message = name;
    message += ",line:" + std::to_string(line) + ": " + text;
    Log(level, "%s", message.c_str());
}

void ServerLogger::WriteRaw(const char* format, ...)
{
    char text[kLineBytes] = {};
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n >= static_cast<int>(sizeof text))
        text[Utf8Prefix(text, sizeof text - 1)] = '\0';
    Write(text);
}

bool ServerLogger::WriteConsole(const char* text)
{
    const size_t length = std::strlen(text);
    if (length == 0)
        return true;
    // Only when the output can take the line now. A pipe that reports room
    // has a page free, more than a line, so the write that follows does not
    // wait; a socket is written without waiting at all. A reader that has
    // gone reports an error here, and SIGPIPE is ignored by the program.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 0) != 1 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(out.revents & POLLOUT))
        return false;
    struct stat st = {};
    const bool socket = fstat(STDOUT_FILENO, &st) == 0 && S_ISSOCK(st.st_mode);
    const ssize_t n = socket ? send(STDOUT_FILENO, text, length, MSG_DONTWAIT | MSG_NOSIGNAL)
                             : write(STDOUT_FILENO, text, length);
    return n == static_cast<ssize_t>(length);
}

bool ServerLogger::Echo(const char* text)
{
    if (!text)
        return false;
    std::lock_guard<std::mutex> lock(g_outputLock);
    if (WriteConsole(text))
        return true;
    ++g_echoDropped;
    ++g_echoDroppedTotal;
    return false;
}

uint64_t ServerLogger::DroppedEchoLines()
{
    return g_echoDroppedTotal.load();
}

void ServerLogger::WriteFile(const char* text)
{
    // The log keeps the CR LF line ends of a text-mode file.
    for (const char* p = text; *p;) {
        const char* nl = std::strchr(p, '\n');
        const size_t len = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
        std::fwrite(p, 1, len, m_file);
        if (!nl)
            break;
        std::fwrite("\r\n", 1, 2, m_file);
        p = nl + 1;
    }
}

void ServerLogger::Write(const char* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(g_outputLock);
    // The console echo never holds the server up: a line it cannot take now
    // is left out of it and counted, and the file, which keeps every line,
    // says how many were left out once the console takes lines again.
    uint64_t skipped = 0;
    bool stalled = false;
    if (m_echo == 1) {
        if (WriteConsole(text)) {
            skipped = std::exchange(g_echoDropped, 0);
            g_echoStallNoted = false;
        } else {
            ++g_echoDropped;
            ++g_echoDroppedTotal;
            stalled = !std::exchange(g_echoStallNoted, true);
        }
    }
    if (m_echo >= 0 && m_file) {
        if (skipped || stalled) {
            char note[kLineBytes] = {};
            size_t pos = WriteStamp(note);
            if (stalled)
                std::snprintf(
                    note + pos, kLineBytes - pos,
                    "%s%sconsole echo stalled: lines are left out of it until it takes them again\n",
                    kLevelWords[kWarn], m_prefix);
            else
                std::snprintf(note + pos, kLineBytes - pos, "%s%sconsole echo left out %llu lines\n",
                              kLevelWords[kWarn], m_prefix, static_cast<unsigned long long>(skipped));
            WriteFile(note);
        }
        WriteFile(text);
        std::fflush(m_file);
    }
}
