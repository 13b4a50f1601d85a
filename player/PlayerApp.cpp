#include "PlayerApp.h"

#include "PlayDlg.h"

#include <QKeyEvent>
#include <QSettings>

namespace ostrel {

QString CPlayerApp::RecordingArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1Char('-')))
            return arguments[i];
    return QString();
}

uint32_t CPlayerApp::ReadLanguageCode(const QString& programFolder)
{
    const QSettings settings(programFolder + QStringLiteral("Config.ini"), QSettings::IniFormat);
    bool ok = false;
    const uint32_t code =
        settings.value(QStringLiteral("config/LanguageCode")).toString().trimmed().toUInt(&ok);
    return ok ? code : 1252;
}

bool CPlayerApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && m_dialog && m_dialog->IsFullScreen() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_dialog->OnEscapeInFullScreen();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
