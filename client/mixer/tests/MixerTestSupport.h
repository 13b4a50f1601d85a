#pragma once
#include "Logger.h"

#include <QCoreApplication>
#include <string>
#include <vector>

// The client log as the volume classes write it, caught line by line (the
// time-stamp lines the logger puts between seconds are left out).
class CapturedLog : public LogSink
{
public:
    CapturedLog() { Logger::SetDebuggerSink(this); }
    ~CapturedLog() override { Logger::SetDebuggerSink(nullptr); }
    void Write(const char* text, size_t length) override
    {
        std::string line(text, length);
        // "Mon Dec 14 16:46:08 2026\r\n"
        if (line.size() == 26 && line[3] == ' ' && line[7] == ' ' && line[13] == ':' && line[16] == ':')
            return;
        lines.push_back(std::move(line));
    }
    bool Contains(const std::string& text) const
    {
        for (const auto& l : lines)
            if (l == text)
                return true;
        return false;
    }
    std::vector<std::string> lines;
    Logger log{Logger::kDebugger, 1};
};

inline QCoreApplication& MixerTestApp()
{
    static int argc = 1;
    static char name[] = "mixer_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}
