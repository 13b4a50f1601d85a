#include "KelvaneApp.h"

#include "ModulePath.h"

void CKelvaneApp::InitInstance()
{
    // The program's folder, not the library's: the log sits beside the program.
    m_log = std::make_unique<Logger>(Logger::kFile, 1, (ProgramFolder() + kLogName).c_str(), false);
}

void CKelvaneApp::ExitInstance()
{
    m_log.reset();
}
