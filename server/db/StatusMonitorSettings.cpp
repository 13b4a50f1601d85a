#include "StatusMonitorSettings.h"

#include "ProfileFile.h"
#include "ServerLogger.h"

bool StatusMonitorSettings::Read(const std::string& path, std::string* error)
{
    const ProfileFile file(path);
    deviceId = file.GetString("VEZAzirid", "McuNo", "xxx-xxxxx", kTextChars);
    deviceType = file.GetString("VEZAzirid", "McuType", "xxx-xxxxx", kTextChars);
    version = file.GetString("VEZAzirid", "Version", "V4.5.1", kTextChars);
    cpuUsedWarn = file.GetInt("Config", "CpuUsedWarn", 99);
    memUsedWarn = file.GetInt("Config", "MemUsedWarn", 90);
    hardDiscSpace = file.GetInt("Config", "HardDiscSpace", 100);
    dbName = file.GetString("DbServer", "DbName", "pavistra", kTextChars);
    dbIpAddress = file.GetString("DbServer", "DbIPAddress", "192.168.0.10", kTextChars);
    dbUserName = file.GetString("DbServer", "DbUserName", "sa", kTextChars);
    hasDbPassword = file.HasKey("DbServer", "DbPassword");
    dbPassword = hasDbPassword ? file.GetString("DbServer", "DbPassword", "", kTextChars) : std::string();
    if (!hasDbPassword) {
        const std::string text = path +
                                 ": key DbPassword in section [DbServer] is missing; the status monitor "
                                 "does not connect to the database without its password";
        SERVER_LOG(ServerLogger::kError, "%s", text.c_str());
        if (error)
            *error = text;
        return false;
    }
    return true;
}

std::string StatusMonitorSettings::ConnectionText() const
{
    if (!hasDbPassword)
        return {};
    return "database=" + dbName + ";server=" + dbIpAddress + ";uid=" + dbUserName + ";pwd=" + dbPassword;
}
