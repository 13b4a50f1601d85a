#pragma once
// The one QApplication of a window test program, on Qt's offscreen platform,
// with the shipped skin and language packs of the program folder.
#include "LanguageManager.h"
#include "SkinFiles.h"
#include "SkinLanguage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

inline QApplication& WindowTestApp()
{
    static int argc = 1;
    static char name[] = "window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        SetSkinProgramFolder(QStringLiteral(QUILLON_DIST_FOLDER));
        return a;
    }();
    return *app;
}

// Copies of the shipped packs with the one of `codePage` selected, for the
// skinned windows; tests may write into the copies.
class PackSelection
{
public:
    explicit PackSelection(uint32_t codePage)
    {
        const QDir shipped(QStringLiteral(QUILLON_ASSETS_FOLDER "/language"));
        QDir().mkpath(m_folder.filePath(QStringLiteral("language")));
        for (const QString& name : shipped.entryList({QStringLiteral("*.ini")}, QDir::Files))
            QFile::copy(shipped.filePath(name), m_folder.filePath(QStringLiteral("language/") + name));
        m_language.ScanLanguageFiles(m_folder.path().toStdString() + "/");
        m_language.SelectByCodePage(codePage);
        SetSkinLanguage(&m_language);
    }
    ~PackSelection() { SetSkinLanguage(nullptr); }
    CLanguageManager& Language() { return m_language; }

private:
    QTemporaryDir m_folder;
    CLanguageManager m_language;
};
