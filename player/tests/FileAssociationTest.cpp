#include "FileAssociation.h"
#include "PlayerSkin.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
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
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nIcon=ostrel\n")));
    // The program's icon in the user's icon theme, as the desktop reads it.
    const QImage icon(data.path() + QStringLiteral("/icons/hicolor/32x32/apps/ostrel.png"), "PNG");
    EXPECT_EQ(icon.convertToFormat(QImage::Format_RGB32),
              ostrel::LoadPlayerBitmap(ostrel::kProgramIcon).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(icon.size(), QSize(32, 32));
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
    // Recordings show the program's icon.
    EXPECT_TRUE(Read(data.path() + QStringLiteral("/mime/icons"))
                    .contains(QStringLiteral("application/x-obmrplay-file:ostrel\n")));
}

// The user's folders of a desktop session that has just registered the
// player: the data and config homes the desktop's tools read.
class DesktopAssociation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        data = home.path() + QStringLiteral("/data");
        config = home.path() + QStringLiteral("/config");
        QDir().mkpath(data);
        QDir().mkpath(config);
        if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
            GTEST_SKIP() << "update-mime-database is not installed (package shared-mime-info)";
    }

    // Runs a desktop tool in these folders; its standard output, trimmed.
    QString Run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        // No desktop session: the tools take their generic paths.
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        environment.remove(QStringLiteral("DESKTOP_SESSION"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(20000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0)
            << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir home;
    QString data;
    QString config;
};

TEST_F(DesktopAssociation, TheTypeIsKnownByTheLeadingBytes)
{
    CFileAssociation::Register(QStringLiteral("/opt/ostrel/ostrel"), data, config);
    // Names that say nothing, so that only the contents decide.
    const QString recording = home.path() + QStringLiteral("/meeting");
    const QString other = home.path() + QStringLiteral("/notes");
    Write(recording, QByteArray("OBMR\x01\x00\x00\x00\x10\x00\x00\x00", 12));
    Write(other, QByteArray("BMRO\x01\x00\x00\x00\x10\x00\x00\x00", 12));
    const QString type = QLatin1String(CFileAssociation::kMimeType);

    // Without a desktop running xdg-mime asks mimetype(1); a GNOME desktop
    // asks GLib, as gio does.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    const QString mimetype = QStandardPaths::findExecutable(QStringLiteral("mimetype"));
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (xdgMime.isEmpty() && gio.isEmpty())
        GTEST_SKIP() << "neither xdg-mime (package xdg-utils) nor gio (package libglib2.0-bin) is installed";
    if (!xdgMime.isEmpty() && !mimetype.isEmpty()) {
        EXPECT_EQ(Run(xdgMime, {QStringLiteral("query"), QStringLiteral("filetype"), recording}), type);
        EXPECT_NE(Run(xdgMime, {QStringLiteral("query"), QStringLiteral("filetype"), other}), type);
        EXPECT_EQ(Run(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type}),
                  QLatin1String(CFileAssociation::kDesktopFile));
    } else if (!xdgMime.isEmpty()) {
        ADD_FAILURE() << "xdg-mime is installed without mimetype (package libfile-mimeinfo-perl): it "
                         "would ask file(1), which knows nothing of the user's types";
    }
    if (!gio.isEmpty()) {
        const QStringList query = {QStringLiteral("info"), QStringLiteral("-a"),
                                   QStringLiteral("standard::content-type")};
        EXPECT_TRUE(Run(gio, query + QStringList{recording}).endsWith(QStringLiteral(": ") + type));
        EXPECT_FALSE(Run(gio, query + QStringList{other}).endsWith(QStringLiteral(": ") + type));
        // The file manager's icon for it: the program's first.
        EXPECT_TRUE(Run(gio, {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("standard::icon"),
                              recording})
                        .contains(QStringLiteral("standard::icon: ostrel,")));
    }
}

TEST_F(DesktopAssociation, ARecordingOpensInAProgramWhosePathHasBlanks)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed (package libglib2.0-bin)";
    // A stand-in for the player that notes its arguments, one a line, in a
    // folder whose name holds blanks and characters the shell would act on.
    const QString folder = home.path() + QStringLiteral("/Quillon player's $HOME `x`");
    const QString program = folder + QStringLiteral("/ostrel");
    const QString noted = folder + QStringLiteral("/arguments");
    Write(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments.part\"\n"
                   "mv \"$(dirname \"$0\")/arguments.part\" \"$(dirname \"$0\")/arguments\"\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    CFileAssociation::Register(program, data, config);

    const QString recording = home.path() + QStringLiteral("/Record/2026-12-14/board review/x.vcr");
    Write(recording, "OBMR");
    // The desktop's double click: the default handler of the file's type,
    // its Exec line taken apart by the desktop entry rules.
    Run(gio, {QStringLiteral("open"), recording});
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(noted) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile file(noted);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the program was not started";
    EXPECT_EQ(QString::fromUtf8(file.readAll()), recording + QLatin1Char('\n'));
}

} // namespace
