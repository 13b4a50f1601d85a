#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ThreadShortage.h"

namespace {
std::string ProcText(const char* path)
{
    std::string value;
    std::ifstream(path) >> value;
    return value;
}

// The lines of /proc/self/maps, read here apart from the code under test.
size_t Lines(const char* path)
{
    std::ifstream in(path);
    size_t count = 0;
    for (std::string line; std::getline(in, line);)
        ++count;
    return count;
}
} // namespace

// The reason a thread could not be made names what ran short and the limit
// an operator would raise, with the figures of this machine.
TEST(ThreadShortageTest, NamesWhatRanShortWithTheLimitsInForce)
{
    rlimit processes{};
    getrlimit(RLIMIT_NPROC, &processes);
    const std::string ulimitU =
        processes.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(processes.rlim_cur);
    struct Case
    {
        int error;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        // One thread that could not be made, as such: the limits are named
        // beside the counts, not blamed.
        {EAGAIN,
         {"threads: one thread could not be made (" + std::string(std::strerror(EAGAIN)) + "), with ",
          " threads in this process and ", " in the system; the limits: ulimit -u " + ulimitU,
          "kernel.threads-max " + ProcText("/proc/sys/kernel/threads-max"),
          "kernel.pid_max " + ProcText("/proc/sys/kernel/pid_max"), "TasksMax"}},
        // Far below vm.max_map_count: the memory itself.
        {ENOMEM, {"memory:", "ulimit -v "}},
        {EPERM, {"threads: ", std::strerror(EPERM)}},
    };
    for (const Case& c : cases) {
        const std::string why = ThreadShortage::Why(c.error);
        for (const std::string& word : c.named)
            EXPECT_NE(why.find(word), std::string::npos) << word << " in: " << why;
    }
    EXPECT_EQ(ThreadShortage::Why(ENOMEM).find("memory maps"), std::string::npos);
    EXPECT_EQ(ThreadShortage::Why(EAGAIN).find("unknown"), std::string::npos) << ThreadShortage::Why(EAGAIN);
}

TEST(ThreadShortageTest, CountsTheProcessMapsAgainstTheSystemsLimit)
{
    EXPECT_EQ(std::to_string(ThreadShortage::MapCountLimit()), ProcText("/proc/sys/vm/max_map_count"));
    const size_t before = Lines("/proc/self/maps");
    const size_t count = ThreadShortage::MapCount();
    const size_t after = Lines("/proc/self/maps");
    EXPECT_GE(count + 8, std::min(before, after));
    EXPECT_LE(count, std::max(before, after) + 8);
}
