#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstdint>

namespace ostrel {

class CPlayDlg;

// The player program's process-wide work: which recording the command line
// names, which language the full client chose last, and Escape while the
// video fills the screen.
class CPlayerApp : public QObject
{
public:
    // The first argument after the program's name that is not a switch;
    // empty when there is none.
    static QString RecordingArgument(const QStringList& arguments);
    // "Config.ini" [config] LanguageCode of the program folder (ending in
    // "/"); 1252 when the file, the key or a number is missing.
    static uint32_t ReadLanguageCode(const QString& programFolder);

    // Runs the player of the program folder (ending in "/") in the running
    // QApplication, playing the recording when one is named, until its main
    // dialog finishes; the program's exit code.
    static int Run(const QString& programFolder, const QString& recording);

    // Watches every event of the application for the dialog's sake.
    void SetMainDialog(CPlayDlg* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<CPlayDlg> m_dialog;
};

} // namespace ostrel
