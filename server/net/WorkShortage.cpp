#include "WorkShortage.h"

#include "Clock.h"
#include "WorkShortageLog.h"

namespace {
// Made before main, while memory is plentiful: the first shortage cannot make it.
WorkShortageLog g_log(Clock::System());
} // namespace

void WorkShortage::GaveUp(const char* what) noexcept
{
    g_log.GaveUp(what);
}

void WorkShortage::GaveUp(const char* what, const std::exception& failure) noexcept
{
    g_log.GaveUp(what, failure);
}

void WorkShortage::NoMemory(const char* what) noexcept
{
    g_log.NoMemory(what);
    g_log.Write();
}

void WorkShortage::Check() noexcept
{
    g_log.Write();
}

void WorkShortage::AtStop() noexcept
{
    g_log.WriteRest();
}
