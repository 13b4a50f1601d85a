#include <gtest/gtest.h>

#include "FrameTimers.h"
#include "WindowTestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <vector>

namespace {

// Runs the event loop until `done` or ten seconds have passed.
template <typename Done> bool RunUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

TEST(FrameTimers, QtTimersComeBackByTheFrameIdUntilKilled)
{
    WindowTestApp();
    std::vector<int> fired;
    auto count = [&](int id) { return std::count(fired.begin(), fired.end(), id); };
    CQtFrameTimers* self = nullptr;
    CQtFrameTimers timers([&](int id) {
        fired.push_back(id);
        // As the frames do with their start-up timer: killed at its first expiry.
        if (id == 1000)
            self->Kill(1000);
    });
    self = &timers;
    timers.Start(5000, 1);
    timers.Start(1000, 1);
    timers.Kill(4242); // never started: nothing else stops

    ASSERT_TRUE(RunUntil([&] { return count(5000) >= 3; }));
    EXPECT_EQ(count(1000), 1);
    EXPECT_TRUE(std::all_of(fired.begin(), fired.end(), [](int id) { return id == 1000 || id == 5000; }));

    timers.Kill(5000);
    const size_t before = fired.size();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fired.size(), before);
}

} // namespace
