#pragma once
#include "ConferencePanels.h"
#include "DBFrame.h"
#include "DlgRight.h"
#include "FrameRestart.h"
#include "FrameTimers.h"
#include "IConferenceWindow.h"
#include "MainFrameCommandUi.h"
#include "MixerBackend.h"
#include "SkinMenu.h"

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

class CAutoDialog;
class CCmdManager;
class CDlgBanner;
class CDlgChat;
class CDlgDevice;
class CDlgDeviceRemote;
class CDlgLeft;
class CLanguageManager;
class CMainStatusBar;
class CMenuBar;
class CRecordingControl;
class CUserManager;
class IAvManager;
class IRecorder;
class Logger;
class QMenu;
class QMenuBar;
class QtVideoWindowHost;
struct ClientSettings;
struct LoginParams;

// The frame's notification-area icon; the frame makes a QSystemTrayIcon when
// none is given. Its double click and context menu come back as
// CMainFrame::OnTrayNotify.
class IFrameTray
{
public:
    virtual ~IFrameTray() = default;
    // False when the desktop has no notification area.
    virtual bool IsAvailable() const = 0;
    virtual void Show(const QString& toolTip) = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
};

// The full client's main window: it owns and places the conference panels
// (left panel, video area, chat, menu bar, status bar, banner and the two
// settings dialogs), connects the audio to the server, keeps the command
// channel alive, starts the own devices just after it opens, switches the
// views, and passes what the command receiver reports on to its panels.
class CMainFrame final : public CDBFrame, public IConferenceWindow, public IFullScreenFrame, public IDeviceSettings
{
public:
    struct Context
    {
        CUserManager& users;
        CCmdManager& commands;
        IAvManager& av;
        IRecorder& recorder;
        LoginParams& login;
        ClientSettings& settings;
        CLanguageManager& language;
        QtVideoWindowHost& host;
        Logger* log = nullptr;
        MixerContext mixer;
        IFrameTimers* timers = nullptr;
        FrameRestart restart = {};
        IFrameTray* tray = nullptr;
        // The program's folder, ending in '/' (the player and the recordings
        // live there); empty: the folder of the running program.
        std::string programFolder = {};
    };

    static constexpr int kKeepAliveTimer = 5000;
    static constexpr int kKeepAliveMs = 5000;
    static constexpr int kStartDevicesTimer = 1000;
    static constexpr int kStartDevicesMs = 10;
    static constexpr int kMessageMs = 5000;
    static constexpr int kMinimumWidth = 840;
    static constexpr int kMinimumHeight = 480;
    static constexpr unsigned kIdsNoAudioPort = 61596;
    static constexpr unsigned kIdsAudioConnectFailed = 61593;
    static constexpr unsigned kIdsNormalView = 65516;
    static constexpr unsigned kIdsChatView = 65517;
    static constexpr unsigned kIdsFullScreen = 65519;
    static constexpr unsigned kIdsRestartQuestion = 61597;
    static constexpr unsigned kIdsVideoOpenFailed = 61559;
    static constexpr int kRestartDelayMs = 5000;
    static constexpr const char* kTrayIconPicture = "Skins\\Pavistra\\MainFrame\\MainFrameIcon.bmp";
    static constexpr unsigned kIdsExitConfirm = 61560;
    static constexpr unsigned kIdsNoDataControl = 61650;
    static constexpr unsigned kIdsNoSpeaking = 61651;
    static constexpr unsigned kIdsRecordStart = 65514;
    static constexpr unsigned kIdsRecordStop = 65515;
    static constexpr unsigned kExitConfirmSeconds = 15;
    static constexpr int kBannerPassesAtStart = 5;
    // The player's name among the user's local sockets: a running player
    // comes to the front when something connects to it.
    static constexpr const char* kPlayerSocketName = "Ostrel";

    // Menu commands.
    static constexpr int kCmdSplit4 = 32773;
    static constexpr int kCmdSplit16 = 32777;
    static constexpr int kCmdNormalView = 32787;
    static constexpr int kCmdChatView = 32788;
    static constexpr int kCmdFullScreen = 32790;
    static constexpr int kCmdSettings = 32807;
    static constexpr int kCmdExit = 32806;
    static constexpr int kCmdSpeak = 32791;
    static constexpr int kCmdDataControl = 32792;
    static constexpr int kCmdStopSpeak = 32793;
    static constexpr int kCmdStopDataControl = 32794;
    static constexpr int kCmdAbout = 33000;
    static constexpr int kCmdBannerSet = 33034;
    static constexpr int kCmdStopAllSpeak = 33036;
    static constexpr int kCmdStopRecord = 33045;
    static constexpr int kCmdStartPlayer = 33075;
    static constexpr int kCmdStartRecord = 33076;
    static constexpr int kCmdSnapshotFolder = 33078;
    static constexpr int kCmdRecordFolder = 33081;

    explicit CMainFrame(const Context& context);
    ~CMainFrame() override;

    // Builds the panels, connects the audio and starts the timers; false
    // when a bar could not be made (the client then has no main window).
    bool Create();
    void OnTimer(int timerId);
    // A menu command by its id.
    void OnCommand(unsigned commandId) override;

    // Views.
    void SetSplit(int count);
    void OnNormalView();
    void OnChatView();
    void EnterFullScreen();
    void LeaveFullScreen() override;
    void LayoutPanels();

    // Keyboard shortcuts: a keystroke the keyboard filter posted, with the
    // Windows virtual-key code and keystroke flags (negative on release).
    void OnHookKey(uint32_t virtualKey, int32_t flags);

    // Notification area: the icon's double click and context menu. Answers
    // the command the menu ran, or 0.
    enum class TrayNotify
    {
        DoubleClick,
        ContextMenu,
    };
    unsigned OnTrayNotify(TrayNotify what);
    // The frame menu's recording popup, translated.
    std::unique_ptr<QMenu> CreateTrayMenu();
    IFrameTray& Tray();

    // apply: the title from the pack; else the title into the pack. Both
    // renew the caption.
    void TranslateTexts(bool apply);

    int ViewMode() const { return m_viewMode; }
    int SplitCount() const { return m_splitCount; }
    bool IsFullScreen() const { return m_fullScreen; }

    CDlgLeft* LeftPanel() const { return m_left; }
    CDlgRight* VideoArea() const { return m_right; }
    CDlgChat* ChatPanel() const { return m_chat; }
    CMenuBar* MenuBar() const { return m_menuBar; }
    CMainStatusBar* StatusBar() const { return m_statusBar; }
    CDlgBanner* Banner() const { return m_banner.get(); }
    CDlgDevice* SettingsDialog() const { return m_device.get(); }
    CDlgDeviceRemote* RemoteSettingsDialog() const { return m_deviceRemote.get(); }

    // Commands (the left panel's buttons, the keys and the tray run them too).
    void OnSpeakMenu();
    void OnDataControlMenu();
    void OnRecordToggle();
    // The recorder's writer ended on its own: the recording stops and the user is told why.
    void OnRecordWriterEnded(bool diskFull);
    void OnBannerSet();
    void StartPlayer();
    // Asks whether to leave; asked again while the question shows, it takes
    // the question away.
    void ToggleExitConfirm();
    void OnCloseButton() override;
    CAutoDialog* ExitPopup() const;
    // The pass count the banner settings last confirmed (5 at program start).
    static int RememberedBannerPasses();

    // Recording of the conference.
    void StartRecord();
    void StopRecord();
    void SyncRecorderLayout(bool force);
    bool IsRecording() const;

    // Menus: the state the command rules read, and the rules applied to a
    // menu's items each time it opens.
    FrameCommandState CommandState() const;
    void UpdateCommandUi(QMenu* menu);
    void AttachCommandUi(QMenu* menu);

    // IConferenceWindow.
    void OnConnectionLost() override;
    void OnStartRecvVideo(const StartRecvVideo& reply) override;
    void ShowBannerText(const std::string& text, uint32_t passes, uint32_t colour) override;
    void StopAllSpeakers() override;
    void PostClose() override;
    void AddUser(uint32_t userId) override;
    void RemoveUser(uint32_t userId) override;
    void UpdateUser(uint32_t userId) override;
    void SetSpeakState(uint8_t status) override;
    void UpdateControlMenu(uint8_t status) override;
    void HideControlButtons() override;
    void LogSysInfo(uint32_t titleId, uint32_t textId, const std::string& text) override;
    void RemoveUserVideo(uint32_t userId) override;
    void OnRemoteCameraCommand(const RemoteControlCamera& command) override;
    void SwitchVideoDevice(uint8_t index) override;
    void SendDeviceReport(uint32_t requestingUserId) override;
    void OnDeviceReport(const BroadcastData& report) override;
    void ApplyRemoteConfig(const BroadcastData& config) override;
    bool IsRemoteSettingsOpenFor(uint32_t userId) const override;
    void CloseRemoteSettings() override;
    void SetUserCount(int count) override;
    void OnChatReceived(uint32_t addresseeId, const ChatMsg& message) override;
    void ChatAddUser(uint32_t userId) override;
    void ChatRemoveUser(uint32_t userId) override;
    void ShowInfoMessage(const std::string& text, int timeoutMs) override;
    void ShowNotice(const std::string& text, int kind) override;

    // IDeviceSettings, for the participant list and the video area.
    void OpenForUser(uint32_t userId) override;
    void ShowLocalSettings() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    // Escape meant for the frame or any of its panels leaves full screen.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The commands of MainFrameCommands.cpp; false for any other id.
    bool RunMenuCommand(int commandId);
    void OpenFolder(const std::string& folder);
    std::string ProgramFolder() const;
    CRecordingControl& Recording();
    void ConnectAudio();
    // Own video sending, the audio channel, capture and playback, in the
    // order the close and a lost connection stop them.
    void StopMedia();
    // After the user agreed: a new instance of the program with this login.
    void StartAgain();
    QMenuBar* BuildMenu();
    void ToggleSettings();
    void OnFunctionKeyReleased(uint32_t virtualKey);
    void OnCameraKey(uint32_t virtualKey, int32_t flags);
    // The area the menu bar and the status bar leave, in the content's co-ordinates.
    QRect FreeArea() const;

    // The settings dialogs refresh rows of the left panel through this.
    class LeftPanelRows final : public IUserRows
    {
    public:
        explicit LeftPanelRows(CMainFrame& frame) : m_frame(frame) {}
        int UpdateUser(uint32_t userId) override;

    private:
        CMainFrame& m_frame;
    };

    // The left panel is made before the video area; its participant menu
    // reaches the area through this once the area exists.
    class LeftPanelVideo final : public IUserVideoArea
    {
    public:
        explicit LeftPanelVideo(CMainFrame& frame) : m_frame(frame) {}
        bool AddUserVideo(const std::string& name, uint32_t userId) override;
        void RemoveUserVideo(uint32_t userId) override;

    private:
        CMainFrame& m_frame;
    };

    Context m_context;
    LeftPanelRows m_leftRows{*this};
    LeftPanelVideo m_leftVideo{*this};
    QWidget* m_content = nullptr;
    CDlgLeft* m_left = nullptr;
    CDlgRight* m_right = nullptr;
    CDlgChat* m_chat = nullptr;
    CMenuBar* m_menuBar = nullptr;
    CMainStatusBar* m_statusBar = nullptr;
    std::unique_ptr<CDlgBanner> m_banner;
    std::unique_ptr<CDlgDevice> m_device;
    std::unique_ptr<CDlgDeviceRemote> m_deviceRemote;
    bool m_fullScreen = false;
    int m_viewMode = 0;
    int m_splitCount = 4;
    QRect m_savedGeometry;
    QMargins m_savedMargins;
    // The receiver reports one loss twice (the error, then the close); the
    // frame has one connection, so only the first report acts.
    bool m_connectionLost = false;
    // The context's timers, or Qt timers of the frame's own when it gives none.
    std::unique_ptr<CQtFrameTimers> m_ownTimers;
    IFrameTimers* m_timers = nullptr;
    CSkinMenu m_menuPainter;
    std::unique_ptr<IFrameTray> m_ownTray;
    // Releases of F5, F6 and F7 counted for the frame's life; menu view
    // commands do not change them.
    int m_keyCountF5 = 0;
    int m_keyCountF6 = 0;
    int m_keyCountF7 = 0;
    // Bit n: the camera key of code n was pressed with Alt and is not yet released.
    unsigned m_drivenCameraKeys = 0;
    QPointer<CAutoDialog> m_exitPopup;
    std::unique_ptr<CRecordingControl> m_recording;
};
