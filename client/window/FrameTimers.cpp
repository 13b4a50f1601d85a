#include "FrameTimers.h"

#include <QTimerEvent>

CQtFrameTimers::CQtFrameTimers(std::function<void(int)> onTimer, QObject* parent)
    : QObject(parent), m_onTimer(std::move(onTimer))
{}

void CQtFrameTimers::Start(int timerId, int periodMs)
{
    m_running.insert(startTimer(periodMs), timerId);
}

void CQtFrameTimers::Kill(int timerId)
{
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (it.value() == timerId) {
            killTimer(it.key());
            m_running.erase(it);
            return;
        }
    }
}

void CQtFrameTimers::timerEvent(QTimerEvent* event)
{
    const auto it = m_running.constFind(event->timerId());
    if (it == m_running.constEnd()) {
        QObject::timerEvent(event);
        return;
    }
    if (m_onTimer)
        m_onTimer(it.value());
}
