#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CLanguageManager;
class Logger;
class ProfileFile;
struct ProfileValue;
struct LoginParams;

// The longest path the system takes, in bytes (PATH_MAX counts the closing
// zero byte): the most a folder or device path of the settings holds.
inline constexpr size_t kMaxPathBytes = PATH_MAX - 1;

// The client's device, banner and folder settings: one block that the
// settings pages and the media start-up read and change.
struct ClientSettings
{
    uint32_t Audio_Capture = 0;
    uint32_t Audio_Play = 0;
    uint32_t Audio_Format = 0; // held in one byte
    uint32_t Audio_PlayLocal = 0;
    uint32_t Audio_Denoise = 1;
    uint32_t Audio_FECType = 1;
    uint32_t Audio_AutoFEC = 1;
    uint32_t Audio_ASC = 1;
    uint32_t Audio_AEC = 1;
    uint32_t Audio_AGC = 1;
    uint32_t Audio_AutoVolume = 0;
    uint32_t Video_CaptureDev = 0;
    uint32_t Video_Input = 0;
    uint32_t Video_CameraType = 0;
    // Row of the video codec table: 1 is MPEG-4, the encoder every machine has.
    uint32_t Video_Encoder = 1;
    uint32_t Video_EncodeMode = 0;
    uint32_t Video_BitRate = 256;
    uint32_t Video_Size = 2;
    uint32_t Video_EnableImgFilter = 0;
    uint32_t Video_UserOverlay = 1;
    uint32_t Video_ControlPort = 1;
    uint32_t Video_CameraBaudRate = 9600;
    uint32_t Video_FrameRate = 15;
    uint32_t ColorBannerFont = 0xFFFFFF;
    // Not stored.
    uint32_t videoPolling = 0;
    uint32_t videoPollingInterval = 15;

    std::string Path_PhotoFile;
    std::string Path_RecvFile;
};

// "Config.ini" beside the program, section "Config".
struct ClientConfig
{
    std::string version;
    uint32_t versionId = 1003;
    uint16_t serverPort = 6998;
    uint16_t fileServerPort = 6999;
    uint16_t upgradeServerPort = 0;
    uint16_t applicationServerPort = 7002;
    uint16_t listenPort = 7000;
};

// Loads and saves the settings: the stored values live in a per-user INI file
// (mode 0600) in the user's configuration folder, section
// "SOFTWARE\Brenfold\Quillon\Client\Config", one decimal value per name; the
// ports come from "Config.ini" in the program's folder, which also receives
// the code page of the language in use at exit.
class ClientSettingsStore
{
public:
    static constexpr const char* kUserFileName = "Client.ini";
    static constexpr const char* kKeyPath = "SOFTWARE\\Brenfold\\Quillon\\Client\\Config";

    // `programFolder` and `configFolder` end with '/'.
    ClientSettingsStore(std::string programFolder, std::string configFolder, Logger* log = nullptr);
    ~ClientSettingsStore();
    ClientSettingsStore(const ClientSettingsStore&) = delete;
    ClientSettingsStore& operator=(const ClientSettingsStore&) = delete;

    // $QUILLON_CONFIG_HOME, else $XDG_CONFIG_HOME/Brenfold/Quillon, else
    // $HOME/.config/Brenfold/Quillon; with a trailing '/'.
    static std::string DefaultConfigFolder();

    // Every default, the two folders, the ports and the login defaults.
    void SetDefaultSettings(LoginParams& login);
    // The stored values over the current ones, the ports of "Config.ini",
    // then the language pack whose code page matches `systemCodePage`, else
    // the first English one.
    void LoadSettings(LoginParams& login, CLanguageManager& language, uint32_t systemCodePage);
    // A file it cannot write is named in the log, with the reason.
    void SaveSettings(const CLanguageManager& language);

    // The stored value, or `def` when it is missing or not a 32-bit number.
    uint32_t ReadRegDword(uint32_t def, const char* name) const;
    void WriteRegDword(uint32_t value, const char* name);

    ClientSettings& Settings() { return m_settings; }
    const ClientConfig& Config() const { return m_config; }
    std::string UserFilePath() const { return m_configFolder + kUserFileName; }
    std::string ConfigIniPath() const { return m_programFolder + "Config.ini"; }
    // A settings file it could not write, named in the client's log with the reason.
    void SettingsNotSaved(const std::string& path, int error) const;

private:
    // The per-user file, created with its folder on the first write.
    ProfileFile* UserFile(bool forWriting);
    void RestrictUserFile() const;
    // Writes one value of the per-user file: 0, or the errno of the failure.
    int WriteUserValue(const char* name, const std::string& value);
    // Writes many values of the per-user file with one write: 0, or the errno of the failure.
    int WriteUserValues(std::span<const ProfileValue> values);

    std::string m_programFolder;
    std::string m_configFolder;
    Logger* m_log;
    ClientSettings m_settings;
    ClientConfig m_config;
    std::unique_ptr<ProfileFile> m_userFile;
};

// The system's code page for the language packs, from the locale the environment selects.
uint32_t GetSystemCodePage();

// The password handed over on `--password-fd N` (the second form below).
struct HandedPassword
{
    bool given = false; // the command line names a descriptor
    std::string password;
    std::string error; // when it gave no password: why, naming the descriptor
};

// Why a login cannot carry `password` whole, as the end of a sentence whose
// subject is the password ("is longer than ..."); empty when it can.
std::string PasswordRefusal(std::string_view password);

// Reads the password from descriptor N up to a newline or its end, once, and
// closes N. Called first thing in main, before the program opens a descriptor
// of its own: N can then only be one the caller opened. A number that is not
// open, or not open for reading, is left alone; it, a descriptor that ends
// with nothing and a password a login cannot carry (PasswordRefusal) give an error.
// SIGTERM and SIGINT end the program while it waits.
HandedPassword ReadHandedPassword(int argc, char** argv);

// Why the first form below cannot log in: its password, the fifth argument,
// is longer than kMaxPasswordBytes. Empty when it can, and for a command line
// of the other form or without a password.
std::string PasswordArgumentError(int argc, char** argv);

// Takes the login data from the command line: either
//   <server> <conference name> <conference id> <user name> <password>
// (the password is overwritten in argv once copied), or
//   --password-fd N <server> <conference name> <conference id> <user name>
// (the password the one that `handed` read from descriptor N).
// 1 when the login data is complete, never with a password cut to fit; the
// password is never logged.
int ParseCommandLine(int argc, char** argv, LoginParams& login, Logger* log = nullptr,
                     const HandedPassword& handed = {});
// The arguments of the second form above for `login` (each field one
// argument, blanks and all), the password to be read from descriptor `fd`.
std::vector<std::string> PasswordFdCommandLine(const LoginParams& login, int fd);
