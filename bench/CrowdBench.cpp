// A crowd arriving and leaving together, as the desks behind a restarting
// switch do: 1,000 and 5,000 participants, ten to a conference, each from a
// host of its own. How long the conference server takes to admit them all
// when they connect at once, each sending its login as its connection is
// made; and to let go of them all when they close their connections
// together, until the last departure is done.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "ConferenceServer.h"
#include "Swarm.h"

namespace {
using Steady = std::chrono::steady_clock;

bool Until(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto giveUp = Steady::now() + limit;
    while (!done()) {
        if (Steady::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The server's connections and the swarm's share this process's limit.
bool RoomFor(int people)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur >= static_cast<rlim_t>(2 * people + 200);
}

uint32_t ConferenceOf(int n)
{
    return 1000u + static_cast<uint32_t>(n / 10);
}

void BM_LoginStorm(benchmark::State& state)
{
    const int people = static_cast<int>(state.range(0));
    if (!RoomFor(people)) {
        state.SkipWithError("the descriptor limit is too low");
        return;
    }
    for (auto _ : state) {
        ConferenceServer server("pw");
        if (!server.Start()) {
            state.SkipWithError("server did not start");
            return;
        }
        Swarm swarm(server.Manager().BoundTcpPort(), people);
        const auto start = Steady::now();
        swarm.Connect(0, people, ConferenceOf);
        const bool done = Until([&] { return swarm.Answered(0, people) == people; }, std::chrono::seconds(120));
        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
        state.counters["admitted"] = swarm.Admitted(0, people);
        if (!done) {
            state.SkipWithError("not all answered within 120 s");
            return;
        }
    }
}
BENCHMARK(BM_LoginStorm)->Arg(1000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MassDeparture(benchmark::State& state)
{
    const int people = static_cast<int>(state.range(0));
    if (!RoomFor(people)) {
        state.SkipWithError("the descriptor limit is too low");
        return;
    }
    for (auto _ : state) {
        ConferenceServer server("pw");
        if (!server.Start()) {
            state.SkipWithError("server did not start");
            return;
        }
        CMcuManager& manager = server.Manager();
        Swarm swarm(manager.BoundTcpPort(), people);
        constexpr int kBatch = 250;
        for (int first = 0; first < people; first += kBatch) {
            swarm.Connect(first, kBatch, ConferenceOf);
            if (!Until([&] { return swarm.Answered(first, kBatch) == kBatch; }, std::chrono::seconds(60))) {
                state.SkipWithError("logins not answered");
                return;
            }
        }
        if (swarm.Admitted(0, people) != people) {
            state.SkipWithError("logins refused");
            return;
        }
        const auto start = Steady::now();
        swarm.Leave(0, people, Swarm::Leaving::kClose);
        const bool done = Until([&] { return manager.UserCount() == 0; }, std::chrono::seconds(120));
        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
        if (!done) {
            state.counters["left"] = people - static_cast<int>(manager.UserCount());
            state.SkipWithError("not all let go within 120 s");
            return;
        }
    }
}
BENCHMARK(BM_MassDeparture)->Arg(1000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
