// The status monitor's passes on a clock moved by hand, with machine readings
// set by the test, against a real SQLite file made from the shipped schema.
#include <atomic>
#include <cerrno>
#include <thread>

#include "DbFixture.h"
#include "ServerCounts.h"
#include "StatusMonitor.h"
#include "WaitUntil.h"

namespace {
class FakeReadings final : public MachineReadings
{
public:
    // Each CPU sample adds 1000 jiffies, of which the load's share is busy.
    int ReadCpuTimes(CpuTimes& times) override
    {
        if (cpuError)
            return cpuError;
        m_cpu.total += 1000;
        m_cpu.idle += static_cast<uint64_t>(1000 - cpuLoad * 10);
        times = m_cpu;
        return 0;
    }
    int ReadMemoryLoad(int& percent) override
    {
        if (memoryError)
            return memoryError;
        percent = memory;
        return 0;
    }
    int ReadFreeMegabytes(uint64_t& megabytes) override
    {
        if (diskError)
            return diskError;
        megabytes = disk;
        return 0;
    }
    int ReadIpCounters(IpCounters& counters) override { return 0; }
    int ReadLocalAddress(std::string& address) override
    {
        address = "10.1.2.3";
        return 0;
    }

    std::atomic<int> cpuLoad{20};
    std::atomic<int> memory{40};
    std::atomic<uint64_t> disk{50000};
    std::atomic<int> cpuError{0};
    std::atomic<int> memoryError{0};
    std::atomic<int> diskError{0};

private:
    CpuTimes m_cpu;
};

class Counts final : public ServerCounts
{
public:
    uint32_t ConferenceCount() override { return 3; }
    uint32_t UserCount() override { return 17; }
};

class StatusMonitorTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        m_settings.deviceId = "MCU-0042";
        m_settings.deviceType = "VZ-100";
        m_settings.version = "V4.5.1";
        m_settings.dbName = m_path;
        m_settings.dbPassword = "x";
        m_settings.hasDbPassword = true;
    }
    void TearDown() override
    {
        StopDriver();
        DbFixture::TearDown();
    }

    // Moves the clock on whenever the monitor waits, so passes run at once,
    // until `passes` are done: a pass more, which a slow test thread would let
    // begin before its stop, would write rows of its own.
    void StartDriver(const StatusMonitor& monitor, uint32_t passes)
    {
        m_driving = true;
        m_driver = std::thread([this, &monitor, passes] {
            while (m_driving) {
                if (monitor.Passes() < passes && m_clock.Waiters() > 0)
                    m_clock.Advance(100);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    void StopDriver()
    {
        m_driving = false;
        if (m_driver.joinable())
            m_driver.join();
    }
    // Runs a monitor until it has made `passes` passes.
    void RunPasses(uint32_t passes)
    {
        StatusMonitor monitor(m_settings, &m_counts, m_readings, m_clock);
        ASSERT_EQ(monitor.Start(), 1);
        StartDriver(monitor, passes);
        EXPECT_TRUE(WaitUntil([&] { return monitor.Passes() >= passes; }));
        monitor.Stop();
        StopDriver();
    }

    StatusMonitorSettings m_settings;
    FakeReadings m_readings;
    Counts m_counts;
    ManualClock m_clock{0, 1'700'000'000};
    std::atomic<bool> m_driving{false};
    std::thread m_driver;
};

TEST_F(StatusMonitorTest, FirstPassInsertsTheStatusRowAndLaterPassesUpdateIt)
{
    m_readings.cpuLoad = 25;
    RunPasses(1);
    EXPECT_EQ(Rows("SELECT TID, Type, CPU, EMS, room_num, user_num, HD, RemoteEndPoint, LAN, state "
                   "FROM T_Capability"),
              (std::vector<std::vector<std::string>>{
                  {"MCU-0042", "MCU", "25%", "40%", "3", "17", "50000", "10.1.2.3", "100", "1"}}));
    // The database's own local time, as "YYYY-MM-DD hh:mm:ss".
    EXPECT_EQ(Value("SELECT length(DateTime) FROM T_Capability"), "19");

    m_readings.cpuLoad = 60;
    m_readings.memory = 55;
    RunPasses(2);
    EXPECT_EQ(Rows("SELECT CPU, EMS, state FROM T_Capability"),
              (std::vector<std::vector<std::string>>{{"60%", "55%", "1"}}));
    EXPECT_EQ(Value("SELECT count(*) FROM WarnInfoList"), "0");
    EXPECT_EQ(Value("SELECT count(*) FROM T_FaultInfo"), "0");
}

TEST_F(StatusMonitorTest, FirstCrossedLevelInTheOrderMemoryDiskCpuGivesTheWarningRow)
{
    struct Case
    {
        int memory;
        uint64_t disk;
        int cpu;
        const char* level; // empty: no warning row
        const char* text;
    };
    // Levels of the settings: memory above 90 %, disk below 100 MB, CPU above 99 %.
    const Case cases[] = {
        {91, 5000, 10, "1", StatusMonitor::kMemoryWarning}, {90, 99, 10, "2", StatusMonitor::kDiskWarning},
        {50, 5000, 100, "3", StatusMonitor::kCpuWarning},   {95, 10, 100, "1", StatusMonitor::kMemoryWarning},
        {20, 10, 100, "2", StatusMonitor::kDiskWarning},    {90, 100, 99, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.memory) + " " + std::to_string(c.disk) + " " + std::to_string(c.cpu));
        Exec("DELETE FROM WarnInfoList; DELETE FROM T_Capability;");
        m_readings.memory = c.memory;
        m_readings.disk = c.disk;
        m_readings.cpuLoad = c.cpu;
        RunPasses(1);
        const auto rows = Rows("SELECT DataTime, ID, TYPE, SorftWareVer, WarnLevel, WarnDescribe, "
                               "RemoteEndPoint FROM WarnInfoList");
        EXPECT_EQ(Value("SELECT state FROM T_Capability"), *c.level ? "0" : "1");
        if (!*c.level) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1], "MCU-0042");
        EXPECT_EQ(rows[0][2], "VZ-100");
        EXPECT_EQ(rows[0][3], "V4.5.1");
        EXPECT_EQ(rows[0][4], c.level);
        EXPECT_EQ(rows[0][5], c.text);
        EXPECT_EQ(rows[0][6], "10.1.2.3");
        // The pass's local time on the monitor's clock.
        ASSERT_EQ(rows[0][0].size(), 19u);
        struct tm local = {};
        ASSERT_NE(strptime(rows[0][0].c_str(), "%Y-%m-%d %H:%M:%S", &local), nullptr);
        local.tm_isdst = -1;
        const time_t stamped = mktime(&local);
        EXPECT_GE(stamped, 1'700'000'000);
        EXPECT_LE(stamped, 1'700'000'000 + 60);
    }
    EXPECT_EQ(Value("SELECT count(*) FROM T_FaultInfo"), "0");
}

TEST_F(StatusMonitorTest, MissingTablesAreLoggedAndTheLoopGoesOn)
{
    Exec("DROP TABLE T_Capability; DROP TABLE WarnInfoList; DROP TABLE T_FaultInfo;");
    m_readings.memory = 99;
    RunPasses(2);
    const std::string log = Log();
    EXPECT_NE(log.find("ERROR MCU: read  database T_Capability error or device is not existed!"),
              std::string::npos);
    EXPECT_NE(log.find("ERROR MCU: Insert into database WarnInfoList table error!"), std::string::npos);
    EXPECT_NE(log.find("ERROR MCU: Insert into database T_FaultInfo table error!"), std::string::npos);
    // The failed statement is this pass's fault, by SQLite's code (1: SQL error).
    EXPECT_NE(log.find("ERROR MCU: 检测到故障! 故障代码为: 1"), std::string::npos);
}

TEST_F(StatusMonitorTest, AFailedStatementOrMeasurementWritesOneFaultRowWithItsCode)
{
    struct Case
    {
        const char* what;
        std::atomic<int>* error;
        int code;
    };
    const Case cases[] = {
        {"disk", &m_readings.diskError, ENOENT},
        {"memory", &m_readings.memoryError, EINVAL},
        {"cpu", &m_readings.cpuError, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("DELETE FROM T_FaultInfo; DELETE FROM WarnInfoList;");
        *c.error = c.code;
        // The measurement that failed reads 0; a disk of 0 MB would cross its level.
        RunPasses(1);
        *c.error = 0;
        EXPECT_EQ(Rows("SELECT ID, FaultDesc, RemoteEndPoint FROM T_FaultInfo"),
                  (std::vector<std::vector<std::string>>{{"MCU-0042", std::to_string(c.code), "10.1.2.3"}}));
        EXPECT_EQ(Value("SELECT count(*) FROM WarnInfoList"), "0");
        EXPECT_NE(Log().find("检测到故障! 故障代码为: " + std::to_string(c.code)), std::string::npos);
    }

    // A statement that fails: T_Capability refuses its insert.
    Exec("DELETE FROM T_FaultInfo; DELETE FROM T_Capability;");
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON T_Capability BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    RunPasses(1);
    EXPECT_NE(Log().find("ERROR MCU: Write database T_Capability table error!"), std::string::npos);
    // SQLITE_CONSTRAINT_TRIGGER
    EXPECT_EQ(Value("SELECT FaultDesc FROM T_FaultInfo"), "1811");
}

TEST_F(StatusMonitorTest, StopEndsTheThreadInTheWaitItIsIn)
{
    StatusMonitor monitor(m_settings, &m_counts, m_readings, m_clock);
    ASSERT_EQ(monitor.Start(), 1);
    // The clock never moves: the monitor waits between its CPU samples.
    ASSERT_TRUE(WaitUntil([&] { return m_clock.Waiters() == 1; }));
    monitor.Stop();
    EXPECT_TRUE(monitor.IsStopped());
    EXPECT_EQ(monitor.Passes(), 0u);
    EXPECT_EQ(Value("SELECT count(*) FROM T_Capability"), "0");
}

TEST_F(StatusMonitorTest, WithoutADatabasePasswordItDoesNotStart)
{
    m_settings.hasDbPassword = false;
    m_settings.dbPassword.clear();
    StatusMonitor monitor(m_settings, &m_counts, m_readings, m_clock);
    EXPECT_EQ(monitor.Start(), 0);
    EXPECT_TRUE(monitor.IsStopped());
}
} // namespace
