#pragma once
// A program folder for the panel's windows: config.INI and the shipped
// language packs, with probes to watch. The test target defines
// LANGUAGE_FOLDER (assets/language) and PROBE_PROGRAM.
#include <QApplication>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "LanguageManager.h"
#include "ProbeProcess.h"

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "panel_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct PanelTestFolder
{
    ProbeFolder probes;
    CLanguageManager language;

    PanelTestFolder()
    {
        App();
        std::filesystem::copy(LANGUAGE_FOLDER, probes.Folder() + "language");
        language.ScanLanguageFiles(probes.Folder());
        language.SelectByCodePage(1252);
    }
    std::string Folder() const { return probes.Folder(); }
    std::string Config() const { return probes.Folder() + "config.INI"; }
    void WriteConfig(const std::string& text) const { std::ofstream(Config(), std::ios::binary) << text; }
    std::string ReadConfig() const
    {
        std::ifstream in(Config(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
