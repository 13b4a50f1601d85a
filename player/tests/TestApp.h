#pragma once
#include <QApplication>

// One application for the widget tests, on Qt's offscreen platform unless
// the environment names another.
inline QApplication& TestApp()
{
    static int argc = 1;
    static char name[] = "ostrel_skin_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt's input devices must not outlive it at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
