#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class CDBEdit;
class ILanguageLookup;
class QLabel;
class QPushButton;

// The server settings in the panel's window: the machine's address (written
// into the server's settings file at every start, with a notice whether it is
// a private one), the server's ports (read-only) and its password (Set), with
// a notice while that is the password the suite ships.
class CWatcherDlg : public QWidget
{
public:
    // Control ids, as the language packs know them.
    enum : unsigned
    {
        kPortGroupId = 1012,
        kInfoGroupId = 1011,
        kCommandPortId = 1001,
        kAddressId = 1002,
        kAudioPortId = 1003,
        kCommandPortLabelId = 1004,
        kAddressLabelId = 1005,
        kAudioPortLabelId = 1006,
        kSetId = 1007,
        kPasswordId = 1008,
        kNoticeId = 1009,
        kPasswordLabelId = 1010,
    };
    // Texts of the [String] section of the language packs.
    static constexpr uint32_t kPrivateAddressText = 10000;
    static constexpr uint32_t kPublicAddressText = 10001;
    static constexpr uint32_t kRestartQuestionText = 10002;
    static constexpr uint32_t kDefaultPasswordText = 10003;
    static constexpr uint32_t kEmptyPasswordText = 10004;
    static constexpr uint32_t kBlankEndsText = 10005;
    static constexpr uint32_t kTooLongText = 10006;    // %d: the limit in bytes
    static constexpr uint32_t kNotWrittenText = 10007; // %s: the file, %s: why
    // The file holds the new password, but the sync of its folder failed.
    static constexpr uint32_t kNotSyncedText = 10008; // %s: the file, %s: why

    // `programFolder` ends in '/'; the settings file is its "config.INI".
    // `language` may be null (built-in texts).
    CWatcherDlg(std::string programFolder, const ILanguageLookup* language, QWidget* parent = nullptr);

    // Set: writes the password alone, then asks whether to restart the server
    // now. A password no program of the suite takes as typed is refused with a
    // message; so is a write that fails, and then the box shows the file's.
    void OnSet();
    // Asked after Set with the question text; true restarts. Tests replace the question box.
    std::function<bool(const QString& question)> askRestart;
    // What a restart does (the frame's "Reboot Server").
    std::function<void()> restartServer;
    // Tells the user why Set did nothing. Tests replace the message box.
    std::function<void(const QString& text)> showMessage;

    QString Address() const;
    QString Notice() const;
    QString CommandPort() const;
    QString AudioPort() const;
    CDBEdit* PasswordEdit() const { return m_password; }
    // Shown while the settings file holds the password the suite ships.
    QLabel* DefaultPasswordNotice() const { return m_defaultPassword; }

    // The address of the first running, non-loopback IPv4 interface; empty when there is none.
    static std::string GetFirstAdapterAddress();
    // 10000 for an address in 10/8, 172.16/12 or 192.168/16; 10001 for any
    // other, an empty or an unreadable one.
    static uint32_t NoticeTextId(const std::string& address);

private:
    void LoadSettings();
    // Why Set refuses `password`, in the pack's language; empty when it takes it.
    QString Refusal(const std::string& password) const;
    // Shows `password` as the one in force.
    void ShowPassword(const std::string& password);
    void ShowDefaultPasswordNotice(const std::string& password);
    QString Text(uint32_t id, const char* builtIn) const;

    std::string m_configPath;
    const ILanguageLookup* m_language;
    CDBEdit* m_address = nullptr;
    CDBEdit* m_notice = nullptr;
    CDBEdit* m_password = nullptr;
    CDBEdit* m_commandPort = nullptr;
    CDBEdit* m_audioPort = nullptr;
    QPushButton* m_set = nullptr;
    QLabel* m_defaultPassword = nullptr;
};
