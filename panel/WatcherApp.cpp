#include "WatcherApp.h"

#include "MainFrame.h"
#include "ProcessChecker.h"
#include "ProcessScan.h"

#include <QMessageBox>
#include <cstdio>
#include <unistd.h>

CWatcherApp::CWatcherApp(std::string programFolder) : m_folder(std::move(programFolder))
{}

CWatcherApp::~CWatcherApp() = default;

bool CWatcherApp::InitInstance()
{
    if (CProcessChecker::IsAlreadyRunning(ProcessBaseName(getpid()))) {
        std::fprintf(stderr, "%s\n", kAlreadyRunning);
        QMessageBox::information(nullptr, QString(), QString::fromUtf8(kAlreadyRunning));
        return false;
    }
    m_language.ScanLanguageFiles(m_folder);
    if (m_language.GetCount() > 0 &&
        m_language.SelectByCodePage(CodePageForLocaleId(LocaleIdFromName(EnvironmentLocaleName()))) == 0)
        m_language.SelectByCodePage(1252);
    m_frame = std::make_unique<CMainFrame>(m_folder, &m_language);
    m_frame->show();
    return true;
}
