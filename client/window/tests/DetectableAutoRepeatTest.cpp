// The keyboard filter on a real X display (a private Xvfb): it asks the server
// to report a held key as repeated presses and one release, so that a held
// camera key never looks released in between.
#include "KeyboardFilterHook.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// After Qt's headers: the X headers' macros clash with Qt's names.
#include <X11/XKBlib.h>

extern char** environ;

namespace {

// An Xvfb server of this test; its display name is empty when none started.
class XvfbDisplay
{
public:
    XvfbDisplay()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr};
        const int spawned = ::posix_spawnp(&m_pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ);
        ::close(fds[1]);
        if (spawned != 0) {
            m_pid = -1;
            ::close(fds[0]);
            return;
        }
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            name = ":" + number;
    }
    ~XvfbDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    std::string name;

private:
    pid_t m_pid = -1;
};

TEST(DetectableAutoRepeat, TheKeyboardFilterAsksTheXServerForHeldKeysAsPresses)
{
    XvfbDisplay display;
    if (display.name.empty())
        GTEST_SKIP() << "no Xvfb to start (package xvfb)";
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(display.name));
    int argc = 1;
    char name[] = "detectable_auto_repeat_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    ASSERT_NE(x11->display(), nullptr);

    Bool supported = False;
    EXPECT_FALSE(XkbGetDetectableAutoRepeat(x11->display(), &supported)) << "a client starts without it";
    QWidget window;
    ASSERT_TRUE(SetOBKeyboardFilterHook(&window, 1));
    EXPECT_TRUE(XkbGetDetectableAutoRepeat(x11->display(), &supported));
    EXPECT_TRUE(supported);
    SetOBKeyboardFilterHook(&window, 0);
}

} // namespace
