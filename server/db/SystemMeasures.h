#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct statvfs;

// The machine measurements of the status monitor. Each reader takes the text
// of its kernel file, so that fixtures can drive it; a text it cannot read
// gives no value rather than a made-up one.

// Jiffies of the aggregate "cpu" line of /proc/stat: idle counts idle and
// iowait, total counts user, nice, system, idle, iowait, irq, softirq and
// steal (guest time is already inside user and nice).
struct CpuTimes
{
    uint64_t idle = 0;
    uint64_t total = 0;
};

std::optional<CpuTimes> ParseProcStatCpu(std::string_view procStat);

// Load in percent between two samples of the whole machine: 100 - idle share,
// rounded half up. None when no time passed or the counters went backwards.
std::optional<int> CpuLoadPercent(const CpuTimes& earlier, const CpuTimes& later);

// 100 x (MemTotal - MemAvailable) / MemTotal from /proc/meminfo, truncated.
std::optional<int> ParseMemoryLoad(std::string_view procMeminfo);

// The IP traffic of the "Ip:" lines of /proc/net/snmp. Routing discards have
// no counter on Linux and count as 0.
struct IpCounters
{
    uint64_t packetsSent = 0;     // OutRequests - OutNoRoutes - OutDiscards
    uint64_t packetsReceived = 0; // InReceives - InHdrErrors - InDiscards - InAddrErrors
};

std::optional<IpCounters> ParseIpCounters(std::string_view procNetSnmp);

// Space available to an unprivileged caller, in MB (2^20 bytes).
uint64_t FreeMegabytes(const struct statvfs& fs);
// statvfs of `folder`; on failure none, with errno in `error` when given.
std::optional<uint64_t> FreeMegabytesOf(const std::string& folder, int* error = nullptr);

// Reads a whole kernel file (their sizes are not known before reading).
// 0 on success, else the errno of the failing call.
int ReadKernelFile(const std::string& path, std::string& text);

// The machine as the status monitor reads it. Each reading returns 0, or the
// error code of the step that failed (the errno of a call, EINVAL for a text
// that could not be read), leaving its output unchanged.
class MachineReadings
{
public:
    virtual ~MachineReadings() = default;
    virtual int ReadCpuTimes(CpuTimes& times) = 0;
    virtual int ReadMemoryLoad(int& percent) = 0;
    virtual int ReadFreeMegabytes(uint64_t& megabytes) = 0;
    virtual int ReadIpCounters(IpCounters& counters) = 0;
    // The first IPv4 address of the host's name, as dotted text.
    virtual int ReadLocalAddress(std::string& address) = 0;
};

// Readings of this machine: the kernel's files and statvfs of `folder` (the
// program's folder, where the server keeps its files).
class ProcMachineReadings final : public MachineReadings
{
public:
    explicit ProcMachineReadings(std::string folder) : m_folder(std::move(folder)) {}
    int ReadCpuTimes(CpuTimes& times) override;
    int ReadMemoryLoad(int& percent) override;
    int ReadFreeMegabytes(uint64_t& megabytes) override;
    int ReadIpCounters(IpCounters& counters) override;
    int ReadLocalAddress(std::string& address) override;

private:
    std::string m_folder;
};
