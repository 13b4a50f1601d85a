// The recording player: plays, seeks and converts the conference
// recordings below its folder's Record/, or the one its command line names.
#include "FileAssociation.h"
#include "ModulePath.h"
#include "PlayDlg.h"
#include "PlayerApp.h"
#include "PlayerEngine.h"
#include "PlayerLanguageManager.h"
#include "SessionBus.h"
#include "SkinLanguage.h"

#include <QApplication>

int main(int argc, char** argv)
{
    SessionBus::KeepAbsent();
    QApplication app(argc, argv);
    ostrel::CFileAssociation::Register(QCoreApplication::applicationFilePath());
    const QString folder = QString::fromStdString(ProgramFolder());
    const QString recording = ostrel::CPlayerApp::RecordingArgument(QApplication::arguments());

    ostrel::CLanguageManager language;
    language.LoadXmlPack(folder.toStdString());
    language.SetCodePage(ostrel::CPlayerApp::ReadLanguageCode(folder));
    SetSkinLanguage(&language);

    ostrel::CBriselPlayerEngine engine;
    int result = 0;
    {
        ostrel::CPlayDlg dialog(engine, folder);
        if (!recording.isEmpty())
            dialog.PlayListPaths().append(recording);
        ostrel::CPlayerApp filter;
        filter.SetMainDialog(&dialog);
        app.installEventFilter(&filter);
        // The dialog hides while the video fills the screen, so it is not
        // run modally: the program ends when the dialog finishes.
        QApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&dialog, &QDialog::finished, &app, &QCoreApplication::quit);
        dialog.show();
        result = app.exec();
        app.removeEventFilter(&filter);
    }
    SetSkinLanguage(nullptr);
    return result;
}
