#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

#include "Clock.h"
#include "ScopedLock.h"

// Where "debugger output" goes. The process has one, as it had one debugger
// stream: standard error unless a sink is installed (tests install one).
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void Write(const char* text, size_t length) = 0;
};

// The log sink of the libraries and the full client: ready lines to the
// debugger, a file and the console, filtered by a level threshold, with a stamp
// line before the first line of each new second.
class Logger
{
public:
    enum Flags : int
    {
        kDebugger = 1,
        kFile = 2,
        kConsole = 4,
    };
    // Longest message written; longer ones are cut (at a UTF-8 character boundary).
    static constexpr size_t kMaxMessage = 1022;

    Logger(int flags, int level, const char* path = nullptr, bool append = false);
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    virtual void SetFlags(int flags);
    // Closes the open file and opens path; unless appending, an existing file
    // that no other open logger holds is first moved to path + ".bak" (a held
    // one is appended to). A null path does nothing.
    void Open(const char* path, bool append);
    void CloseFile();

    void Print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Writes whatever the level.
    void VPrint(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void Output(const char* text);

    int GetLevel() const { return m_level; }
    void SetLevel(int level) { m_level = level; }
    bool IsFileOpen() const { return m_fd >= 0; }
    // Tests move time by hand; the clock must outlive the logger.
    void SetClock(const Clock* clock) { m_clock = clock ? clock : &Clock::System(); }

    static void SetDebuggerSink(LogSink* sink);
    static void DebugOutput(const char* text, size_t length);

protected:
    // Steps of Open after the old file is closed; false when the file could not be opened.
    bool OpenFile(const std::string& path, bool append);
    void CloseFileLocked();
    void ApplyOutputFlags(int flags);

    bool m_fileOn = false;
    bool m_debuggerOn = false;
    bool m_consoleOn = false;
    int m_level;
    int m_fd = -1;
    int64_t m_lastStamp = 0;
    const Clock* m_clock;
    CriticalSection m_lock;
};

// The audio library's logger: it keeps its path, so turning file output off and
// on again reopens (and rotates) the file.
class SonwickLogger final : public Logger
{
public:
    SonwickLogger(int flags, int level, const char* path = nullptr, bool append = false);

    void SetFlags(int flags) override;
    void SetPath(const char* path, bool append);

private:
    void Reopen();

    int m_flags = 0;
    std::string m_path;
    bool m_hasPath = false;
    bool m_append = false;
};
