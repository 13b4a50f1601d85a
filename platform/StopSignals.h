#pragma once
#include <functional>
#include <memory>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout, a kill) reach a windowed program as an
// event on its user-interface thread, where `onStop` ends it in order, as
// closing it does. One per process, made once the QApplication exists.
class CStopSignals
{
public:
    explicit CStopSignals(std::function<void()> onStop);
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // Whether a stop signal came: a start-up that ran no event loop since
    // still has to see it.
    static bool Requested();
    // Waits up to ms; a stop signal cuts the wait short.
    static void Sleep(int ms);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
