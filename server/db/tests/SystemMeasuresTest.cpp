#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <filesystem>

#include "SystemMeasures.h"

namespace {

TEST(ProcStatCpu, ReadsTheAggregateLine)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::optional<CpuTimes> want;
    };
    // user nice system idle iowait irq softirq steal guest guest_nice
    const Case cases[] = {
        {"current kernel", "cpu  10 20 30 400 50 6 7 8 90 100\ncpu0 5 10 15 200 25 3 3 4 45 50\nintr 1 2\n",
         CpuTimes{450, 531}},
        {"old kernel, four fields", "cpu 1 2 3 4\n", CpuTimes{4, 10}},
        {"per-cpu lines alone", "cpu0 1 2 3 4 5 6 7 8\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"too few fields", "cpu 1 2 3\n", std::nullopt},
        {"letters", "cpu 1 2 x 4 5 6 7 8\n", std::nullopt},
        {"negative", "cpu 1 2 -3 4 5 6 7 8\n", std::nullopt},
        {"beyond 64 bits", "cpu 1 2 3 99999999999999999999999 5 6 7 8\n", std::nullopt},
        {"no newline at the end", "cpu  1 1 1 1 1 1 1 1", CpuTimes{2, 8}},
    };
    for (const Case& c : cases) {
        const auto got = ParseProcStatCpu(c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->idle, c.want->idle) << c.name;
            EXPECT_EQ(got->total, c.want->total) << c.name;
        }
    }
}

TEST(ProcStatCpu, LoadBetweenTwoSamplesRoundsHalfUp)
{
    struct Case
    {
        CpuTimes a, b;
        std::optional<int> want;
    };
    const Case cases[] = {
        {{100, 200}, {150, 300}, 50},         // half idle
        {{0, 0}, {0, 100}, 100},              // never idle
        {{0, 0}, {100, 100}, 0},              // all idle
        {{0, 0}, {995, 1000}, 1},             // 0.5 rounds up
        {{0, 0}, {996, 1000}, 0},             // 0.4 rounds down
        {{0, 0}, {1, 3}, 67},                 // 66.67
        {{10, 100}, {10, 100}, std::nullopt}, // no time passed
        {{10, 100}, {5, 200}, std::nullopt},  // idle went backwards
        {{10, 100}, {20, 90}, std::nullopt},  // total went backwards
        {{0, 0}, {20, 10}, std::nullopt},     // more idle than time
    };
    for (const Case& c : cases)
        EXPECT_EQ(CpuLoadPercent(c.a, c.b), c.want) << c.b.idle << "/" << c.b.total;
}

TEST(ProcMeminfo, LoadFromTotalAndAvailable)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::optional<int> want;
    };
    const Case cases[] = {
        {"typical", "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    4000000 kB\n", 75},
        {"truncates", "MemTotal: 3 kB\nMemAvailable: 1 kB\n", 66},
        {"nothing free", "MemAvailable: 0 kB\nMemTotal: 10 kB\n", 100},
        {"no MemAvailable (kernel before 3.14)", "MemTotal: 10 kB\nMemFree: 5 kB\n", std::nullopt},
        {"no MemTotal", "MemAvailable: 5 kB\n", std::nullopt},
        {"zero total", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt},
        {"available above total", "MemTotal: 10 kB\nMemAvailable: 11 kB\n", std::nullopt},
        {"garbage value", "MemTotal: lots kB\nMemAvailable: 1 kB\n", std::nullopt},
        {"key without value", "MemTotal:\nMemAvailable: 1 kB\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseMemoryLoad(c.text), c.want) << c.name;
}

TEST(ProcNetSnmp, IpTrafficFromTheNamedColumns)
{
    const std::string header = "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ForwDatagrams "
                               "InUnknownProtos InDiscards InDelivers OutRequests OutDiscards OutNoRoutes\n";
    struct Case
    {
        const char* name;
        std::string text;
        std::optional<IpCounters> want;
    };
    const Case cases[] = {
        {"typical", header + "Ip: 1 64 1000 1 2 0 0 3 990 500 4 5\nIcmp: InMsgs\nIcmp: 7\n",
         IpCounters{491, 994}},
        // Columns found by name, not by position.
        {"other order",
         "Ip: OutNoRoutes OutDiscards OutRequests InAddrErrors InDiscards InHdrErrors InReceives\n"
         "Ip: 5 4 500 2 3 1 1000\n",
         IpCounters{491, 994}},
        {"errors above traffic", header + "Ip: 1 64 1 5 5 0 0 5 0 1 5 5\n", IpCounters{0, 0}},
        {"values line missing", header, std::nullopt},
        {"short values line", header + "Ip: 1 64 1000\n", std::nullopt},
        {"column missing", "Ip: InReceives\nIp: 5\n", std::nullopt},
        {"garbage value", header + "Ip: 1 64 1000 1 2 0 0 3 990 5x0 4 5\n", std::nullopt},
        {"no Ip lines", "Icmp: InMsgs\nIcmp: 7\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ParseIpCounters(c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->packetsSent, c.want->packetsSent) << c.name;
            EXPECT_EQ(got->packetsReceived, c.want->packetsReceived) << c.name;
        }
    }
}

TEST(FreeSpace, MegabytesAvailableToTheCaller)
{
    struct Case
    {
        unsigned long frsize;
        fsblkcnt_t bavail, bfree;
        uint64_t want;
    };
    const Case cases[] = {
        {4096, 256, 1000, 1},                       // bavail counts, not bfree
        {4096, 255, 1000, 0},                       // just under 1 MB
        {1024, 5ull << 30, 5ull << 30, 5ull << 20}, // 5 TiB: no 32-bit overflow
        {4096, 0, 0, 0},
    };
    for (const Case& c : cases) {
        struct statvfs fs
        {
        };
        fs.f_frsize = c.frsize;
        fs.f_bavail = c.bavail;
        fs.f_bfree = c.bfree;
        EXPECT_EQ(FreeMegabytes(fs), c.want) << c.bavail;
    }
    int error = 0;
    EXPECT_FALSE(FreeMegabytesOf("/no/such/folder/here", &error));
    EXPECT_EQ(error, ENOENT);
}

// Once against this machine's own files: the readers understand them.
TEST(SystemMeasures, ThisMachineReadsInRange)
{
    std::string text;
    ASSERT_EQ(ReadKernelFile("/proc/stat", text), 0);
    const auto first = ParseProcStatCpu(text);
    ASSERT_TRUE(first);
    EXPECT_GT(first->total, first->idle);

    ASSERT_EQ(ReadKernelFile("/proc/meminfo", text), 0);
    const auto memory = ParseMemoryLoad(text);
    ASSERT_TRUE(memory);
    EXPECT_GE(*memory, 0);
    EXPECT_LE(*memory, 100);

    if (ReadKernelFile("/proc/net/snmp", text) == 0)
        EXPECT_TRUE(ParseIpCounters(text));
    else
        GTEST_LOG_(INFO) << "/proc/net/snmp is not readable here; its reader is covered by the fixtures";

    EXPECT_TRUE(FreeMegabytesOf(std::filesystem::temp_directory_path().string()));
    EXPECT_EQ(ReadKernelFile("/proc/no-such-file", text), ENOENT);
}

// The monitor's readings of this machine, as it takes them.
TEST(SystemMeasures, MachineReadingsOfThisMachine)
{
    ProcMachineReadings readings(std::filesystem::temp_directory_path().string());
    CpuTimes times;
    EXPECT_EQ(readings.ReadCpuTimes(times), 0);
    EXPECT_GT(times.total, 0u);
    int memory = -1;
    EXPECT_EQ(readings.ReadMemoryLoad(memory), 0);
    EXPECT_GE(memory, 0);
    EXPECT_LE(memory, 100);
    uint64_t disk = 0;
    EXPECT_EQ(readings.ReadFreeMegabytes(disk), 0);
    uint64_t none = 7;
    EXPECT_EQ(ProcMachineReadings("/no/such/folder").ReadFreeMegabytes(none), ENOENT);
    EXPECT_EQ(none, 7u);
    // The host's name need not resolve in a build sandbox; when it does, the
    // text is a dotted IPv4 address.
    std::string address;
    if (readings.ReadLocalAddress(address) == 0) {
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    }
}

} // namespace
