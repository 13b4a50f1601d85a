#include "ClientSettings.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "LanguageManager.h"
#include "Logger.h"
#include "LoginParams.h"
#include "ProfileFile.h"

namespace {
// The restarted instance's way to its password.
constexpr char kPasswordFdOption[] = "--password-fd";

struct StoredValue
{
    const char* name;
    uint32_t ClientSettings::*member;
    uint32_t mask;
};

// The stored values, in the order they are written.
constexpr StoredValue kStored[] = {
    {"Audio_Capture", &ClientSettings::Audio_Capture, 0xFFFFFFFFu},
    {"Audio_Play", &ClientSettings::Audio_Play, 0xFFFFFFFFu},
    {"Audio_Format", &ClientSettings::Audio_Format, 0xFFu},
    {"Audio_PlayLocal", &ClientSettings::Audio_PlayLocal, 0xFFFFFFFFu},
    {"Audio_Denoise", &ClientSettings::Audio_Denoise, 0xFFFFFFFFu},
    {"Audio_FECType", &ClientSettings::Audio_FECType, 0xFFFFFFFFu},
    {"Audio_AutoFEC", &ClientSettings::Audio_AutoFEC, 0xFFFFFFFFu},
    {"Audio_ASC", &ClientSettings::Audio_ASC, 0xFFFFFFFFu},
    {"Audio_AEC", &ClientSettings::Audio_AEC, 0xFFFFFFFFu},
    {"Audio_AGC", &ClientSettings::Audio_AGC, 0xFFFFFFFFu},
    {"Audio_AutoVolume", &ClientSettings::Audio_AutoVolume, 0xFFFFFFFFu},
    {"Video_CaptureDev", &ClientSettings::Video_CaptureDev, 0xFFFFFFFFu},
    {"Video_Input", &ClientSettings::Video_Input, 0xFFFFFFFFu},
    {"Video_CameraType", &ClientSettings::Video_CameraType, 0xFFFFFFFFu},
    {"Video_Encoder", &ClientSettings::Video_Encoder, 0xFFFFFFFFu},
    {"Video_EncodeMode", &ClientSettings::Video_EncodeMode, 0xFFFFFFFFu},
    {"Video_BitRate", &ClientSettings::Video_BitRate, 0xFFFFFFFFu},
    {"Video_Size", &ClientSettings::Video_Size, 0xFFFFFFFFu},
    {"Video_EnableImgFilter", &ClientSettings::Video_EnableImgFilter, 0xFFFFFFFFu},
    {"Video_UserOverlay", &ClientSettings::Video_UserOverlay, 0xFFFFFFFFu},
    {"Video_ControlPort", &ClientSettings::Video_ControlPort, 0xFFFFFFFFu},
    {"Video_CameraBaudRate", &ClientSettings::Video_CameraBaudRate, 0xFFFFFFFFu},
    {"Video_FrameRate", &ClientSettings::Video_FrameRate, 0xFFFFFFFFu},
    {"ColorBannerFont", &ClientSettings::ColorBannerFont, 0xFFFFFFFFu},
};
static_assert(std::size(kStored) == 24);

constexpr size_t kMaxVersionChars = 259;
constexpr const char* kConfigSection = "Config";

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// A stored value is a plain decimal number that fits 32 bits; anything else
// stands for a value of another type and leaves the default.
bool ParseDword(const std::string& text, uint32_t& out)
{
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

uint16_t Port(const ProfileFile& ini, const char* key, uint16_t def)
{
    return static_cast<uint16_t>(ini.GetInt(kConfigSection, key, def));
}
} // namespace

ClientSettingsStore::ClientSettingsStore(std::string programFolder, std::string configFolder, Logger* log)
    : m_programFolder(WithSlash(std::move(programFolder))),
      m_configFolder(WithSlash(std::move(configFolder))), m_log(log)
{}

ClientSettingsStore::~ClientSettingsStore() = default;

std::string ClientSettingsStore::DefaultConfigFolder()
{
    if (const char* own = std::getenv("QUILLON_CONFIG_HOME"); own && *own)
        return WithSlash(own);
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return WithSlash(xdg) + "Brenfold/Quillon/";
    const char* home = std::getenv("HOME");
    return WithSlash(home && *home ? home : ".") + ".config/Brenfold/Quillon/";
}

ProfileFile* ClientSettingsStore::UserFile(bool forWriting)
{
    if (forWriting) {
        std::error_code ec;
        std::filesystem::create_directories(m_configFolder, ec);
        ::chmod(m_configFolder.c_str(), 0700);
    }
    // Other parts of the client write their own sections of the same file;
    // a copy loaded earlier would put their old values back.
    m_userFile = std::make_unique<ProfileFile>(UserFilePath());
    return m_userFile.get();
}

void ClientSettingsStore::RestrictUserFile() const
{
    // Each write replaces the file, so its mode is set again after every one.
    ::chmod(UserFilePath().c_str(), 0600);
}

void ClientSettingsStore::SetDefaultSettings(LoginParams& login)
{
    m_settings = ClientSettings{};
    m_settings.Path_PhotoFile = m_programFolder + "Photo";
    m_settings.Path_RecvFile = m_programFolder + "RecvFile";
    m_config = ClientConfig{};
    login = LoginParams{};
    CopyTextField(login.serverAddress, "255.255.255.0");
    login.serverPort = m_config.serverPort;
    CopyTextField(login.confName, "NoName");
    login.confId = 0;
    CopyTextField(login.userName, "No Name");
    login.userType = 1;
}

uint32_t ClientSettingsStore::ReadRegDword(uint32_t def, const char* name) const
{
    const ProfileFile file(UserFilePath());
    if (!file.HasKey(kKeyPath, name))
        return def;
    uint32_t value = 0;
    return ParseDword(file.GetString(kKeyPath, name, ""), value) ? value : def;
}

void ClientSettingsStore::WriteRegDword(uint32_t value, const char* name)
{
    if (const int error = WriteUserValue(name, std::to_string(value)))
        SettingsNotSaved(UserFilePath(), error);
}

int ClientSettingsStore::WriteUserValue(const char* name, const std::string& value)
{
    const ProfileValue one{kKeyPath, name, value};
    return WriteUserValues(std::span(&one, 1));
}

int ClientSettingsStore::WriteUserValues(std::span<const ProfileValue> values)
{
    ProfileFile* user = UserFile(true);
    if (!user->WriteStrings(values))
        return user->WriteError();
    RestrictUserFile();
    return 0;
}

void ClientSettingsStore::SettingsNotSaved(const std::string& path, int error) const
{
    if (m_log)
        m_log->Print(1, "settings not saved: cannot write %s: %s\n", path.c_str(), std::strerror(error));
}

void ClientSettingsStore::LoadSettings(LoginParams& login, CLanguageManager& language,
                                       uint32_t systemCodePage)
{
    const ProfileFile user(UserFilePath());
    for (const StoredValue& v : kStored) {
        uint32_t value = 0;
        if (user.HasKey(kKeyPath, v.name) && ParseDword(user.GetString(kKeyPath, v.name, ""), value))
            m_settings.*v.member = value & v.mask;
        else
            m_settings.*v.member &= v.mask;
    }
    m_settings.Path_PhotoFile =
        user.GetString(kKeyPath, "Path_PhotoFile", m_settings.Path_PhotoFile, kMaxPathBytes);
    m_settings.Path_RecvFile =
        user.GetString(kKeyPath, "Path_RecvFile", m_settings.Path_RecvFile, kMaxPathBytes);

    const ProfileFile ini(ConfigIniPath());
    m_config.version = ini.GetString(kConfigSection, "Version", m_config.version, kMaxVersionChars);
    m_config.versionId = ini.GetInt(kConfigSection, "VersionID", m_config.versionId);
    m_config.serverPort = Port(ini, "ServerPort", m_config.serverPort);
    m_config.fileServerPort = Port(ini, "FileServerPort", m_config.fileServerPort);
    m_config.upgradeServerPort = Port(ini, "UpgradeServerPort", m_config.upgradeServerPort);
    m_config.applicationServerPort = Port(ini, "AppicationServerPort", m_config.applicationServerPort);
    m_config.listenPort = Port(ini, "ListenPort", m_config.listenPort);
    login.serverPort = m_config.serverPort;

    language.ScanLanguageFiles(m_programFolder);
    if (language.GetCount() > 0 && !language.SelectByCodePage(systemCodePage))
        language.SelectByCodePage(1252);
}

void ClientSettingsStore::SaveSettings(const CLanguageManager& language)
{
    // Every value in one write: the file is read, replaced and synced once.
    std::vector<std::string> texts;
    for (const StoredValue& v : kStored)
        texts.push_back(std::to_string(m_settings.*v.member));
    std::vector<ProfileValue> values;
    for (size_t i = 0; i < std::size(kStored); ++i)
        values.push_back({kKeyPath, kStored[i].name, texts[i]});
    values.push_back({kKeyPath, "Path_PhotoFile", m_settings.Path_PhotoFile});
    values.push_back({kKeyPath, "Path_RecvFile", m_settings.Path_RecvFile});
    if (const int error = WriteUserValues(values))
        SettingsNotSaved(UserFilePath(), error);
    if (language.GetCount() > 0 && language.GetCodePage() != 0) {
        ProfileFile ini(ConfigIniPath());
        if (!ini.WriteString("config", "LanguageCode", std::to_string(language.GetCodePage())))
            SettingsNotSaved(ConfigIniPath(), ini.WriteError());
    }
}

uint32_t GetSystemCodePage()
{
    return CodePageForLocaleId(LocaleIdFromName(EnvironmentLocaleName()));
}

namespace {
// Nothing of the program exists while it waits for its password: a stop
// signal ends it there as any program, even one started with the signal
// blocked or ignored, and the program's own handling follows afterwards.
class StopSignalsEndTheWait
{
public:
    StopSignalsEndTheWait()
    {
        struct sigaction end
        {
        };
        end.sa_handler = SIG_DFL;
        sigemptyset(&end.sa_mask);
        ::sigaction(SIGTERM, &end, &m_term);
        ::sigaction(SIGINT, &end, &m_int);
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGINT);
        ::sigprocmask(SIG_UNBLOCK, &stops, &m_mask);
    }
    ~StopSignalsEndTheWait()
    {
        ::sigprocmask(SIG_SETMASK, &m_mask, nullptr);
        ::sigaction(SIGTERM, &m_term, nullptr);
        ::sigaction(SIGINT, &m_int, nullptr);
    }
    StopSignalsEndTheWait(const StopSignalsEndTheWait&) = delete;
    StopSignalsEndTheWait& operator=(const StopSignalsEndTheWait&) = delete;

private:
    struct sigaction m_term
    {
    };
    struct sigaction m_int
    {
    };
    sigset_t m_mask{};
};

void WipeArgument(char* arg)
{
    volatile char* p = arg;
    for (size_t i = 0, n = std::strlen(arg); i < n; ++i)
        p[i] = 0;
}

} // namespace

std::string PasswordRefusal(std::string_view password)
{
    if (LoginParams::PasswordFits(password))
        return {};
    if (password.size() > kMaxPasswordBytes)
        return "is longer than " + std::to_string(kMaxPasswordBytes) + " bytes, the most a login carries";
    return "holds a NUL byte, which no login carries";
}

HandedPassword ReadHandedPassword(int argc, char** argv)
{
    HandedPassword handed;
    if (argc < 3 || std::strcmp(argv[1], kPasswordFdOption) != 0)
        return handed;
    handed.given = true;
    const std::string option = std::string(kPasswordFdOption) + " " + argv[2] + ": ";
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(argv[2], &end, 10);
    if (errno || end == argv[2] || *end || number < 0 || number > INT_MAX) {
        handed.error = option + "not a descriptor number";
        return handed;
    }
    const int fd = static_cast<int>(number);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        handed.error = option + "no such open descriptor";
        return handed;
    }
    if ((flags & O_ACCMODE) != O_RDONLY && (flags & O_ACCMODE) != O_RDWR) {
        handed.error = option + "the descriptor is not open for reading";
        return handed;
    }

    char buffer[64];
    static_assert(sizeof buffer > kMaxPasswordBytes + 2, "a longer password must show as one");
    size_t got = 0;
    int failure = 0;
    {
        const StopSignalsEndTheWait stops;
        // The password ends at a newline or the end of the pipe: a parent that
        // keeps its end open must not hang the start-up.
        while (got < sizeof buffer && std::memchr(buffer, '\n', got) == nullptr) {
            const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd readable{fd, POLLIN, 0};
                ::poll(&readable, 1, -1);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failure = errno;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (failure) {
        handed.error = option + std::strerror(failure);
    } else if (got == 0) {
        handed.error = option + "the descriptor ended without a password";
    } else {
        if (const void* newline = std::memchr(buffer, '\n', got))
            got = static_cast<size_t>(static_cast<const char*>(newline) - buffer);
        size_t length = got;
        while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r'))
            --length;
        // A password the buffer cannot hold whole is longer than any login sends.
        const std::string_view read(buffer, length);
        if (const std::string refusal = PasswordRefusal(read); !refusal.empty())
            handed.error = option + "the password " + refusal;
        else
            handed.password.assign(read);
    }
    volatile char* wipe = buffer;
    for (size_t i = 0; i < sizeof buffer; ++i)
        wipe[i] = 0;
    return handed;
}

std::string PasswordArgumentError(int argc, char** argv)
{
    const bool fromFd = argc >= 3 && std::strcmp(argv[1], kPasswordFdOption) == 0;
    if (fromFd || argc < 6 || std::strlen(argv[5]) <= kMaxPasswordBytes)
        return {};
    return "the password, the fifth argument, " + PasswordRefusal(argv[5]);
}

int ParseCommandLine(int argc, char** argv, LoginParams& login, Logger* log, const HandedPassword& handed)
{
    const bool fromFd = argc >= 3 && std::strcmp(argv[1], kPasswordFdOption) == 0;
    const int first = fromFd ? 3 : 1; // index of the server address
    // A server name cut to fit its field would name another host, which would
    // then receive the password.
    if (argc < first + (fromFd ? 4 : 5) || std::strlen(argv[first]) >= sizeof login.serverAddress) {
        if (log)
            log->Print(1, "Bad command params\n");
        return 0;
    }
    if (log) {
        std::string line;
        for (int i = 1; i < argc; ++i)
            if (fromFd || i != 5)
                line += std::string(" ") + argv[i];
        log->Print(1, "Command Line Params Count = %d%s\n", argc, line.c_str());
    }
    const bool taken = fromFd ? handed.given && handed.error.empty() && login.SetPassword(handed.password)
                              : login.SetPassword(argv[5]);
    if (!fromFd)
        WipeArgument(argv[5]);
    if (!taken) {
        if (log)
            log->Print(1, "Bad command params\n");
        return 0;
    }
    CopyTextField(login.serverAddress, argv[first]);
    CopyTextField(login.confName, argv[first + 1]);
    login.confId = static_cast<uint32_t>(std::strtol(argv[first + 2], nullptr, 10));
    CopyTextField(login.userName, argv[first + 3]);
    return 1;
}

std::vector<std::string> PasswordFdCommandLine(const LoginParams& login, int fd)
{
    return {kPasswordFdOption, std::to_string(fd),           login.serverAddress,
            login.confName,    std::to_string(login.confId), login.userName};
}
