#pragma once
#include <QEvent>
#include <QPointer>

class QObject;

// What a recording tells the window that asked for it: a command event
// carrying the command id the window gave and a parameter saying why.
class CRecordCommandEvent final : public QEvent
{
public:
    // Out of the WM_USER + N range the suite's private events use.
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::MaxUser - 0x0111);
    // The parameters: the file nears its size limit; or the writer has ended
    // on its own, the file closed whole, for a full disk or another failure
    // (the recorder's error states of the same numbers).
    static constexpr int kSizeWarning = 0;
    static constexpr int kWriterEndedDiskFull = 1;
    static constexpr int kWriterEndedOtherError = 2;

    explicit CRecordCommandEvent(int commandId, int param = kSizeWarning)
        : QEvent(kType), m_commandId(commandId), m_param(param)
    {}
    int CommandId() const { return m_commandId; }
    int Param() const { return m_param; }

private:
    int m_commandId;
    int m_param;
};

// The window a recording reports to and its command id. The window lives on
// the application's thread; whether it still exists is decided there, so a
// window deleted meanwhile receives nothing.
class CRecordWindow
{
public:
    CRecordWindow() = default;
    CRecordWindow(QObject* window, int commandId) : m_window(window), m_commandId(commandId) {}

    bool IsSet() const { return !m_window.isNull(); }
    // Queues the command event for the window on the application's thread;
    // false when there is no window or no application to deliver it.
    bool PostCommand(int param = CRecordCommandEvent::kSizeWarning) const;

private:
    QPointer<QObject> m_window;
    int m_commandId = 0;
};
