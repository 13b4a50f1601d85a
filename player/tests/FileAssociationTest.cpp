#include "FileAssociation.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using ostrel::CFileAssociation;

namespace {

QString Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(FileAssociation, ExecQuotesTheProgramPath)
{
    const struct
    {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/my player/ostrel", R"("/opt/my player/ostrel" %f)"},
        {"/opt/a$b/o\"s`t", R"("/opt/a\\$b/o\\"s\\`t" %f)"},
        {"/opt/back\\slash/ostrel", R"("/opt/back\\\\slash/ostrel" %f)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileAssociation::ExecLine(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

TEST(FileAssociation, TheDefaultJoinsWhatTheListHolds)
{
    const struct
    {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "[Default Applications]\napplication/x-obmrplay-file=ostrel.desktop\n"},
        {"[Added Associations]\ntext/plain=gedit.desktop;\n",
         "[Added Associations]\ntext/plain=gedit.desktop;\n[Default Applications]\n"
         "application/x-obmrplay-file=ostrel.desktop\n"},
        {"[Default Applications]\ntext/plain=gedit.desktop\napplication/x-obmrplay-file=other.desktop\n",
         "[Default Applications]\ntext/plain=gedit.desktop\napplication/x-obmrplay-file=ostrel.desktop\n"},
        {"[Default Applications]\ntext/plain=gedit.desktop\n[Other]\nx=y\n",
         "[Default "
         "Applications]\napplication/x-obmrplay-file=ostrel.desktop\ntext/"
         "plain=gedit.desktop\n[Other]\nx=y\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileAssociation::WithDefault(QString::fromUtf8(c.before)), QString::fromUtf8(c.after))
            << c.before;
}

TEST(FileAssociation, RegistersTheTypeTheEntryAndTheDefault)
{
    QTemporaryDir data;
    QTemporaryDir config;
    const QString program = data.path() + QStringLiteral("/my player/ostrel");
    CFileAssociation::Register(program, data.path(), config.path());
    const QString desktop = Read(data.path() + QStringLiteral("/applications/ostrel.desktop"));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nExec=\"") + program + QStringLiteral("\" %f\n")))
        << desktop.toStdString();
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nMimeType=application/x-obmrplay-file;\n")));
    EXPECT_TRUE(Read(config.path() + QStringLiteral("/mimeapps.list"))
                    .contains(QStringLiteral("application/x-obmrplay-file=ostrel.desktop")));

    if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        GTEST_SKIP() << "update-mime-database is not installed";
    // The compiled database knows the name and the leading bytes.
    EXPECT_TRUE(Read(data.path() + QStringLiteral("/mime/globs2"))
                    .contains(QStringLiteral("application/x-obmrplay-file:*.vcr")));
    const QString magic = Read(data.path() + QStringLiteral("/mime/magic"));
    EXPECT_TRUE(magic.contains(QStringLiteral("[50:application/x-obmrplay-file]"))) << magic.toStdString();
    EXPECT_TRUE(magic.contains(QStringLiteral("OBMR")));
}

} // namespace
