#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "Clock.h"
#include "PlayWaiter.h"

// Moves the manual clock to each due time instead of sleeping.
class JumpingWaiter final : public IPlayWaiter
{
public:
    explicit JumpingWaiter(ManualClock& clock) : m_clock(clock) {}
    void WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, uint32_t ms,
                 const std::function<bool()>& wake) override
    {
        if (!wake())
            m_clock.Advance(ms);
    }

private:
    ManualClock& m_clock;
};

inline void EnsureCoreApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "brisel_player_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// The owner of a playback: keeps the player events it is given.
class EventOwner final : public QObject
{
public:
    std::vector<int> events;

    bool event(QEvent* e) override
    {
        if (e->type() >= QEvent::User) {
            events.push_back(e->type());
            return true;
        }
        return QObject::event(e);
    }

    // Delivers posted events until one arrives; false after the limit.
    bool WaitForEvent(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (events.empty()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};
