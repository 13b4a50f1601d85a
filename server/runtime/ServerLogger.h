#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// The server's one log sink: lines of "<local time>\t<level word><name>: <message>"
// that go to a file and, with the echo on, to the console.
class ServerLogger
{
public:
    enum Level : int
    {
        kDebug = 0,
        kInfo = 1,
        kWarn = 2,
        kError = 3,
    };
    // A line with its newline and terminating NUL fits in this many bytes.
    static constexpr size_t kLineBytes = 1024;

    // Opens `filePath` for writing, replacing an old file. A file that cannot
    // be opened leaves the logger writing to the console only.
    ServerLogger(const char* name, const std::string& filePath);
    ~ServerLogger();
    ServerLogger(const ServerLogger&) = delete;
    ServerLogger& operator=(const ServerLogger&) = delete;

    // Lowest level written; 3 at construction.
    int32_t m_threshold = kError;
    // 1: console and file; 0: file only; negative: nowhere.
    int32_t m_echo = 0;

    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // One line whose message is "<file name>,line:<line>: <text>"; the text is
    // written as it stands, never used as a format.
    void LogAt(int level, const char* text, const char* sourcePath, int line);
    // Formatted text without stamp, level, name or newline.
    void WriteRaw(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Write(const char* text);

    bool FileOpen() const { return m_file != nullptr; }

    // The file name of a logger started at `startTime`:
    // "./log/YYYYMMDD-hhmmss.log" in local time, relative to the current folder.
    static std::string StartFileName(time_t startTime);

    // The process-wide logger that every part of the server writes to; null
    // until the start-up publishes one.
    static ServerLogger* Process();
    static void SetProcess(ServerLogger* logger);

private:
    void WriteLine(int level, const char* message);

    FILE* m_file = nullptr;
    char m_prefix[256] = {};
};

// Logs through the process-wide logger when there is one.
#define SERVER_LOG(level, ...)                                                                               \
    do {                                                                                                     \
        if (ServerLogger* serverLog_ = ServerLogger::Process())                                              \
            serverLog_->Log(level, __VA_ARGS__);                                                             \
    } while (0)
