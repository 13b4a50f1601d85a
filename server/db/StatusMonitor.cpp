#include "StatusMonitor.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "ServerCounts.h"
#include "ServerLogger.h"

namespace {
const char* const kDiskWarningConsole = "警告！磁盘空间不足100MB";

std::string Percent(int value)
{
    return std::to_string(value) + "%";
}
} // namespace

StatusMonitor::StatusMonitor(const StatusMonitorSettings& settings, ServerCounts* counts,
                             MachineReadings& readings, const Clock& clock)
    : ThreadBase("StatusMonitor"), m_settings(settings), m_counts(counts), m_readings(readings),
      m_clock(clock)
{}

StatusMonitor::~StatusMonitor()
{
    Stop();
}

int StatusMonitor::Start()
{
    const std::string connection = m_settings.ConnectionText();
    if (connection.empty())
        return 0;
    m_db.SetConnectionString(connection.c_str());
    m_stop.Reset();
    return ThreadBase::Start();
}

void StatusMonitor::Stop()
{
    m_stop.Set();
    Wait();
}

uint32_t StatusMonitor::ThreadProcEx()
{
    while (RunPass() && !m_clock.WaitFor(m_stop, kPassWaitMs)) {
    }
    m_db.Close();
    return 0;
}

int StatusMonitor::MeasureCpu(int& load, bool& stopped)
{
    CpuTimes earlier;
    if (const int error = m_readings.ReadCpuTimes(earlier))
        return error;
    for (int sample = 1; sample < kCpuSamples; ++sample) {
        if (m_clock.WaitFor(m_stop, kCpuSampleWaitMs)) {
            stopped = true;
            return 0;
        }
        CpuTimes later;
        if (const int error = m_readings.ReadCpuTimes(later))
            return error;
        const std::optional<int> percent = CpuLoadPercent(earlier, later);
        // No time passed, or the counters went back: no load to give.
        if (!percent)
            return EINVAL;
        load = *percent;
        earlier = later;
    }
    return 0;
}

std::string StatusMonitor::LocalTime() const
{
    const time_t now = static_cast<time_t>(m_clock.WallSeconds());
    struct tm local = {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void StatusMonitor::WriteCapability(int cpu, int memory, uint64_t disk, const std::string& address,
                                    bool crossed, int& fault)
{
    const int64_t conferences = m_counts ? m_counts->ConferenceCount() : 0;
    const int64_t users = m_counts ? m_counts->UserCount() : 0;
    const std::string state = crossed ? "0" : "1";
    const SqlStatement select("SELECT TID FROM T_Capability WHERE (TID=?) AND (Type=?) LIMIT 1",
                              {m_settings.deviceId, std::string("MCU")});
    if (!m_db.Execute(select, false)) {
        SERVER_LOG(ServerLogger::kError, "read  database T_Capability error or device is not existed!");
        if (!fault)
            fault = m_db.LastError();
        // Without knowing whether the row exists, an insert could add a second one.
        return;
    }
    const bool exists = !m_db.IsEof();
    m_db.CloseRecordset();
    const SqlStatement write =
        exists
            ? SqlStatement("UPDATE T_Capability SET CPU=?, EMS=?, HD=?, state=?, RemoteEndPoint=?, "
                           "DateTime=datetime('now','localtime'), room_num=?, user_num=? "
                           "WHERE (TID=?) AND (Type=?)",
                           {Percent(cpu), Percent(memory), std::to_string(disk), state, address, conferences,
                            users, m_settings.deviceId, std::string("MCU")})
            : SqlStatement("INSERT INTO T_Capability(DateTime, TID, Type, CPU, EMS, room_num, user_num, HD, "
                           "RemoteEndPoint, LAN, state)VALUES(datetime('now','localtime'), ?, ?, ?, ?, ?, "
                           "?, ?, ?, ?, ?)",
                           {m_settings.deviceId, std::string("MCU"), Percent(cpu), Percent(memory),
                            conferences, users, std::to_string(disk), address, std::string("100"), state});
    if (!m_db.Execute(write, true)) {
        SERVER_LOG(ServerLogger::kError, "Write database T_Capability table error!");
        if (!fault)
            fault = m_db.LastError();
    }
}

bool StatusMonitor::RunPass()
{
    // The first failure of this pass, by its error code.
    int fault = 0;
    const auto note = [&fault](int error) {
        if (error && !fault)
            fault = error;
        return error == 0;
    };

    IpCounters traffic;
    if (!note(m_readings.ReadIpCounters(traffic)))
        SERVER_LOG(ServerLogger::kError, "获取网络状态失败！");
    int cpu = 0;
    bool stopped = false;
    const bool cpuKnown = note(MeasureCpu(cpu, stopped));
    if (stopped)
        return false;
    if (!cpuKnown)
        cpu = 0;
    int memory = 0;
    const bool memoryKnown = note(m_readings.ReadMemoryLoad(memory));
    if (!memoryKnown)
        memory = 0;
    uint64_t disk = 0;
    const bool diskKnown = note(m_readings.ReadFreeMegabytes(disk));
    if (!diskKnown)
        disk = 0;
    std::string address;
    note(m_readings.ReadLocalAddress(address));
    const std::string now = LocalTime();

    // A measurement that failed reads 0 in the row but crosses no level: a
    // disk that could not be measured is not a full disk.
    const bool memoryCrossed = memoryKnown && memory > static_cast<int64_t>(m_settings.memUsedWarn);
    const bool diskCrossed = diskKnown && disk < m_settings.hardDiscSpace;
    const bool cpuCrossed = cpuKnown && cpu > static_cast<int64_t>(m_settings.cpuUsedWarn);
    const bool crossed = memoryCrossed || diskCrossed || cpuCrossed;

    WriteCapability(cpu, memory, disk, address, crossed, fault);

    if (crossed) {
        int level = 0;
        const char* text = nullptr;
        const char* console = nullptr;
        if (memoryCrossed) {
            level = 1;
            text = console = kMemoryWarning;
        } else if (diskCrossed) {
            level = 2;
            text = kDiskWarning;
            console = kDiskWarningConsole;
        } else {
            if (m_clock.WaitFor(m_stop, kPassWaitMs))
                return false;
            level = 3;
            text = console = kCpuWarning;
        }
        ServerLogger::Echo((std::string(console) + "\n").c_str());
        const SqlStatement warning("INSERT INTO WarnInfoList(DataTime, ID, TYPE, SorftWareVer, WarnLevel, "
                                   "WarnDescribe, RemoteEndPoint)VALUES(?, ?, ?, ?, ?, ?, ?)",
                                   {now, m_settings.deviceId, m_settings.deviceType, m_settings.version,
                                    int64_t{level}, std::string(text), address});
        if (!m_db.Execute(warning, true)) {
            SERVER_LOG(ServerLogger::kError, "Insert into database WarnInfoList table error!");
            note(m_db.LastError());
        }
    }

    if (fault) {
        char line[96];
        std::snprintf(line, sizeof line, "检测到故障! 故障代码为: %u", static_cast<unsigned>(fault));
        ServerLogger::Echo((std::string(line) + "\n").c_str());
        SERVER_LOG(ServerLogger::kError, "%s", line);
        const SqlStatement faultRow(
            "INSERT INTO T_FaultInfo(DataTime, ID, FaultDesc, RemoteEndPoint)VALUES(?, ?, ?, ?)",
            {now, m_settings.deviceId, int64_t{fault}, address});
        if (!m_db.Execute(faultRow, true))
            SERVER_LOG(ServerLogger::kError, "Insert into database T_FaultInfo table error!");
    }
    m_passes.fetch_add(1);
    return true;
}
