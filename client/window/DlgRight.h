#pragma once
#include "CameraControl.h"
#include "ConferencePanels.h"
#include "DBDialog.h"
#include "SkinBitmap.h"
#include "SkinMenu.h"
#include "VideoConfig.h"
#include "VideoLayout.h"

#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CCmdManager;
class CLocalPreview;
class CUserManager;
class CVideoWnd;
class IAvManager;
class IDeviceSettings;
class IRecorder;
class Logger;
class QtVideoWindowHost;
class VideoControl_Dlg;
class VideoPictures;
struct ClientSettings;
struct LoginParams;

// What the video area asks of the main frame.
class IFullScreenFrame
{
public:
    virtual ~IFullScreenFrame() = default;
    virtual void LeaveFullScreen() = 0;
};

// The video panel of the conference window: one video window per video shown,
// own and remote, laid out as a grid, as a main video with a border, or as
// the chat view's list; one video in full screen, polling, snapshots, the
// received rate, the camera panel under a video and the video context menu.
// Every change is mirrored into a running recording.
class CDlgRight : public CDBDialog, public ILocalPreview, public IUserVideoArea
{
public:
    struct Context
    {
        CUserManager& users;
        CCmdManager& commands;
        IAvManager& av;
        IRecorder& recorder;
        const LoginParams& login;
        // Snapshot folder, polling switch and interval, camera settings.
        ClientSettings& settings;
        // The window the renders present into is registered here.
        QtVideoWindowHost& host;
        Logger* log = nullptr;
        IFullScreenFrame* frame = nullptr;
        IDeviceSettings* deviceSettings = nullptr;
        // The participant's row of the left panel shows its new video state.
        std::function<void(uint32_t userId)> refreshUser;
        // Wall-clock time of the overlays and snapshot names.
        std::function<std::time_t()> now;
        // A short notice (kind 1, 2, 3); none: the skin's notice window.
        std::function<void(const QString& text, int kind)> notice;
        CameraEnvironment camera;
    };

    static constexpr int kTimerId = 100;
    static constexpr int kTimerPeriodMs = 1000;
    static constexpr uint32_t kRenderNotify = 0x0400 + 103;
    static constexpr QEvent::Type kRenderNotifyEvent = QEvent::Type(QEvent::User + 103);
    static constexpr unsigned kIdsWaitingForVideo = 61519;

    // Context menu commands.
    static constexpr int kCmdShowName = 33067;
    static constexpr int kCmdShowTime = 33066;
    static constexpr int kCmdCameraPanel = 32808;
    static constexpr int kCmdSnapshot = 33023;
    static constexpr int kCmdDeviceSettings = 33024;
    static constexpr int kCmdFullScreen = 33062;
    static constexpr int kCmdMainVideo = 33061;
    static constexpr int kCmdCloseVideo = 32770;

    explicit CDlgRight(const Context& context, QWidget* parent = nullptr);
    ~CDlgRight() override;

    // Operations of the conference window.
    void SetSplitCount(int n);
    int GetSplitCount() const { return m_splitCount; }
    bool AddUserVideo(const std::string& name, uint32_t userId) override;
    void RemoveUserVideo(uint32_t userId) override;
    void StartRecvVideo(uint32_t userId, uint16_t serverPort);
    void SetMainVideo(uint32_t userId);
    bool SetFullVideo(uint32_t userId, bool on);
    void SetRecording(bool on);
    void CloseAllVideos();
    void ShowVideoMenu(const QPoint& screenPoint);
    void OnRemoteCameraCommand(const uint8_t* bytes, size_t length);
    // The main frame's camera keys and the camera settings page drive the panel here.
    VideoControl_Dlg* CameraPanel() const { return m_cameraPanel; }

    // The video settings page's own preview.
    void StartLocalPreview() override { StartLocalPreviewWindow(); }
    void SetLocalPreviewRender(int on) override;
    bool StartLocalPreviewWindow();

    // Steps the window's messages run, public for the main frame and the tests.
    void RecalcLayout();
    void OnTimer(int timerId);
    void PollVideo();
    // A renderer's notice: wParam names the window, lParam carries (kbit/s << 16) + fps, or 0.
    void OnVideoNotify(uintptr_t wParam, intptr_t lParam);
    uint32_t UserAtPoint(const QPoint& clientPoint) const;
    // The context menu's states for the video at the point; false when no menu opens.
    bool PrepareVideoMenu(const QPoint& clientPoint);
    void OnMenuCommand(int command);
    void TakeSnapshot(uint32_t userId);
    void ShowCameraPanel(uint32_t userId, bool show);
    QMenu& VideoMenu() { return m_menu; }
    uint32_t MenuUser() const { return m_menuUser; }

    // What the area holds, by user: windows are never handed out, so none is
    // kept across a nested event loop.
    int VideoCount() const;
    std::vector<uint32_t> VideoUsers() const;
    bool HasVideo(uint32_t userId) const;
    VideoRectangle VideoRect(uint32_t userId) const;
    bool IsVideoStarted(uint32_t userId) const;
    bool IsVideoDrawing(uint32_t userId) const;
    bool GetShowName(uint32_t userId) const;
    bool GetShowTime(uint32_t userId) const;
    uint32_t FullScreenUser() const;
    bool IsCameraPanelShown() const { return m_cameraPanelShown; }
    uint32_t CameraPanelUser() const { return m_cameraPanelUser; }
    QString ToolTipText() const { return m_tooltipText; }

    // The total received video rate in KB/s, as last published (the status bar reads it).
    static uint32_t PublishedRate() { return s_publishedRate.load(); }

    // What the windows of the area use of it.
    IAvManager& Av() const { return m_ctx.av; }
    CCmdManager& Commands() const { return m_ctx.commands; }
    const LoginParams& Login() const { return m_ctx.login; }
    uintptr_t VideoWindowId() const;
    VideoPictures& Pictures() const { return *m_pictures; }
    std::time_t Now() const;
    std::tm LocalNow() const;

    void TranslateTexts(bool apply) override;

    // Where the list form writes the name of the video at `position` (0 to
    // 3): the title strip above its picture, less 5 pixels each side.
    QRect ListTitleRect(int position) const;
    // The font of those names: the area's own, made smaller where the strip
    // is lower than its lines.
    QFont ListTitleFont() const;

protected:
    void OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool event(QEvent* event) override;
    void customEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // The caller holds the list lock.
    CVideoWnd* Find(uint32_t userId) const;
    int IndexOf(uint32_t userId) const;
    bool SelfInMeeting() const;
    bool Recording() const;
    VideoRectangle ClientRectangle() const;
    void LayOutAndInvalidate();
    void LoadListSlotPicture();
    void BuildMenu();
    void OnHideCameraPanel();
    void Notice(const QString& text, int kind);

    Context m_ctx;
    uint32_t m_menuUser = 0;
    int m_splitCount = -1;
    std::vector<std::unique_ptr<CVideoWnd>> m_videos;
    CVideoWnd* m_fullScreen = nullptr;
    std::unique_ptr<CLocalPreview> m_localPreview;
    mutable std::recursive_mutex m_listLock;
    VideoControl_Dlg* m_cameraPanel = nullptr;
    bool m_cameraPanelShown = false;
    uint32_t m_cameraPanelUser = 0;
    int m_pollTickCount = 0;
    QString m_tooltipText;
    bool m_tooltipActive = false;
    QMenu m_menu;
    CSkinMenu m_menuPainter;
    CSkinBitmap m_listSlot;
    CSkinBitmap m_splitterBar;
    CSkinBitmap m_cellBackground;
    CSkinBitmap m_cellTitle;
    std::unique_ptr<VideoPictures> m_pictures;
    int m_timer = 0;
    uint32_t m_rateAccumulator = 0;
    uint32_t m_noticeCounter = 0;

    static std::atomic<uint32_t> s_publishedRate;
};
