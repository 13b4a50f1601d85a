// Plays a recording into a window through the player exports and writes a
// picture of the window after a while: a developer tool for checking the
// playback panes' look (scripts/screenshots.sh).
//   playback_demo <recording.vcr> <out.png> [milliseconds]
#include <cstdio>
#include <string>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "Brisel.h"
#include "SessionBus.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: playback_demo <recording.vcr> <out.png> [milliseconds]\n");
        return 2;
    }
    SessionBus::KeepAbsent();
    QApplication app(argc, argv);
    QWidget owner;
    owner.setWindowTitle("Playback");
    owner.resize(800, 600);
    owner.show();
    if (BSP_StartPlay(&owner, argv[1]) != 1) {
        std::fprintf(stderr, "cannot play %s\n", argv[1]);
        return 1;
    }
    BSP_SetWindowRect(RECT{0, 0, 800, 600});
    const QString out = QString::fromLocal8Bit(argv[2]);
    int result = 1;
    QTimer::singleShot(argc > 3 ? std::stoi(argv[3]) : 3000, [&] {
        result = owner.grab().save(out) ? 0 : 1;
        BSP_StopPlay();
        app.quit();
    });
    app.exec();
    return result;
}
