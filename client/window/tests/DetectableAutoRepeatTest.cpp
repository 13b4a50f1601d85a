// The keyboard filter on a real X display (a private Xvfb): it asks the server
// to report a held key as repeated presses and one release, so that a held
// camera key never looks released in between.
#include "KeyboardFilterHook.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <string>

// After Qt's headers: the X headers' macros clash with Qt's names.
#include <X11/XKBlib.h>

namespace {

// In the child process: 0 when the server reports held keys as presses after
// the filter's installation and not before; the failing check's number otherwise.
int HookOnDisplay()
{
    int argc = 1;
    char name[] = "detectable_auto_repeat_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return 2;
    Bool supported = False;
    if (XkbGetDetectableAutoRepeat(x11->display(), &supported))
        return 3; // a client starts without it
    QWidget window;
    if (!SetOBKeyboardFilterHook(&window, 1))
        return 4;
    if (!XkbGetDetectableAutoRepeat(x11->display(), &supported) || !supported)
        return 5;
    SetOBKeyboardFilterHook(&window, 0);
    return 0;
}

TEST(DetectableAutoRepeat, TheKeyboardFilterAsksTheXServerForHeldKeysAsPresses)
{
    XvfbDisplay display;
    if (display.name.empty())
        GTEST_SKIP() << "no Xvfb to start (package xvfb)";
    // The X client runs in a child started afresh: Qt's X keyboard setup reads
    // past a string's end in libxkbcommon-x11, which strict string checks refuse.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":strict_string_checks=0").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("DISPLAY", display.name.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(::_exit(HookOnDisplay()), testing::ExitedWithCode(0), "");
}

} // namespace
