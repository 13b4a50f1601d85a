#include "WorkShortageLog.h"

#include <sys/resource.h>

#include <cstring>
#include <new>
#include <system_error>

#include "ServerLogger.h"
#include "ThreadShortage.h"

namespace {
std::string AddressSpaceLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return "unknown";
    return limit.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_cur / 1024) + " KB";
}
} // namespace

WorkShortageLog::WorkShortageLog(const Clock& clock) : m_clock(clock), m_lineAt(clock.TickMs())
{
    // The clock is read once here, while memory is plentiful: a sanitizer
    // build checks its type at the first call.
}

void WorkShortageLog::GaveUp(const char* what, const std::exception& failure) noexcept
{
    if (dynamic_cast<const std::bad_alloc*>(&failure)) {
        Count(what, kMemory);
    } else if (const auto* refused = dynamic_cast<const std::system_error*>(&failure)) {
        m_threadError.store(refused->code().value(), std::memory_order_relaxed);
        Count(what, kThreads);
    } else {
        Count(what, kOther);
    }
}

void WorkShortageLog::GaveUp(const char* what) noexcept
{
    if (!std::current_exception()) {
        Count(what, kOther);
        return;
    }
    // Rethrown in place to be read: a bare throw takes no memory, where
    // rethrowing an exception_ptr allocates.
    try {
        throw;
    } catch (const std::exception& failure) {
        GaveUp(what, failure);
    } catch (...) {
        Count(what, kOther);
    }
}

void WorkShortageLog::NoMemory(const char* what) noexcept
{
    Count(what, kMemory);
}

void WorkShortageLog::Count(const char* what, Cause cause) noexcept
{
    std::atomic<uint32_t>* count = &m_otherPieces;
    for (Piece& piece : m_pieces) {
        const char* named = piece.what.load(std::memory_order_acquire);
        if (!named && piece.what.compare_exchange_strong(named, what, std::memory_order_acq_rel))
            named = what;
        // One name may be spelled in several places, each a literal of its own.
        if (named == what || std::strcmp(named, what) == 0) {
            count = &piece.count;
            break;
        }
    }
    count->fetch_add(1, std::memory_order_relaxed);
    m_causes[cause].fetch_add(1, std::memory_order_relaxed);
    m_lastGivenUp.store(m_clock.TickMs(), std::memory_order_relaxed);
    m_counted.store(true, std::memory_order_release);
}

WorkShortageLog::Taken WorkShortageLog::Take()
{
    Taken taken;
    const auto add = [&taken](const char* what, uint32_t count) {
        if (count == 0)
            return;
        taken.total += count;
        if (!taken.pieces.empty())
            taken.pieces += ", ";
        taken.pieces += std::string(what) + " (" + std::to_string(count) + ")";
    };
    for (Piece& piece : m_pieces)
        if (const char* what = piece.what.load(std::memory_order_acquire))
            add(what, piece.count.exchange(0, std::memory_order_relaxed));
    add("other pieces", m_otherPieces.exchange(0, std::memory_order_relaxed));
    const auto because = [&taken](const std::string& why) {
        taken.why += (taken.why.empty() ? "" : ", and ") + why;
    };
    if (m_causes[kMemory].exchange(0, std::memory_order_relaxed) != 0)
        because("memory: an allocation failed; ulimit -v " + AddressSpaceLimit());
    if (m_causes[kThreads].exchange(0, std::memory_order_relaxed) != 0)
        because(ThreadShortage::Why(m_threadError.load(std::memory_order_relaxed)));
    if (m_causes[kOther].exchange(0, std::memory_order_relaxed) != 0)
        because("an unknown failure");
    // A piece counted while the last line was taken, its cause named there.
    if (taken.why.empty())
        taken.why = "as in the last line";
    return taken;
}

void WorkShortageLog::Write() noexcept
{
    if (!m_counted.load(std::memory_order_acquire) && !m_inShortage.load(std::memory_order_relaxed))
        return;
    std::unique_lock<std::mutex> lock(m_writing, std::try_to_lock);
    if (!lock.owns_lock())
        return; // what was counted meanwhile is written by the next Write
    const uint32_t now = m_clock.TickMs();
    const bool inShortage = m_inShortage.load(std::memory_order_relaxed);
    try {
        if (m_counted.exchange(false, std::memory_order_acq_rel)) {
            if (inShortage && TickDiff(now, m_lineAt) < static_cast<int32_t>(kQuietMs))
                return;
            // A count made while the last line was taken may have been named by it already.
            const Taken taken = Take();
            if (taken.total == 0)
                return;
            m_lineAt = now;
            m_inShortage.store(true, std::memory_order_relaxed);
            if (!inShortage)
                SERVER_LOG(
                    ServerLogger::kError,
                    "Shortage: refusing pieces of work (%s; given up: %s): each piece that meets it (a "
                    "command, a video, a participant's connection) is given up alone; the server and the "
                    "others go on.",
                    taken.why.c_str(), taken.pieces.c_str());
            else
                SERVER_LOG(
                    ServerLogger::kError,
                    "Shortage: still refusing pieces of work now and then (%s; given up: %s): %u refused "
                    "since the last line.",
                    taken.why.c_str(), taken.pieces.c_str(), taken.total);
        } else if (inShortage && TickDiff(now, m_lastGivenUp.load(std::memory_order_relaxed)) >=
                                     static_cast<int32_t>(kQuietMs)) {
            m_inShortage.store(false, std::memory_order_relaxed);
            const Taken taken = Take();
            const std::string named = taken.pieces.empty() ? "" : " (" + taken.pieces + ")";
            SERVER_LOG(ServerLogger::kInfo,
                       "Shortage: accepting all work again; %u refused since the last line%s.", taken.total,
                       named.c_str());
        }
    } catch (const std::bad_alloc&) {
        // The line is lost; the counts go on from here.
    }
}

void WorkShortageLog::WriteRest() noexcept
{
    std::lock_guard<std::mutex> lock(m_writing);
    try {
        const Taken taken = Take();
        if (taken.total != 0)
            SERVER_LOG(ServerLogger::kError,
                       "Shortage: %u refused since the last line (%s; given up: %s), at the stop.",
                       taken.total, taken.why.c_str(), taken.pieces.c_str());
    } catch (const std::bad_alloc&) {
    }
}
