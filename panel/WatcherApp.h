#pragma once
#include <memory>
#include <string>

#include "LanguageManager.h"

class CMainFrame;

// drevast's start-up: one instance only, the language pack of the desktop's
// language, the main window.
class CWatcherApp
{
public:
    explicit CWatcherApp(std::string programFolder);
    ~CWatcherApp();

    // False when the panel must end (another instance runs); then it has said so.
    bool InitInstance();
    CMainFrame* MainFrame() const { return m_frame.get(); }

    static constexpr const char* kAlreadyRunning = "The program has been started!";

private:
    std::string m_folder;
    CLanguageManager m_language;
    std::unique_ptr<CMainFrame> m_frame;
};
