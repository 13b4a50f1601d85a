#pragma once
#include <cstdarg>

#include "Logger.h"

// The player's log lines. The library's logger passes only level 0, so the
// engine's level-1 lines are kept for a raised threshold; a null logger drops all.
inline void PlayLog(Logger* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline void PlayLog(Logger* log, int level, const char* format, ...)
{
    if (!log || level > log->GetLevel())
        return;
    va_list args;
    va_start(args, format);
    log->VPrint(format, args);
    va_end(args);
}

// Lines written whatever the threshold.
inline void PlayLogAlways(Logger* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void PlayLogAlways(Logger* log, const char* format, ...)
{
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    log->VPrint(format, args);
    va_end(args);
}
