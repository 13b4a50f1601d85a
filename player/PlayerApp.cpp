#include "PlayerApp.h"

#include "PlayDlg.h"
#include "PlayerEngine.h"
#include "PlayerLanguageManager.h"
#include "ProfileFile.h"
#include "SkinLanguage.h"
#include "StopSignals.h"

#include <QApplication>
#include <QKeyEvent>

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
    // Read as the clients that share the folder write it: [Config] is [config].
    const ProfileFile settings((programFolder + QStringLiteral("Config.ini")).toStdString());
    bool ok = false;
    const uint32_t code =
        QString::fromStdString(settings.GetString("config", "LanguageCode", "")).trimmed().toUInt(&ok);
    return ok ? code : 1252;
}

int CPlayerApp::Run(const QString& programFolder, const QString& recording)
{
    CLanguageManager language;
    language.LoadXmlPack(programFolder.toStdString());
    language.SetCodePage(ReadLanguageCode(programFolder));
    SetSkinLanguage(&language);

    CBriselPlayerEngine engine;
    int result = 0;
    {
        CPlayDlg dialog(engine, programFolder);
        if (!recording.isEmpty())
            dialog.PlayListPaths().append(recording);
        CPlayerApp filter;
        filter.SetMainDialog(&dialog);
        qApp->installEventFilter(&filter);
        // A kill or a logout ends the player as quitting does, without the
        // question: a conversion's file is finished up to the point reached.
        // exit() and not quit(), which would ask the dialog to close.
        const CStopSignals stopSignals([&dialog] {
            dialog.StopPlayback();
            QCoreApplication::exit(0);
        });
        // The dialog hides while the video fills the screen, so it is not
        // run modally: the program ends when the dialog finishes.
        QApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&dialog, &QDialog::finished, qApp, &QCoreApplication::quit);
        dialog.show();
        result = QApplication::exec();
        qApp->removeEventFilter(&filter);
    }
    SetSkinLanguage(nullptr);
    return result;
}

void CPlayerApp::SetMainDialog(CPlayDlg* dialog)
{
    m_dialog = dialog;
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
