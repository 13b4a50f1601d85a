#include "FileAssociation.h"

#include "PlayerSkin.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace ostrel {

namespace {

// The friendly name the type and the program are shown under.
const char* const kFriendlyName = "Pavistra录像播放器";

// Writes the bytes when the file is missing or holds something else; true
// when it wrote.
bool WriteIfDifferent(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
        return false;
    file.close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

bool WriteIfDifferent(const QString& path, const QString& text)
{
    return WriteIfDifferent(path, text.toUtf8());
}

// The program's icon as the desktop's icon themes take it.
QByteArray IconPng()
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!LoadPlayerBitmap(kProgramIcon).save(&buffer, "PNG"))
        return {};
    return png;
}

void RunIfPresent(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(path, arguments);
    process.waitForFinished();
}

QString XmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

QString CFileAssociation::ExecLine(const QString& programPath)
{
    // Inside the quotes ", `, $ and \ are escaped; the string value then
    // escapes each backslash once more.
    QString quoted;
    for (const QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1String("\" %f");
}

QString CFileAssociation::WithDefault(const QString& mimeApps)
{
    const QString section = QStringLiteral("[Default Applications]");
    const QString entry = QLatin1String(kMimeType) + QLatin1Char('=') + QLatin1String(kDesktopFile);
    QStringList lines = mimeApps.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    int at = int(lines.indexOf(section));
    if (at < 0) {
        lines << section << entry;
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    const QString key = QLatin1String(kMimeType) + QLatin1Char('=');
    int i = at + 1;
    for (; i < lines.size() && !lines[i].startsWith(QLatin1Char('[')); ++i) {
        if (lines[i].trimmed().startsWith(key)) {
            lines[i] = entry;
            return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        }
    }
    lines.insert(at + 1, entry);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void CFileAssociation::Register(const QString& programPath, const QString& dataHome,
                                const QString& configHome)
{
    const QString name = QString::fromUtf8(kFriendlyName);
    const QString mime =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"%1\">\n"
                       "    <comment>%2</comment>\n"
                       "    <icon name=\"%3\"/>\n"
                       "    <glob pattern=\"*.vcr\"/>\n"
                       "    <magic priority=\"50\">\n"
                       "      <match type=\"string\" offset=\"0\" value=\"OBMR\"/>\n"
                       "    </magic>\n"
                       "  </mime-type>\n"
                       "</mime-info>\n")
            .arg(QLatin1String(kMimeType), XmlEscaped(name), QLatin1String(kIconName));
    if (WriteIfDifferent(dataHome + QStringLiteral("/mime/packages/ostrel-recording.xml"), mime))
        RunIfPresent(QStringLiteral("update-mime-database"), {dataHome + QStringLiteral("/mime")});

    // Recordings and the program show the program's icon.
    const QByteArray icon = IconPng();
    if (!icon.isEmpty())
        WriteIfDifferent(dataHome + QStringLiteral("/icons/hicolor/32x32/apps/") + QLatin1String(kIconName) +
                             QStringLiteral(".png"),
                         icon);

    const QString desktop =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=%1\n"
                       "Exec=%2\n"
                       "Icon=%4\n"
                       "MimeType=%3;\n"
                       "NoDisplay=true\n")
            .arg(name, ExecLine(programPath), QLatin1String(kMimeType), QLatin1String(kIconName));
    const QString applications = dataHome + QStringLiteral("/applications");
    if (WriteIfDifferent(applications + QLatin1Char('/') + QLatin1String(kDesktopFile), desktop))
        RunIfPresent(QStringLiteral("update-desktop-database"), {applications});

    const QString listPath = configHome + QStringLiteral("/mimeapps.list");
    QFile list(listPath);
    QString text;
    if (list.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(list.readAll());
    list.close();
    WriteIfDifferent(listPath, WithDefault(text));
}

void CFileAssociation::Register(const QString& programPath)
{
    Register(programPath, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

} // namespace ostrel
