#pragma once
#include <cstdint>
#include <string>

// The [Server] section of "config.INI" beside the server program, read once
// at start-up into the fields the manager runs with.
struct ServerSettings
{
    // The server's own number: in the login reply and every command header.
    uint32_t mcuNo = 10000;
    // The password a login must carry. It has no built-in value: it comes
    // from the settings file or the server does not start.
    std::string password;
    uint16_t tcpPort = 6998;
    uint16_t audioPort = 10000;
    // Wrong passwords from one address within the window that get its logins
    // refused for the ban time (MaxLoginFailures, LoginFailureSeconds,
    // LoginBanSeconds); 0 failures turns this off.
    uint32_t maxLoginFailures = 10;
    uint32_t loginFailureSeconds = 120;
    uint32_t loginBanSeconds = 300;

    // The password of the shipped config.INI, known to everyone who has the
    // suite: recognised only to warn while it is in use, never taken in place
    // of a missing one.
    static constexpr const char* kShippedPassword = "908172";
    static bool IsShippedPassword(const std::string& text) { return text == kShippedPassword; }

    static constexpr size_t kNumberChars = 511;

    // The program's folder + "config.INI"; empty when the folder is unknown.
    static std::string GetConfigPath();

    // Reads the [Server] keys from `path` (IPAddr is not one of them: the
    // sockets bind the any-address). A missing section or key keeps
    // the default, except Password. The server must not start, and this
    // returns false with `error` naming the file and why, when the file cannot
    // be read, Password is missing, empty or longer than kMaxPasswordBytes
    // (LoginRecords.h), or TCPPort reads as port 0.
    // Errors are also logged at ERROR through the process logger.
    bool Read(const std::string& path, std::string* error = nullptr);
    // Read from GetConfigPath().
    bool ReadSettings(std::string* error = nullptr);
};
