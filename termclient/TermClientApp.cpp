#include "TermClientApp.h"

#include "INetSocket.h"
#include "Kelvane.h"
#include "LoginClient.h"
#include "LoginRecords.h"
#include "PasswordKeyring.h"
#include "ProcessChecker.h"
#include "ProfileFile.h"
#include "SkinLanguage.h"
#include "TermCmdReceiver.h"
#include "TermDlgLogin.h"
#include "TermMainFrame.h"
#include "UserManager.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct StoredValue
{
    const char* name;
    uint32_t ClientSettings::*member;
};

// The terminal's stored values, in the order they are read and written.
constexpr StoredValue kStored[] = {
    {"AudioCapture", &ClientSettings::Audio_Capture},
    {"AudioPlay", &ClientSettings::Audio_Play},
    {"AudioFormat", &ClientSettings::Audio_Format},
    {"PlayLocal", &ClientSettings::Audio_PlayLocal},
    {"AutoVolume", &ClientSettings::Audio_AutoVolume},
    {"Denoise", &ClientSettings::Audio_Denoise},
    {"FECType", &ClientSettings::Audio_FECType},
    {"AutoFEC", &ClientSettings::Audio_AutoFEC},
    {"ASC", &ClientSettings::Audio_ASC},
    {"AEC", &ClientSettings::Audio_AEC},
    {"AGC", &ClientSettings::Audio_AGC},
    {"VideoCaptureDev", &ClientSettings::Video_CaptureDev},
    {"VideoEncoder", &ClientSettings::Video_Encoder},
    {"VideoEncodeMode", &ClientSettings::Video_EncodeMode},
    {"BitRate", &ClientSettings::Video_BitRate},
    {"VideoInput", &ClientSettings::Video_Input},
    {"VideoControlPort", &ClientSettings::Video_ControlPort},
    {"EnableImgFilter", &ClientSettings::Video_EnableImgFilter},
    {"UserOverlay", &ClientSettings::Video_UserOverlay},
    {"CameraType", &ClientSettings::Video_CameraType},
    {"CameraBaudRate", &ClientSettings::Video_CameraBaudRate},
    {"VideoSize", &ClientSettings::Video_Size},
    {"FrameRate", &ClientSettings::Video_FrameRate},
    {"ColorBannerFont", &ClientSettings::ColorBannerFont},
};
static_assert(std::size(kStored) == 24);

constexpr const char* kConfigSection = "Config";
constexpr uint16_t kDefaultServerPort = 6998;
// The saved server was read into a 256-byte buffer; a longer value did not
// fit and counts as missing.
constexpr size_t kSavedValueChars = 255;
// Read long enough to tell a value that does not fit from one that does.
constexpr size_t kReadAll = 65536;

// A stored value is a plain decimal number that fits 32 bits; anything else
// stands for a value of another type and leaves the default.
std::optional<uint32_t> ParseDword(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

void Wipe(std::string& text)
{
    for (char& c : text)
        const_cast<volatile char&>(c) = 0;
    text.clear();
}

} // namespace

// The terminal writes no log: a settings file it cannot write is named on
// standard error, where its other refusals go.
void CTermClientApp::SettingsNotSaved(const std::string& path, int error)
{
    std::fprintf(stderr, "%s: settings not saved: cannot write %s: %s\n", kProgramName, path.c_str(),
                 std::strerror(error));
}

CTermClientApp::CTermClientApp(std::string programFolder, std::string configFolder)
    : m_programFolder(std::move(programFolder)), m_configFolder(std::move(configFolder)),
      m_sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
{
    m_language.SetNotSavedReport(
        [this](const std::string& path, int error) { SettingsNotSaved(path, error); });
}

CTermClientApp::~CTermClientApp()
{
    if (!m_exited)
        ExitInstance();
    if (GetSkinLanguage() == &m_language)
        SetSkinLanguage(nullptr);
}

bool CTermClientApp::InitInstance(int argc, char** argv, const HandedPassword& handed)
{
    m_argc = argc;
    m_argv = argv;
    m_handed = handed;
    // The running program counts itself; a restart runs beside the instance it replaces.
    if (CProcessChecker::CountRunning(kProgramName) > kMaxInstances) {
        m_refusedAsThird = true;
        return false;
    }

    AUDIO_MGR_Init(1, 16000);
    m_started = true;

    SetDefaultSettings();
    LoadSettings();
    // Every value is written back at once, so the file shows what the terminal runs with.
    SaveSettings();
    SetSkinLanguage(&m_language);

    if (!RunLoginLoop())
        return false;

    // The frame starts the devices and the timers; it is never shown.
    m_frame = std::make_unique<pavistra::CMainFrame>(Context());
    if (!m_frame->Create())
        return false;
    if (m_receiver)
        m_receiver->SetFrame(m_frame.get());
    m_frame->hide();
    return true;
}

pavistra::TermContext CTermClientApp::Context()
{
    pavistra::TermContext context{m_commands, m_av, m_login, m_settings, m_language, m_users};
    context.camera.programFolder = m_programFolder;
    context.camera.portPaths = m_portPaths;
    context.camera.captureDevice = m_settings.Video_CaptureDev;
    return context;
}

bool CTermClientApp::RunLoginLoop()
{
    for (;;) {
        // The dialog's tries are the user's: only the loop's own slow down.
        bool passwordRefused = false;
        if (ParseCommandLine()) {
            if (Login())
                return true;
            passwordRefused = m_passwordRefused;
        } else if (LoadSavedLogin()) {
            if (Login())
                return true;
            passwordRefused = m_passwordRefused;
        } else {
            const int end = m_runLoginDialog(*this);
            if (end == kDialogLoggedIn)
                return true;
            if (end == kDialogCancelled)
                return false;
        }
        if (StopRequested())
            return false;
        m_sleep(m_pace.NextPauseMs(passwordRefused));
        if (StopRequested())
            return false;
    }
}

int CTermClientApp::RunLoginDialog(CTermClientApp& app)
{
    pavistra::CDlgLogin dialog(app);
    const int end = dialog.DoModal();
    return dialog.LoggedIn() ? kDialogLoggedIn : end;
}

int CTermClientApp::ParseCommandLine()
{
    if (!m_commandLineRead) {
        m_commandLineRead = true;
        m_hasCommandLine = ::ParseCommandLine(m_argc, m_argv, m_commandLine, nullptr, m_handed) == 1;
        m_handed = {};
    }
    if (!m_hasCommandLine)
        return 0;
    CopyTextField(m_login.serverAddress, m_commandLine.serverAddress);
    CopyTextField(m_login.confName, m_commandLine.confName);
    m_login.confId = m_commandLine.confId;
    CopyTextField(m_login.userName, m_commandLine.userName);
    m_login.SetPassword(m_commandLine.Password());
    return 1;
}

int CTermClientApp::LoadSavedLogin()
{
    const ProfileFile file(UserFilePath());
    if (!file.HasKey(kKeyPath, "IP0") || !file.HasKey(kKeyPath, "UserName"))
        return 0;
    const std::string server = file.GetString(kKeyPath, "IP0", "", kReadAll);
    // The name fills the login data's 65-byte field; a longer one is not cut
    // into a name that belongs to nobody.
    const std::string user = file.GetString(kKeyPath, "UserName", "", kReadAll);
    // A server cut to fit its field would name another host, which would then
    // receive the password.
    if (server.empty() || server.size() > kSavedValueChars || server.size() >= sizeof m_login.serverAddress ||
        user.empty() || user.size() >= sizeof m_login.userName)
        return 0;
    std::optional<std::string> password = CPasswordKeyring(kKeyringEntry).Lookup(kPasswordAccount);
    if (!password)
        return 0;
    // Cut, it would be another password, one the server counts as wrong: one
    // that does not fit stays in the keyring, unused, and the dialog follows.
    const bool fits = !password->empty() && m_login.SetPassword(*password);
    if (!password->empty() && !fits)
        std::fprintf(stderr, "%s: the remembered password %s; it is not used\n", kProgramName,
                     PasswordRefusal(*password).c_str());
    Wipe(*password);
    if (!fits)
        return 0;
    CopyTextField(m_login.serverAddress, server);
    CopyTextField(m_login.userName, user);
    m_login.confId = 1;
    CopyTextField(m_login.confName, "test");
    return 1;
}

int CTermClientApp::Login()
{
    // Each exchange lists the conference afresh; a pass that failed after
    // the reply must not leave its list behind.
    UserEntry present;
    while (m_users.GetUserAt(0, present))
        m_users.RemoveUser(present.userId);
    CLoginClient exchange(m_users, m_language, m_av);
    exchange.SetTimeoutSeconds(m_loginTimeoutSeconds);
    std::string text;
    const int fd = exchange.Login(m_login, text);
    // The server answers a wrong password, and every login of an address it
    // has stopped taking, as a bad request.
    m_passwordRefused = exchange.LastRefusal() == LOGIN_BAD_REQUEST;
    if (fd < 0) {
        // Only a refusal proves the password wrong: after an outage an
        // unattended terminal logs in again by itself.
        if (exchange.LastRefused())
            ForgetSavedPassword();
        return 0;
    }
    INetSocket* socket = NetCreateObject();
    if (!socket) {
        ::close(fd);
        return 0;
    }
    m_commands.SetSocket(socket);
    // The new receiver's one reference is the application's.
    auto* receiver = new CTermCmdReceiver(Context());
    socket->AddListener(receiver);
    if (!socket->Attach(fd)) {
        ::close(fd);
        socket->RemoveListener(receiver);
        receiver->Release();
        socket->Release();
        return 0;
    }
    if (m_receiver)
        m_receiver->Release();
    m_receiver = receiver;
    socket->Release();
    return 1;
}

void CTermClientApp::ForgetSavedPassword()
{
    CPasswordKeyring(kKeyringEntry).Clear(kPasswordAccount);
}

void CTermClientApp::SetDefaultSettings()
{
    m_settings = ClientSettings{};
    m_settings.Video_Encoder = 0;
    m_settings.Video_Size = 0;
    m_settings.Video_FrameRate = 25;
    m_serverPort = kDefaultServerPort;
    m_portPaths = DefaultCameraPortPaths();
    m_login = LoginParams{};
    CopyTextField(m_login.serverAddress, "255.255.255.0");
    m_login.serverPort = m_serverPort;
    CopyTextField(m_login.confName, "NoName");
    m_login.confId = 0;
    CopyTextField(m_login.userName, "No Name");
    m_login.userId = 0;
    m_login.userType = 1;
}

void CTermClientApp::LoadSettings()
{
    const ProfileFile user(UserFilePath());
    for (const StoredValue& v : kStored) {
        if (!user.HasKey(kConfigKeyPath, v.name))
            continue;
        if (const std::optional<uint32_t> value = ParseDword(user.GetString(kConfigKeyPath, v.name, "")))
            m_settings.*v.member = *value;
    }
    // The format index is held in one byte.
    m_settings.Audio_Format &= 0xFFu;
    m_portPaths = ReadCameraPortPaths(UserFilePath(), kConfigKeyPath);

    const ProfileFile ini(m_programFolder + "Config.ini");
    m_serverPort = static_cast<uint16_t>(ini.GetInt(kConfigSection, "ServerPort", kDefaultServerPort));
    m_login.serverPort = m_serverPort;

    m_language.ScanLanguageFiles(m_programFolder);
    if (m_language.GetCount() > 0 && !m_language.SelectByCodePage(GetSystemCodePage()))
        m_language.SelectByCodePage(1252);
}

uint32_t CTermClientApp::ReadRegDword(uint32_t def, const char* name) const
{
    const ProfileFile file(UserFilePath());
    if (!file.HasKey(kConfigKeyPath, name))
        return def;
    return ParseDword(file.GetString(kConfigKeyPath, name, "")).value_or(def);
}

void CTermClientApp::WriteRegDword(uint32_t value, const char* name)
{
    std::error_code ec;
    std::filesystem::create_directories(m_configFolder, ec);
    ProfileFile file(UserFilePath());
    file.SetNewFileMode(0600);
    if (!file.WriteString(kConfigKeyPath, name, std::to_string(value)))
        SettingsNotSaved(file.Path(), file.WriteError());
}

void CTermClientApp::SaveSettings()
{
    std::error_code ec;
    std::filesystem::create_directories(m_configFolder, ec);
    ProfileFile file(UserFilePath());
    file.SetNewFileMode(0600);
    // Every value in one write: the file is read, replaced and synced once.
    std::vector<std::string> texts;
    for (const StoredValue& v : kStored)
        texts.push_back(std::to_string(m_settings.*v.member));
    std::vector<ProfileValue> values;
    for (size_t i = 0; i < std::size(kStored); ++i)
        values.push_back({kConfigKeyPath, kStored[i].name, texts[i]});
    if (!file.WriteStrings(values))
        SettingsNotSaved(file.Path(), file.WriteError());
    // A file made by an older run or by hand is kept private too.
    ::chmod(UserFilePath().c_str(), 0600);
}

int CTermClientApp::ExitInstance()
{
    m_exited = true;
    // A stop signal ends the terminal as a remote close does: media stopped, channel closed.
    if (m_frame && !m_frame->IsClosed())
        m_frame->close();
    // Settings never loaded (a refused third instance) would overwrite the stored ones with nothing.
    if (m_started)
        SaveSettings();
    m_commands.Close();
    m_commands.SetSocket(nullptr);
    if (m_receiver) {
        m_receiver->SetFrame(nullptr);
        m_receiver->Release();
        m_receiver = nullptr;
    }
    m_frame.reset();
    if (m_started) {
        AUDIO_MGR_Release();
        m_started = false;
    }
    m_login.WipePassword();
    m_commandLine.WipePassword();
    return 0;
}
