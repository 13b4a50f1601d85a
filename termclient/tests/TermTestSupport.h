#pragma once
// The pieces the terminal's start-up tests share: a program folder of its own
// with the language packs and "Config.ini", a per-user settings folder, argv
// as main hands it over, and the application with a scripted login.
#include "TempDir.h"
#include "TermClientApp.h"

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "termclient_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct TermFolders
{
    TempDir dir;
    std::string program = dir / "prog/";
    std::string config = dir / "config/";

    explicit TermFolders(uint16_t serverPort)
    {
        std::filesystem::create_directories(program);
        std::filesystem::copy(QUILLON_LANGUAGE_DIR, program + "language");
        WriteAll(program + "Config.ini", "[Config]\nServerPort=" + std::to_string(serverPort) + "\n");
    }
    std::string UserIni() const { return config + CTermClientApp::kUserFileName; }
};

// argv as main hands it over; the password slot is writable because it gets wiped.
struct Args
{
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Args(std::vector<std::string> w) : words(std::move(w))
    {
        for (std::string& s : words)
            ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return int(ptrs.size()) - 1; }
    char** argv() { return ptrs.data(); }
};

// The application with its login exchange, dialog and pause replaced by
// scripts; every step of the login loop is written to `steps`.
class ScriptedApp : public CTermClientApp
{
public:
    struct Attempt
    {
        std::string server;
        std::string conference;
        uint32_t confId = 0;
        std::string user;
        std::string password;
    };

    ScriptedApp(const std::string& program, const std::string& config, std::vector<int> logins,
                std::vector<int> dialogEnds = {})
        : CTermClientApp(program, config), m_logins(std::move(logins)), m_dialogEnds(std::move(dialogEnds))
    {
        SetSleep([this](int ms) { steps.push_back("sleep " + std::to_string(ms)); });
        SetLoginDialogRunner([this](CTermClientApp&) {
            steps.push_back("dialog");
            const int end = Next(m_dialogEnds, m_dialogs++);
            return end;
        });
    }

    int Login() override
    {
        const LoginParams& l = LoginData();
        attempts.push_back({l.serverAddress, l.confName, l.confId, l.userName, std::string(l.Password())});
        steps.push_back("login");
        return Next(m_logins, attempts.size() - 1);
    }

    std::vector<std::string> steps;
    std::vector<Attempt> attempts;

private:
    // The scripted answer of call `n`; the last one repeats, and the script
    // ends the loop with a cancel once it runs out of passes.
    static int Next(const std::vector<int>& script, size_t n)
    {
        if (script.empty())
            return 0;
        return script[std::min(n, script.size() - 1)];
    }

    std::vector<int> m_logins;
    std::vector<int> m_dialogEnds;
    size_t m_dialogs = 0;
};
