#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Clock.h"
#include "ServerLogger.h"

// The log of something refused for want of a resource: a connection at the
// listener, a login or a video channel. A server near a limit with people
// coming and going refuses now and then for as long as it stays there: a line
// per refusal, or per start and end of each brief shortage, would write the
// log full. So the shortage is logged when it begins, at most once a minute
// while refusals go on (with how many there were), and once when it ends for
// good: a minute without a refusal. Safe to call from any thread.
class ShortageLog
{
public:
    static constexpr uint32_t kQuietMs = 60000;

    // How the lines name the refuser and what it refuses.
    struct Texts
    {
        // Leads every line, as "ListenThread".
        std::string source;
        // What is refused, as "new connections on port 6998".
        std::string refused;
        // What is taken again at the end, as "connections on port 6998".
        std::string accepted;
        // Closes the first line: the limit and what it means for those already
        // in. Called with the lock held, when the shortage begins.
        std::function<std::string()> detail;
        // What is done meanwhile, in the lines' words: "refusing" what is
        // refused, how many were "refused", "accepting" it again at the end;
        // and the level of the lines but the end's.
        std::string doing = "refusing";
        std::string done = "refused";
        std::string undoing = "accepting";
        int level = ServerLogger::kError;
    };

    ShortageLog(const Clock& clock, Texts texts);
    // The listener of `port`, keeping `headroom` descriptors for those already in.
    ShortageLog(const Clock& clock, uint16_t port, int headroom);

    // Something refused for `why`, which names what ran short.
    void Refused(const char* why);
    // The same, with `why` made only when a line is written (with the lock
    // held): when naming what ran short costs more than a refusal should.
    void Refused(const std::function<std::string()>& why);
    // Logs the end once a minute has passed without a refusal.
    void Check();
    // How long until Check may log the end: -1 outside a shortage.
    int NextCheckMs() const;
    bool InShortage() const;

private:
    const Clock& m_clock;
    Texts m_texts;
    mutable std::mutex m_mutex;
    bool m_inShortage = false;
    uint32_t m_lineAt = 0;
    uint32_t m_lastRefusal = 0;
    // Refusals since the last line.
    uint32_t m_unlogged = 0;
};
