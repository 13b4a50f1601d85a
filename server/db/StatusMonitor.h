#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "Clock.h"
#include "DbConnection.h"
#include "Event.h"
#include "StatusMonitorSettings.h"
#include "SystemMeasures.h"
#include "ThreadBase.h"

class ServerCounts;

// A monitoring loop of its own thread: every pass measures the machine, keeps
// this server's status row in T_Capability, adds a WarnInfoList row when a
// warning level of the settings is crossed and a T_FaultInfo row when a
// measurement or a statement of the pass failed. The server's start-up does
// not start it.
class StatusMonitor : public ThreadBase
{
public:
    static constexpr uint32_t kPassWaitMs = 5000;
    static constexpr uint32_t kCpuSampleWaitMs = 800;
    static constexpr int kCpuSamples = 3;

    // Warning texts of the rows; the console's disk text ends in "MB".
    static constexpr const char* kMemoryWarning = "警告！内存即将耗尽";
    static constexpr const char* kDiskWarning = "警告！磁盘空间不足100M";
    static constexpr const char* kCpuWarning = "警告！CPU占用率超过99%";

    // `counts` may be null (both counts 0). Every object given must outlive the monitor.
    StatusMonitor(const StatusMonitorSettings& settings, ServerCounts* counts, MachineReadings& readings,
                  const Clock& clock = Clock::System());
    ~StatusMonitor() override;

    // Starts the loop; 0 when the settings give no connection text (no
    // database password), which the settings reader has logged.
    int Start() override;
    // Ends the loop within the wait it is in, and waits for the thread.
    void Stop();
    uint32_t ThreadProcEx() override;

    // One pass; false when a stop came during its waits.
    bool RunPass();
    // Passes completed since the start.
    uint32_t Passes() const { return m_passes.load(); }

private:
    // 0 and the CPU load over the last two of three samples, or an error code.
    int MeasureCpu(int& load, bool& stopped);
    std::string LocalTime() const;
    void WriteCapability(int cpu, int memory, uint64_t disk, const std::string& address, bool crossed,
                         int& fault);

    const StatusMonitorSettings m_settings;
    ServerCounts* m_counts;
    MachineReadings& m_readings;
    const Clock& m_clock;
    DbConnection m_db;
    Event m_stop{true};
    std::atomic<uint32_t> m_passes{0};
};
