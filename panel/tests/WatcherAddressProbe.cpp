// Opens the panel's settings window on the program folder given (ending in
// '/'), as drevast does at its start, and closes it again: what the panel
// writes into config.INI then is its address write alone.
#include <QApplication>

#include "WatcherDlg.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QApplication app(argc, argv);
    CWatcherDlg dialog(argv[1], nullptr);
    return 0;
}
