#pragma once
#include "MixerTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <fstream>
#include <sstream>

// True when the kernel lists a sound card.
inline bool MachineHasSoundCard()
{
    std::ifstream cards("/proc/asound/cards");
    if (!cards)
        return false;
    std::stringstream text;
    text << cards.rdbuf();
    return !text.str().empty() && text.str().find("no soundcards") == std::string::npos;
}

// Runs amixer with the arguments; its standard output, empty when it failed.
inline std::string Amixer(const char* program, const QStringList& arguments)
{
    QProcess amixer;
    amixer.start(QString::fromLocal8Bit(program), arguments);
    if (!amixer.waitForFinished(10000) || amixer.exitStatus() != QProcess::NormalExit ||
        amixer.exitCode() != 0)
        return {};
    return amixer.readAllStandardOutput().toStdString();
}

// Runs the event loop until done() holds or 10 s have passed: events from
// another process come when they come.
template <typename Done> bool PumpUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return done();
}
