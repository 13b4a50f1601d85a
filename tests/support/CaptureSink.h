#pragma once
#include <mutex>
#include <string>

#include "Logger.h"

// Keeps what a library writes to the log sink it is given, for a test to read;
// the library's threads may write while the test reads.
class CaptureSink final : public LogSink
{
public:
    void Write(const char* text, size_t length) override
    {
        std::lock_guard lock(m_lock);
        m_text.append(text, length);
    }
    std::string Text() const
    {
        std::lock_guard lock(m_lock);
        return m_text;
    }
    size_t Count(const std::string& needle) const
    {
        const std::string text = Text();
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

private:
    mutable std::mutex m_lock;
    std::string m_text;
};

// Keeps what the log writes to the debugger output while the object lives:
// where a program opens no log file, its lines go there.
class DebuggerCapture final
{
public:
    DebuggerCapture() { Logger::SetDebuggerSink(&m_sink); }
    ~DebuggerCapture() { Logger::SetDebuggerSink(nullptr); }
    DebuggerCapture(const DebuggerCapture&) = delete;
    DebuggerCapture& operator=(const DebuggerCapture&) = delete;
    std::string Text() const { return m_sink.Text(); }
    size_t Count(const std::string& needle) const { return m_sink.Count(needle); }

private:
    CaptureSink m_sink;
};
