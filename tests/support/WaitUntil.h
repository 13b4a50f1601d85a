#pragma once
#include <chrono>
#include <thread>

// Polls a condition that another thread makes true; false when the limit passes
// first. The limit only bounds a failing test; a passing one returns at once.
// A sanitizer build on a loaded machine takes more than ten seconds to start a
// server program, hence a minute.
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
