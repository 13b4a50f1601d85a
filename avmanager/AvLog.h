#pragma once
#include <cstdarg>

#include "Logger.h"

// The library's lines carry no level: they are written whatever the threshold.
inline void AvLog(Logger* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void AvLog(Logger* log, const char* format, ...)
{
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    log->VPrint(format, args);
    va_end(args);
}
