#pragma once
#include <QMap>
#include <QObject>
#include <functional>

// Starts and stops a frame's periodic timers by the frame's own timer ids;
// each expiry comes back as the frame's OnTimer. Tests give one that they
// drive by hand; a frame given none runs CQtFrameTimers.
class IFrameTimers
{
public:
    virtual ~IFrameTimers() = default;
    virtual void Start(int timerId, int periodMs) = 0;
    virtual void Kill(int timerId) = 0;
};

// Frame timers as Qt timers of the thread that makes this object: each expiry
// calls `onTimer` with the frame's timer id.
class CQtFrameTimers final : public QObject, public IFrameTimers
{
public:
    explicit CQtFrameTimers(std::function<void(int timerId)> onTimer, QObject* parent = nullptr);

    void Start(int timerId, int periodMs) override;
    void Kill(int timerId) override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::function<void(int)> m_onTimer;
    // Qt timer id -> frame timer id.
    QMap<int, int> m_running;
};
