#include "MainFrame.h"

#include "ClientUtils.h"
#include "CmdManager.h"
#include "DlgBanner.h"
#include "DlgChat.h"
#include "DlgDevice.h"
#include "DlgDeviceRemote.h"
#include "DlgLeft.h"
#include "IAvManager.h"
#include "IRecorder.h"
#include "KeyboardFilterHook.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "LoginParams.h"
#include "MainFrameLayout.h"
#include "MainStatusBar.h"
#include "MenuBar.h"
#include "SkinLanguage.h"
#include "RecordingControl.h"
#include "SkinMessages.h"
#include "UserManager.h"
#include "VideoControl_Dlg.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QResizeEvent>

namespace {

constexpr int kSplitCounts[] = {4, 6, 9, 12, 16};

} // namespace

CMainFrame::CMainFrame(const Context& context) : m_context(context), m_timers(context.timers)
{
    if (!m_timers) {
        m_ownTimers = std::make_unique<CQtFrameTimers>([this](int timerId) { OnTimer(timerId); });
        m_timers = m_ownTimers.get();
    }
    setMinimumSize(kMinimumWidth, kMinimumHeight);
}

CMainFrame::~CMainFrame()
{
    // The dialogs hold pointers into the panels; they go first.
    m_deviceRemote.reset();
    m_device.reset();
    m_banner.reset();
}

bool CMainFrame::Create()
{
    // Nothing reads it here; it marks the conference window as other programs expect.
    setProperty("Quillon_Client", 1);

    m_content = new QWidget(this);
    SetClientWidget(m_content);

    m_statusBar = new CMainStatusBar(m_context.users, m_context.login, m_content);
    m_statusBar->SetRateSource(&CDlgRight::PublishedRate);
    if (!m_statusBar->SetIndicators(
            {CMainStatusBar::kPaneUser, CMainStatusBar::kPaneCount, CMainStatusBar::kPaneRate}))
        return false;
    m_statusBar->show();

    ConnectAudio();

    m_menuBar = new CMenuBar(m_content);
    if (!m_menuBar->Create(BuildMenu()))
        return false;
    for (QAction* action : m_menuBar->Menu()->actions()) {
        if (action->menu()) {
            AttachCommandUi(action->menu());
            m_menuPainter.Attach(action->menu());
        }
    }
    // The about box is not offered on the bar.
    m_menuBar->HideButton(3);
    m_menuBar->show();

    m_banner = std::make_unique<CDlgBanner>(this);
    m_banner->Create();

    // The size warning is posted, so it may arrive after the user's own stop:
    // toggling then would start a recording nobody asked for.
    const auto sizeWarning = [this] {
        if (!IsRecording())
            return;
        OnRecordToggle();
        Recording().LogSizeLimitStop();
    };
    m_left = new CDlgLeft(CDlgLeft::Context{m_context.users, m_context.commands, m_context.av, m_context.login,
                                            m_context.mixer, &m_leftVideo, this, sizeWarning,
                                            [this](bool diskFull) { OnRecordWriterEnded(diskFull); }},
                          m_content);
    m_context.recorder.SetRecordDlgHwnd(m_left, CDlgLeft::kRecordCommand);

    CDlgRight::Context area{m_context.users,
                            m_context.commands,
                            m_context.av,
                            m_context.recorder,
                            m_context.login,
                            m_context.settings,
                            m_context.host,
                            m_context.log,
                            this,
                            this,
                            [this](uint32_t userId) {
                                if (m_left)
                                    m_left->UpdateUser(userId);
                            },
                            {},
                            {},
                            {}};
    m_right = new CDlgRight(area, m_content);
    m_right->SetSplitCount(m_splitCount);

    m_chat = new CDlgChat(m_context.commands, m_context.users, m_context.login, m_content);

    // The settings dialogs work on the panels, so they are made once those exist.
    DeviceDialogContext devices{m_context.av,    m_context.settings, m_context.users,   m_context.commands,
                                m_context.login, m_context.language, m_context.recorder};
    devices.mainWindow = this;
    devices.videoArea = m_right;
    devices.userRows = &m_leftRows;
    devices.preview = m_right;
    devices.cameraPanel = m_right->CameraPanel();
    devices.log = m_context.log;
    m_device = std::make_unique<CDlgDevice>(devices);
    m_deviceRemote = std::make_unique<CDlgDeviceRemote>(devices, *m_device);
    m_device->hide();
    m_deviceRemote->hide();

    std::string title;
    const std::string current = windowTitle().toStdString();
    if (!m_context.language.GetKeyString("CMainFrame", "Title", title))
        title = current;
    setWindowTitle(QString::fromStdString(title));
    LayoutPanels();

    SetOBKeyboardFilterHook(this, 1);
    // Escape is taken before a panel sees it (a panel would swallow it).
    qApp->installEventFilter(this);

    m_timers->Start(kKeepAliveTimer, kKeepAliveMs);
    m_timers->Start(kStartDevicesTimer, kStartDevicesMs);

    CLanguageManager& language = m_context.language;
    if (GetTranslateSwitch())
        TranslateTexts(true);
    else if (language.GetCurSel() >= 0 && language.GetCurSel() == language.FindChinesePack())
        TranslateTexts(false);
    return true;
}

void CMainFrame::TranslateTexts(bool apply)
{
    if (apply) {
        std::string title;
        if (!m_context.language.GetKeyString("CMainFrame", "Title", title))
            title = windowTitle().toStdString();
        setWindowTitle(QString::fromStdString(title));
        update();
    } else {
        m_context.language.SetKeyString("CMainFrame", "Title", windowTitle().toStdString());
    }
    UpdateCaption(true);
}

bool CMainFrame::event(QEvent* event)
{
    if (event->type() == CHookKeyEvent::kType) {
        const auto* key = static_cast<const CHookKeyEvent*>(event);
        OnHookKey(key->wParam, key->lParam);
        return true;
    }
    if (event->type() == kLanguageChangedEvent) {
        TranslateTexts(true);
        return true;
    }
    return CDBFrame::event(event);
}

void CMainFrame::ConnectAudio()
{
    const LoginParams& login = m_context.login;
    if (login.audioPort == 0 || login.audioPort2 == 0)
        ShowInfoMessageById(kIdsNoAudioPort, kMessageMs);
    if (!m_context.av.ConnectAudio(int(login.confId), login.userId, login.serverAddress, login.audioPort))
        ShowInfoMessageById(kIdsAudioConnectFailed, kMessageMs);
}

QMenuBar* CMainFrame::BuildMenu()
{
    // Texts are the English defaults; the menu bar translates them from the pack.
    auto* bar = new QMenuBar(this);
    auto command = [this](QWidget* owner, int id, const char* text) {
        auto* action = new QAction(QString::fromUtf8(text), owner);
        action->setData(id);
        QObject::connect(action, &QAction::triggered, this, [this, id] { OnCommand(unsigned(id)); });
        return action;
    };
    bar->addAction(command(bar, kCmdSettings, "Settings"));
    QMenu* record = bar->addMenu(QStringLiteral("Recording"));
    record->addAction(command(record, 33076, "Start recording"));
    record->addAction(command(record, 33045, "Stop recording"));
    record->addAction(command(record, 33075, "Player"));
    record->addSeparator();
    record->addAction(command(record, 33078, "Snapshot folder"));
    record->addAction(command(record, 33081, "Recording folder"));
    record->addSeparator();
    record->addAction(command(record, 33034, "Banner settings"));
    QMenu* view = bar->addMenu(QStringLiteral("View"));
    view->addAction(command(view, kCmdNormalView, "Normal view"));
    view->addAction(command(view, kCmdChatView, "Chat view"));
    view->addSeparator();
    view->addAction(command(view, kCmdFullScreen, "Full screen"));
    view->addSeparator();
    const char* splitTexts[] = {"4 pictures", "6 pictures", "9 pictures", "12 pictures", "16 pictures"};
    for (int i = 0; i < 5; ++i)
        view->addAction(command(view, kCmdSplit4 + i, splitTexts[i]));
    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->addAction(command(help, 33000, "About Quillon"));
    bar->addAction(command(bar, kCmdExit, "Exit"));
    return bar;
}

void CMainFrame::OnTimer(int timerId)
{
    if (timerId == kKeepAliveTimer) {
        m_context.commands.SendKeepAlive();
        return;
    }
    if (timerId != kStartDevicesTimer)
        return;
    m_timers->Kill(kStartDevicesTimer);
    m_device->StartDevices();
    const uint32_t self = m_context.login.userId;
    if (m_context.users.GetHasVideo(self))
        m_right->AddUserVideo(m_context.login.userName, self);
    m_context.users.SetVideoState(self, 2);
    m_left->UpdateUser(self);
}

QRect CMainFrame::FreeArea() const
{
    QRect free = m_content->rect();
    if (m_menuBar && m_menuBar->isVisibleTo(m_content))
        free.setTop(m_menuBar->height());
    if (m_statusBar && m_statusBar->isVisibleTo(m_content))
        free.setBottom(m_content->height() - m_statusBar->height() - 1);
    return free;
}

void CMainFrame::LayoutPanels()
{
    if (!m_left || !m_right || !m_statusBar)
        return;
    const int width = m_content->width();
    const int menuHeight = m_menuBar->sizeHint().height();
    const int statusHeight = m_statusBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, width, menuHeight);
    m_statusBar->setGeometry(0, m_content->height() - statusHeight, width, statusHeight);

    if (IsRecording())
        SyncRecorderLayout(false);
    const MainFramePanels panels = LayoutMainFramePanels(FreeArea(), m_viewMode, m_fullScreen);
    // Shown first: a panel's first showing sets its size from its template.
    m_left->setVisible(panels.showLeft);
    m_right->setVisible(panels.showVideo);
    m_chat->setVisible(panels.showChat);
    m_left->setGeometry(panels.left);
    m_right->setGeometry(panels.video);
    m_chat->setGeometry(panels.chat);
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    CDBFrame::resizeEvent(event);
    LayoutPanels();
}

void CMainFrame::OnCommand(unsigned commandId)
{
    const int id = int(commandId);
    if (id == kCmdSettings) {
        ToggleSettings();
        return;
    }
    if (id == kCmdExit) {
        // Leaves the way the caption's close button does.
        OnCloseButton();
        return;
    }
    const bool inMeeting = IsSelfInMeeting(m_context.login, m_context.users);
    if (id >= kCmdSplit4 && id <= kCmdSplit16) {
        if (inMeeting)
            SetSplit(kSplitCounts[id - kCmdSplit4]);
    } else if (id == kCmdNormalView) {
        if (inMeeting)
            OnNormalView();
    } else if (id == kCmdChatView) {
        if (inMeeting)
            OnChatView();
    } else if (id == kCmdFullScreen) {
        if (inMeeting)
            EnterFullScreen();
    } else if (!RunMenuCommand(id)) {
        // The caption's own buttons (minimise, close) are the frame's.
        CDBFrame::OnCommand(commandId);
    }
}

void CMainFrame::ToggleSettings()
{
    m_device->setVisible(!m_device->isVisible());
}

void CMainFrame::SetSplit(int count)
{
    m_viewMode = 0;
    if (count == m_splitCount)
        return;
    m_splitCount = count;
    m_right->SetSplitCount(count);
    LayoutPanels();
}

void CMainFrame::OnNormalView()
{
    if (m_splitCount == 0)
        m_splitCount = 4;
    m_right->SetSplitCount(m_splitCount);
    m_viewMode = 0;
    LayoutPanels();
    ShowNoticeById(kIdsNormalView, 1);
}

void CMainFrame::OnChatView()
{
    if (m_fullScreen)
        LeaveFullScreen();
    m_splitCount = 0;
    m_right->SetSplitCount(0);
    m_viewMode = 1;
    LayoutPanels();
    ShowNoticeById(kIdsChatView, 1);
}

void CMainFrame::EnterFullScreen()
{
    if (!m_fullScreen) {
        m_savedGeometry = geometry();
        m_savedMargins = contentsMargins();
    }
    m_fullScreen = true;
    // A window manager keeps a caption on screen, so the window goes full
    // screen itself: its own caption, borders and bars make room for the panels.
    setContentsMargins(0, 0, 0, 0);
    m_menuBar->hide();
    m_statusBar->hide();
    showFullScreen();
    LayoutPanels();
    ShowNoticeById(kIdsFullScreen, 1);
}

void CMainFrame::LeaveFullScreen()
{
    if (m_fullScreen) {
        showNormal();
        setGeometry(m_savedGeometry);
        setContentsMargins(m_savedMargins);
        m_menuBar->show();
        m_statusBar->show();
    }
    m_fullScreen = false;
    LayoutPanels();
}

// --- What the command receiver reports ---

void CMainFrame::StopMedia()
{
    m_context.av.StopSend();
    m_context.av.DisconnectAudio();
    m_context.av.StopAudioCapture();
    m_context.av.StopPlay();
    m_context.av.StopVideoCapture();
}

void CMainFrame::PostClose()
{
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainFrame::AddUser(uint32_t userId)
{
    if (m_left)
        m_left->AddUser(userId);
}

void CMainFrame::RemoveUser(uint32_t userId)
{
    if (m_left)
        m_left->RemoveUser(userId);
}

void CMainFrame::UpdateUser(uint32_t userId)
{
    if (m_left)
        m_left->UpdateUser(userId);
}

void CMainFrame::SetSpeakState(uint8_t status)
{
    if (m_left)
        m_left->SetSpeakState(status);
}

void CMainFrame::UpdateControlMenu(uint8_t status)
{
    if (m_left)
        m_left->UpdateControlMenu(status);
}

void CMainFrame::HideControlButtons()
{
    if (m_left)
        m_left->HideControlButtons();
}

void CMainFrame::LogSysInfo(uint32_t titleId, uint32_t textId, const std::string& text)
{
    if (m_left)
        m_left->LogSysInfo(titleId, textId, text);
}

int CMainFrame::LeftPanelRows::UpdateUser(uint32_t userId)
{
    return m_frame.m_left ? m_frame.m_left->UpdateUser(userId) : 0;
}

bool CMainFrame::LeftPanelVideo::AddUserVideo(const std::string& name, uint32_t userId)
{
    return m_frame.m_right && m_frame.m_right->AddUserVideo(name, userId);
}

void CMainFrame::LeftPanelVideo::RemoveUserVideo(uint32_t userId)
{
    if (m_frame.m_right)
        m_frame.m_right->RemoveUserVideo(userId);
}

void CMainFrame::RemoveUserVideo(uint32_t userId)
{
    if (m_right)
        m_right->RemoveUserVideo(userId);
}

void CMainFrame::OnRemoteCameraCommand(const RemoteControlCamera& command)
{
    if (m_right)
        m_right->OnRemoteCameraCommand(command.data.data(), command.data.size());
}

void CMainFrame::SwitchVideoDevice(uint8_t index)
{
    if (m_device)
        m_device->SwitchVideoDevice(index);
}

void CMainFrame::SendDeviceReport(uint32_t requestingUserId)
{
    if (m_deviceRemote)
        m_deviceRemote->SendDeviceReport(requestingUserId);
}

void CMainFrame::OnDeviceReport(const BroadcastData& report)
{
    if (m_deviceRemote)
        m_deviceRemote->OnDeviceReport(report.senderUserID, report.data.data(), report.data.size());
}

void CMainFrame::ApplyRemoteConfig(const BroadcastData& config)
{
    if (m_deviceRemote)
        m_deviceRemote->ApplyRemoteConfig(config.data.data(), config.data.size());
}

bool CMainFrame::IsRemoteSettingsOpenFor(uint32_t userId) const
{
    return m_deviceRemote && m_deviceRemote->IsOpenFor(userId);
}

void CMainFrame::CloseRemoteSettings()
{
    if (m_deviceRemote)
        m_deviceRemote->OnCancel();
}

void CMainFrame::SetUserCount(int count)
{
    if (m_statusBar)
        m_statusBar->SetUserCount(count);
}

void CMainFrame::OnChatReceived(uint32_t addresseeId, const ChatMsg& message)
{
    if (m_chat)
        m_chat->OnChatReceived(addresseeId, message);
}

void CMainFrame::ChatAddUser(uint32_t userId)
{
    if (m_chat)
        m_chat->AddUser(userId);
}

void CMainFrame::ChatRemoveUser(uint32_t userId)
{
    if (m_chat)
        m_chat->RemoveUser(userId);
}

void CMainFrame::ShowInfoMessage(const std::string& text, int timeoutMs)
{
    ::ShowInfoMessage(QString::fromStdString(text), static_cast<unsigned>(timeoutMs));
}

void CMainFrame::ShowNotice(const std::string& text, int kind)
{
    ::ShowNotice(QString::fromStdString(text), kind);
}

void CMainFrame::OpenForUser(uint32_t userId)
{
    if (m_deviceRemote)
        m_deviceRemote->OpenForUser(userId);
}

void CMainFrame::ShowLocalSettings()
{
    if (m_device)
        m_device->show();
}
