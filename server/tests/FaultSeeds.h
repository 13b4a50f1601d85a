#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The seeds a fault program runs: those of the environment's `variable` (a
// comma-separated list), `otherwise` those CI runs.
inline std::vector<uint64_t> SeedList(const char* variable, const char* otherwise)
{
    std::vector<uint64_t> seeds;
    const char* text = getenv(variable);
    std::istringstream list(text && *text ? text : otherwise);
    for (std::string seed; std::getline(list, seed, ',');)
        seeds.push_back(std::stoull(seed));
    return seeds;
}

// How many seeds run at once.
constexpr size_t kSeedsAtOnce = 2;

// Runs `run` for each seed, kSeedsAtOnce at a time, each against a server of
// its own: a run mostly waits on its window's clock, and one after another
// the seeds took minutes of CI each.
inline void RunSeeds(const std::vector<uint64_t>& seeds, const std::function<void(uint64_t)>& run)
{
    for (size_t first = 0; first < seeds.size(); first += kSeedsAtOnce) {
        // Joined when they go out of scope, however a run ended.
        std::vector<std::jthread> runs;
        for (size_t i = first; i < std::min(seeds.size(), first + kSeedsAtOnce); ++i)
            runs.emplace_back([&run, seed = seeds[i]] {
                SCOPED_TRACE("seed " + std::to_string(seed));
                run(seed);
            });
    }
}
