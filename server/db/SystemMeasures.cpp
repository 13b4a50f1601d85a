#include "SystemMeasures.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

namespace {

// The lines of a text, without their newline.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t start = line.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos)
            break;
        size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = line.size();
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

// A whole field of decimal digits; a sign, a fraction or trailing text is no number.
std::optional<uint64_t> Number(std::string_view field)
{
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size() || field.empty())
        return std::nullopt;
    return value;
}

uint64_t SaturatingSub(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

} // namespace

std::optional<CpuTimes> ParseProcStatCpu(std::string_view procStat)
{
    for (std::string_view line : Lines(procStat)) {
        const auto fields = Fields(line);
        if (fields.empty() || fields[0] != "cpu")
            continue;
        // user nice system idle iowait irq softirq steal; kernels before 2.6.11 give fewer.
        constexpr size_t kMinFields = 4;
        constexpr size_t kUsed = 8;
        if (fields.size() < 1 + kMinFields)
            return std::nullopt;
        std::array<uint64_t, kUsed> v{};
        for (size_t i = 0; i < kUsed && 1 + i < fields.size(); ++i) {
            const auto n = Number(fields[1 + i]);
            if (!n)
                return std::nullopt;
            v[i] = *n;
        }
        CpuTimes times;
        times.idle = v[3] + v[4];
        for (uint64_t x : v)
            times.total += x;
        return times;
    }
    return std::nullopt;
}

std::optional<int> CpuLoadPercent(const CpuTimes& earlier, const CpuTimes& later)
{
    if (later.total <= earlier.total || later.idle < earlier.idle)
        return std::nullopt;
    const uint64_t total = later.total - earlier.total;
    const uint64_t idle = later.idle - earlier.idle;
    if (idle > total)
        return std::nullopt;
    const double load = 100.0 - static_cast<double>(idle) * 100.0 / static_cast<double>(total);
    return static_cast<int>(load + 0.5);
}

std::optional<int> ParseMemoryLoad(std::string_view procMeminfo)
{
    std::optional<uint64_t> total;
    std::optional<uint64_t> available;
    for (std::string_view line : Lines(procMeminfo)) {
        const auto fields = Fields(line);
        if (fields.size() < 2)
            continue;
        if (fields[0] == "MemTotal:")
            total = Number(fields[1]);
        else if (fields[0] == "MemAvailable:")
            available = Number(fields[1]);
    }
    if (!total || !available || *total == 0 || *available > *total)
        return std::nullopt;
    return static_cast<int>((*total - *available) * 100 / *total);
}

std::optional<IpCounters> ParseIpCounters(std::string_view procNetSnmp)
{
    // The first "Ip:" line names the columns, the second holds the values.
    std::vector<std::string_view> names;
    std::vector<std::string_view> values;
    for (std::string_view line : Lines(procNetSnmp)) {
        const auto fields = Fields(line);
        if (fields.empty() || fields[0] != "Ip:")
            continue;
        if (names.empty())
            names = fields;
        else {
            values = fields;
            break;
        }
    }
    if (names.empty() || values.size() != names.size())
        return std::nullopt;
    auto counter = [&](std::string_view name) -> std::optional<uint64_t> {
        for (size_t i = 1; i < names.size(); ++i)
            if (names[i] == name)
                return Number(values[i]);
        return std::nullopt;
    };
    const auto inReceives = counter("InReceives");
    const auto inHdrErrors = counter("InHdrErrors");
    const auto inDiscards = counter("InDiscards");
    const auto inAddrErrors = counter("InAddrErrors");
    const auto outRequests = counter("OutRequests");
    const auto outNoRoutes = counter("OutNoRoutes");
    const auto outDiscards = counter("OutDiscards");
    if (!inReceives || !inHdrErrors || !inDiscards || !inAddrErrors || !outRequests || !outNoRoutes ||
        !outDiscards)
        return std::nullopt;
    // The kernel's counters are not one snapshot, so a difference may dip below zero.
    IpCounters c;
    c.packetsSent = SaturatingSub(SaturatingSub(*outRequests, *outNoRoutes), *outDiscards);
    c.packetsReceived =
        SaturatingSub(SaturatingSub(SaturatingSub(*inReceives, *inHdrErrors), *inDiscards), *inAddrErrors);
    return c;
}

uint64_t FreeMegabytes(const struct statvfs& fs)
{
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize) >> 20;
}

std::optional<uint64_t> FreeMegabytesOf(const std::string& folder, int* error)
{
    struct statvfs fs
    {
    };
    if (::statvfs(folder.c_str(), &fs) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    return FreeMegabytes(fs);
}

int ReadKernelFile(const std::string& path, std::string& text)
{
    text.clear();
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return errno;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    const int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
    std::fclose(file);
    return error;
}

int ProcMachineReadings::ReadCpuTimes(CpuTimes& times)
{
    std::string text;
    if (const int error = ReadKernelFile("/proc/stat", text))
        return error;
    const std::optional<CpuTimes> parsed = ParseProcStatCpu(text);
    if (!parsed)
        return EINVAL;
    times = *parsed;
    return 0;
}

int ProcMachineReadings::ReadMemoryLoad(int& percent)
{
    std::string text;
    if (const int error = ReadKernelFile("/proc/meminfo", text))
        return error;
    const std::optional<int> parsed = ParseMemoryLoad(text);
    if (!parsed)
        return EINVAL;
    percent = *parsed;
    return 0;
}

int ProcMachineReadings::ReadFreeMegabytes(uint64_t& megabytes)
{
    int error = 0;
    const std::optional<uint64_t> free = FreeMegabytesOf(m_folder, &error);
    if (!free)
        return error ? error : EINVAL;
    megabytes = *free;
    return 0;
}

int ProcMachineReadings::ReadIpCounters(IpCounters& counters)
{
    std::string text;
    if (const int error = ReadKernelFile("/proc/net/snmp", text))
        return error;
    const std::optional<IpCounters> parsed = ParseIpCounters(text);
    if (!parsed)
        return EINVAL;
    counters = *parsed;
    return 0;
}

int ProcMachineReadings::ReadLocalAddress(std::string& address)
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return errno;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0)
        return rc == EAI_SYSTEM ? errno : EADDRNOTAVAIL;
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(found);
    if (!ok)
        return EADDRNOTAVAIL;
    address = text;
    return 0;
}
