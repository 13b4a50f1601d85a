#include <malloc.h>

#include <barrier>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "ConferenceLogin.h"
#include "CrashReport.h"
#include "ServerLogger.h"
#include "ServiceApp.h"
#include "ThreadShortage.h"
#include "VideoRelay.h"
#include "WorkShortage.h"

namespace {
// As many as keep a storm of logins and a mass departure as fast as the C
// library's own limit of eight a core does.
constexpr int kMallocArenas = 16;

// The C library gives each thread that allocates an arena of its own, two
// memory maps each, until it holds eight a core. velkron's threads come with
// its participants, who would spend those maps as they arrive, while the
// system's vm.max_map_count bounds the maps of the whole process. So the
// arenas are capped and all made now, by that many threads allocating at
// once: a participant's threads then share them and cost the maps of their
// stacks alone. Throws std::system_error or std::bad_alloc for a maker that
// could not be made, once those made have ended.
void MakeMallocArenas()
{
    mallopt(M_ARENA_MAX, kMallocArenas);
    // The main thread has the first arena; each maker, alive until all have
    // allocated, takes a new one.
    std::barrier allocated(kMallocArenas);
    std::vector<std::thread> makers;
    std::exception_ptr refused;
    try {
        makers.reserve(kMallocArenas);
        for (int i = 1; i < kMallocArenas; ++i)
            makers.emplace_back([&allocated] {
                void* volatile block = std::malloc(1);
                allocated.arrive_and_wait();
                std::free(block);
            });
    } catch (const std::system_error&) {
        refused = std::current_exception();
    } catch (const std::bad_alloc&) {
        refused = std::current_exception();
    }
    // Arrives for the makers never made, so that those made go on.
    if (refused)
        (void)allocated.arrive(static_cast<std::ptrdiff_t>(kMallocArenas - 1 - makers.size()));
    allocated.arrive_and_wait();
    for (std::thread& maker : makers)
        maker.join();
    if (refused)
        std::rethrow_exception(refused);
}
} // namespace

int main(int argc, char** argv)
{
    // Before anything of the server is made: an answer binds, starts and logs nothing.
    if (const std::optional<int> answered = ServiceApp::AnswerArguments(argc, argv))
        return *answered;
    // Next, so that a fault anywhere in the server leaves its report. Each
    // step of the start that finds no memory or no thread ends it with exit
    // code 1 and a line naming it; until the logger exists, on standard error.
    if (!ThreadShortage::StartStep("the crash report", [] {
            CrashReport::Install();
            return true;
        }))
        return 1;
    // A console reader that goes away must not end the server: writes to it
    // then fail and the echo leaves its lines out.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<ServerLogger> logger;
    if (!ThreadShortage::StartStep("the log", [&logger] {
            logger = std::make_unique<ServerLogger>("MCU", ServerLogger::StartFileName(std::time(nullptr)));
            return true;
        })) {
        CrashReport::Remove();
        return 1;
    }
    ServerLogger::SetProcess(logger.get());
    logger->m_threshold = ServerLogger::kInfo;
    logger->m_echo = 1;
    CrashReport::SetLog(logger->FileDescriptor(), true);
    logger->Log(ServerLogger::kInfo, "MCU Server Start.");

    int started = 0;
    // The arenas before any other thread, so that none has an arena of its
    // own yet. The server's parts are made one at a time, so that a shortage
    // names the one it met; they go, last made first, before the exit's line.
    std::optional<VideoRelay> video;
    std::optional<ConferenceLogin> parts;
    std::optional<ServiceApp> app;
    const auto arenas = [] {
        MakeMallocArenas();
        return true;
    };
    const auto relay = [&video] {
        video.emplace();
        return true;
    };
    const auto login = [&] {
        parts.emplace(Clock::System(), &*video);
        return true;
    };
    const auto manager = [&] {
        app.emplace("VezAzirid", &*parts);
        parts->SetManager(&app->Manager());
        return true;
    };
    if (ThreadShortage::StartStep("the memory arenas", arenas) &&
        ThreadShortage::StartStep("the video relay", relay) &&
        ThreadShortage::StartStep("the login step", login) &&
        ThreadShortage::StartStep("the manager", manager)) {
        // The run's own steps end in their own lines; what is left to meet a
        // shortage here is the thread that waits for the stop signals.
        ThreadShortage::StartStep("the signal watcher", [&] {
            started = app->RunConsole(argc, argv, 1);
            return true;
        });
    }
    app.reset();
    parts.reset();
    video.reset();
    WorkShortage::AtStop();
    logger->Log(ServerLogger::kInfo, "MCU Server Exit.");
    CrashReport::SetLog(-1, false);
    ServerLogger::SetProcess(nullptr);
    logger.reset();
    CrashReport::Remove();
    // A failed start-up must be visible to systemd and the watchdog panel.
    return started ? 0 : 1;
}
