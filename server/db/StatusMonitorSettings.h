#pragma once
#include <cstdint>
#include <string>

// The status monitor's sections of "config.INI": [VEZAzirid] names the device
// in the monitor's rows, [Config] holds the warning levels and [DbServer] the
// database the rows go to. Read when the monitor starts.
struct StatusMonitorSettings
{
    // [VEZAzirid]
    std::string deviceId = "xxx-xxxxx";   // McuNo
    std::string deviceType = "xxx-xxxxx"; // McuType
    std::string version = "V4.5.1";       // Version
    // [Config]
    uint32_t cpuUsedWarn = 99;    // percent CPU load above which a warning is raised
    uint32_t memUsedWarn = 90;    // percent memory load above which a warning is raised
    uint32_t hardDiscSpace = 100; // free MB below which a warning is raised
    // [DbServer]
    std::string dbName = "pavistra";
    std::string dbIpAddress = "192.168.0.10";
    std::string dbUserName = "sa";
    // The database password has no built-in value: it comes from the file,
    // or the monitor does not connect. Never logged.
    std::string dbPassword;
    bool hasDbPassword = false;

    static constexpr size_t kTextChars = 19;

    // Reads the three sections from `path`; a missing file, section or key
    // keeps the default. Returns false when DbPassword is missing, with
    // `error` naming the file and key (also logged at ERROR); the other
    // values are read all the same.
    bool Read(const std::string& path, std::string* error = nullptr);

    // "database=%s;server=%s;uid=%s;pwd=%s", or empty without a password.
    // It holds the password: callers hand it to the connection and nowhere else.
    std::string ConnectionText() const;
};
