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
    // Names tried for one start's file before the logger gives up on a file.
    static constexpr int kMaxNameSuffix = 1000;

    // Creates `filePath` for writing, and its folder (mode 0750, less what
    // the umask takes) when that is missing. A name that is taken already (a
    // restart within the same second) gets "-1", "-2", ... before its
    // extension, so no earlier log is ever replaced. A file that cannot be
    // created leaves the logger writing to the console only, and a line on
    // standard error names the file or folder that could not be made and why.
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

    // Text for the process's standard output alone, under the same lock and
    // with the same rule as the echo: never waits, and a text the output
    // cannot take now is left out and counted. False when it was left out.
    static bool Echo(const char* text);
    // Echo lines left out since the program started.
    static uint64_t DroppedEchoLines();

    bool FileOpen() const { return m_file != nullptr; }
    // The file's descriptor, -1 when none is open; the crash report writes
    // to it directly, around the lock.
    int FileDescriptor() const { return m_file ? fileno(m_file) : -1; }
    // The name the file was created under; empty when none was.
    const std::string& FilePath() const { return m_filePath; }

    // The file name of a logger started at `startTime`:
    // "./log/YYYYMMDD-hhmmss.log" in local time, relative to the current folder.
    static std::string StartFileName(time_t startTime);

    // The process-wide logger that every part of the server writes to; null
    // until the start-up publishes one.
    static ServerLogger* Process();
    static void SetProcess(ServerLogger* logger);

private:
    // Opens the first free name of `filePath`; 0, or the errno of the failure.
    int Create(const std::string& filePath);
    void WriteFile(const char* text);
    static bool WriteConsole(const char* text);

    FILE* m_file = nullptr;
    std::string m_filePath;
    char m_prefix[256] = {};
};

// Logs through the process-wide logger when there is one.
#define SERVER_LOG(level, ...)                                                                               \
    do {                                                                                                     \
        if (ServerLogger* serverLog_ = ServerLogger::Process())                                              \
            serverLog_->Log(level, __VA_ARGS__);                                                             \
    } while (0)
