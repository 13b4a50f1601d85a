// The keyboard filter on a real X display (a private Xvfb): it asks the server
// to report a held key as repeated presses and one release, so that a held
// camera key never looks released in between.
#include "KeyboardFilterHook.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// After Qt's headers: the X headers' macros clash with Qt's names.
#include <X11/XKBlib.h>

namespace {

// An Xvfb server of this test, ended with it; its display name is empty when none started.
class XvfbDisplay
{
public:
    XvfbDisplay()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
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
