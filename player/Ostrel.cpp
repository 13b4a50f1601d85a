// The recording player: plays, seeks and converts the conference
// recordings below its folder's Record/, or the one its command line names.
#include "FileAssociation.h"
#include "ModulePath.h"
#include "PlayerApp.h"
#include "SessionBus.h"

#include <QApplication>

int main(int argc, char** argv)
{
    SessionBus::KeepAbsent();
    QApplication app(argc, argv);
    ostrel::CFileAssociation::Register(QCoreApplication::applicationFilePath());
    const QString folder = QString::fromStdString(ProgramFolder());
    const QString recording = ostrel::CPlayerApp::RecordingArgument(QApplication::arguments());

    return ostrel::CPlayerApp::Run(folder, recording);
}
