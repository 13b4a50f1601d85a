#include "ServerSettings.h"

#include <cstring>

#include "LoginRecords.h"
#include "ModulePath.h"
#include "ProfileFile.h"
#include "ServerLogger.h"

namespace {
constexpr const char* kSection = "Server";

bool Fail(std::string* error, const std::string& text)
{
    SERVER_LOG(ServerLogger::kError, "%s", text.c_str());
    if (error)
        *error = text;
    return false;
}

uint32_t Number(const ProfileFile& file, const char* key, const char* def)
{
    return static_cast<uint32_t>(
        ProfileAtoi(file.GetString(kSection, key, def, ServerSettings::kNumberChars)));
}
} // namespace

std::string ServerSettings::GetConfigPath()
{
    const std::string folder = ProgramFolder();
    return folder.empty() ? std::string() : folder + "config.INI";
}

bool ServerSettings::Read(const std::string& path, std::string* error)
{
    const ProfileFile file(path);
    mcuNo = Number(file, "McuNo", "10000");
    // Ports keep the low 16 bits of the number, as the original reader stored them.
    tcpPort = static_cast<uint16_t>(Number(file, "TCPPort", "6998"));
    audioPort = static_cast<uint16_t>(Number(file, "AudioPort", "10000"));
    maxLoginFailures = Number(file, "MaxLoginFailures", "10");
    loginFailureSeconds = Number(file, "LoginFailureSeconds", "120");
    loginBanSeconds = Number(file, "LoginBanSeconds", "300");
    password.clear();
    if (file.LoadError() != 0)
        return Fail(error, path + ": cannot be read: " + std::strerror(file.LoadError()) +
                               "; the server does not start without its settings");
    if (!file.HasKey(kSection, "Password"))
        return Fail(error, path + ": key Password in section [Server] is missing; the server does not start "
                                  "without its password");
    // Read well past the limit, so that a longer value is seen for what it is.
    password = file.GetString(kSection, "Password", "");
    // An empty password would admit everyone who can reach the port.
    if (password.empty())
        return Fail(error, path + ": key Password in section [Server] is empty; the server does not start "
                                  "without a password");
    // No client sends a longer one. Cut, it would refuse every client that
    // sends the password as it was set, and lock their hosts out.
    if (password.size() > kMaxPasswordBytes) {
        password.clear();
        return Fail(error, path + ": key Password in section [Server] is longer than " +
                               std::to_string(kMaxPasswordBytes) +
                               " bytes, the longest password a login carries; the server does not start "
                               "with a password no client can send");
    }
    // The system would pick a port that no client is told of.
    if (tcpPort == 0)
        return Fail(error, path + ": key TCPPort in section [Server] is \"" +
                               file.GetString(kSection, "TCPPort", "", kNumberChars) +
                               "\", which reads as port 0; the server does not start without a port from 1 "
                               "to 65535");
    return true;
}

bool ServerSettings::ReadSettings(std::string* error)
{
    const std::string path = GetConfigPath();
    if (path.empty())
        return Fail(error, "can not loading config.ini\xef\xbc\x81");
    return Read(path, error);
}
