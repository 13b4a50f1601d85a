#pragma once
#include <memory>

#include "Logger.h"

// The library's application object: owns the library's log, "log/Kelvane.log"
// in the program's folder (the previous one kept as ".bak"), file output at
// level 1. Lines are written only while the log exists.
class CKelvaneApp
{
public:
    static constexpr const char* kLogName = "log/Kelvane.log";

    CKelvaneApp() { InitInstance(); }
    ~CKelvaneApp() { ExitInstance(); }
    CKelvaneApp(const CKelvaneApp&) = delete;
    CKelvaneApp& operator=(const CKelvaneApp&) = delete;

    void InitInstance();
    void ExitInstance();
    Logger* Log() { return m_log.get(); }

private:
    std::unique_ptr<Logger> m_log;
};
