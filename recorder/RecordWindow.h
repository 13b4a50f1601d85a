#pragma once
#include <QEvent>
#include <QPointer>

class QObject;

// The recorder's size warning as the window that asked for it receives it:
// a command event carrying the command id the window gave.
class CRecordCommandEvent final : public QEvent
{
public:
    // Out of the WM_USER + N range the suite's private events use.
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::MaxUser - 0x0111);

    explicit CRecordCommandEvent(int commandId) : QEvent(kType), m_commandId(commandId) {}
    int CommandId() const { return m_commandId; }

private:
    int m_commandId;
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
    bool PostCommand() const;

private:
    QPointer<QObject> m_window;
    int m_commandId = 0;
};
