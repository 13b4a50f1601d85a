#include <malloc.h>

#include <barrier>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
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
// stacks alone. Returns 0, or the errno of a maker that could not be made.
int MakeMallocArenas()
{
    mallopt(M_ARENA_MAX, kMallocArenas);
    // The main thread has the first arena; each maker, alive until all have
    // allocated, takes a new one.
    std::barrier allocated(kMallocArenas);
    std::vector<std::thread> makers;
    int error = 0;
    try {
        makers.reserve(kMallocArenas);
        for (int i = 1; i < kMallocArenas; ++i)
            makers.emplace_back([&allocated] {
                void* volatile block = std::malloc(1);
                allocated.arrive_and_wait();
                std::free(block);
            });
    } catch (const std::system_error& refused) {
        error = refused.code().value();
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    // Arrives for the makers never made, so that those made go on.
    if (error != 0)
        (void)allocated.arrive(static_cast<std::ptrdiff_t>(kMallocArenas - 1 - makers.size()));
    allocated.arrive_and_wait();
    for (std::thread& maker : makers)
        maker.join();
    return error;
}
} // namespace

int main(int argc, char** argv)
{
    // Before anything of the server is made: an answer binds, starts and logs nothing.
    if (const std::optional<int> answered = ServiceApp::AnswerArguments(argc, argv))
        return *answered;
    // Next, so that a fault anywhere in the server leaves its report.
    CrashReport::Install();
    // A console reader that goes away must not end the server: writes to it
    // then fail and the echo leaves its lines out.
    std::signal(SIGPIPE, SIG_IGN);
    auto logger = std::make_unique<ServerLogger>("MCU", ServerLogger::StartFileName(std::time(nullptr)));
    ServerLogger::SetProcess(logger.get());
    logger->m_threshold = ServerLogger::kInfo;
    logger->m_echo = 1;
    CrashReport::SetLog(logger->FileDescriptor(), true);
    logger->Log(ServerLogger::kInfo, "MCU Server Start.");

    int started = 0;
    // Before any other thread, so that none has an arena of its own yet.
    if (const int error = MakeMallocArenas()) {
        ThreadShortage::LogStartFailure("the memory arenas", error);
    } else {
        VideoRelay video;
        ConferenceLogin parts(Clock::System(), &video);
        ServiceApp app("VezAzirid", &parts);
        parts.SetManager(&app.Manager());
        started = app.RunConsole(argc, argv, 1);
    }
    WorkShortage::AtStop();
    logger->Log(ServerLogger::kInfo, "MCU Server Exit.");
    CrashReport::SetLog(-1, false);
    ServerLogger::SetProcess(nullptr);
    logger.reset();
    CrashReport::Remove();
    // A failed start-up must be visible to systemd and the watchdog panel.
    return started ? 0 : 1;
}
