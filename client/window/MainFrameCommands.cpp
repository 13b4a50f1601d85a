// The main frame's menu commands, the rules its menus follow, the exit
// question and the close of the conference window.
#include "MainFrame.h"

#include "KeyboardFilterHook.h"

#include "AboutDlg.h"
#include "AutoDialog.h"
#include "ClientSettings.h"
#include "ClientUtils.h"
#include "CmdManager.h"
#include "DlgBannerSet.h"
#include "DlgDevice.h"
#include "DlgLeft.h"
#include "DlgRight.h"
#include "KeyboardFilterHook.h"
#include "Logger.h"
#include "LoginParams.h"
#include "RecordingControl.h"
#include "RecordingSwitch.h"
#include "SkinLanguage.h"
#include "SkinMessages.h"
#include "UserManager.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocalSocket>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstdarg>

namespace {

// The pass count the banner settings open with; the last one confirmed.
int g_bannerPasses = CMainFrame::kBannerPassesAtStart;

// The close's lines are written whatever the log's level.
__attribute__((format(printf, 2, 3))) void LogAlways(Logger* log, const char* format, ...)
{
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    log->VPrint(format, args);
    va_end(args);
}

// Where the player listens: the user's runtime folder, as the player makes it.
QString PlayerSocketPath()
{
    const QString name = QString::fromLatin1(CMainFrame::kPlayerSocketName);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

} // namespace

bool CMainFrame::RunMenuCommand(int commandId)
{
    switch (commandId) {
    case kCmdSpeak:
    case kCmdStopSpeak:
        OnSpeakMenu();
        return true;
    case kCmdDataControl:
    case kCmdStopDataControl:
        OnDataControlMenu();
        return true;
    case kCmdAbout: {
        CAboutDlg about(this);
        about.DoModal();
        return true;
    }
    case kCmdBannerSet:
        OnBannerSet();
        return true;
    case kCmdStopAllSpeak:
        if (IsSelfInMeeting(m_context.login, m_context.users))
            m_context.commands.SendStopAllSpeak();
        return true;
    case kCmdStartRecord:
    case kCmdStopRecord:
        OnRecordToggle();
        return true;
    case kCmdStartPlayer:
        StartPlayer();
        return true;
    case kCmdSnapshotFolder:
        OpenFolder(m_context.settings.Path_PhotoFile);
        return true;
    case kCmdRecordFolder:
        OpenFolder(ProgramFolder() + "Record");
        return true;
    default:
        return false;
    }
}

void CMainFrame::OnSpeakMenu()
{
    if (m_context.login.userType == 3) {
        ShowInfoMessageById(kIdsNoSpeaking, kMessageMs);
        return;
    }
    UserEntry own;
    if (!m_context.users.GetUser(m_context.login.userId, own) || !own.bHasAudio)
        return;
    if (own.bSpeekStatus == 0)
        m_context.commands.SendRequestSpeak();
    else if (own.bSpeekStatus == 1 || own.bSpeekStatus == 2)
        m_context.commands.SendStopSpeak();
}

void CMainFrame::OnDataControlMenu()
{
    // Nothing comes of it for anybody; type 3 is told why.
    if (m_context.login.userType == 3)
        ShowInfoMessageById(kIdsNoDataControl, kMessageMs);
}

void CMainFrame::OnRecordToggle()
{
    if (IsRecording()) {
        StopRecord();
        ShowNoticeById(kIdsRecordStop, 1);
    } else {
        ShowNoticeById(kIdsRecordStart, 1);
        StartRecord();
    }
    if (m_left)
        m_left->HideRecordButtons();
}

void CMainFrame::OnRecordWriterEnded(bool diskFull)
{
    // After the user's own stop there is nothing left to end.
    if (!IsRecording())
        return;
    Recording().StopAfterWriterEnd(diskFull);
    if (m_left)
        m_left->HideRecordButtons();
}

int CMainFrame::RememberedBannerPasses()
{
    return g_bannerPasses;
}

void CMainFrame::OnBannerSet()
{
    if (!IsSelfInMeeting(m_context.login, m_context.users))
        return;
    CDlgBannerSet dialog(g_bannerPasses, m_context.settings, this);
    if (dialog.DoModal() != CDBDialog::kIdOk)
        return;
    g_bannerPasses = dialog.Passes();
    m_context.commands.SendSetBanner(uint32_t(dialog.Passes()), dialog.Colour(), dialog.Text());
}

void CMainFrame::StartPlayer()
{
    QProcess::startDetached(QString::fromStdString(ProgramFolder() + "ostrel"), {});
    // A player already running answers on its socket and comes to the front;
    // when none answers there is nothing more to do.
    auto* socket = new QLocalSocket(this);
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket] {
        socket->disconnectFromServer();
        socket->deleteLater();
    });
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    socket->connectToServer(PlayerSocketPath());
}

void CMainFrame::OpenFolder(const std::string& folder)
{
    // A file URL goes to the desktop's file manager; no shell sees the path.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

std::string CMainFrame::ProgramFolder() const
{
    return m_context.programFolder.empty() ? GetExeDirectory() : m_context.programFolder;
}

// --- Recording ---

CRecordingControl& CMainFrame::Recording()
{
    if (!m_recording) {
        CRecordingControl::Context context{
            m_context.recorder,
            m_context.av,
            m_context.users,
            m_context.login,
            ProgramFolder(),
            m_right,
            [this] { return m_splitCount; },
            [](const std::string& text) { ::ShowInfoMessage(QString::fromStdString(text), kMessageMs); },
            [this](uint32_t titleId, uint32_t textId, const std::string& argument) {
                LogSysInfo(titleId, textId, argument);
            },
            nullptr,
            m_context.log,
            [](const std::string& text) { ::ShowNotice(QString::fromStdString(text), 1); }};
        m_recording = std::make_unique<CRecordingControl>(context);
    }
    return *m_recording;
}

void CMainFrame::StartRecord()
{
    Recording().StartRecord();
}

void CMainFrame::StopRecord()
{
    Recording().StopRecord();
}

void CMainFrame::SyncRecorderLayout(bool force)
{
    Recording().SyncRecorderLayout(force);
}

bool CMainFrame::IsRecording() const
{
    return g_bRecording.load() != 0;
}

// --- Menus ---

FrameCommandState CMainFrame::CommandState() const
{
    FrameCommandState state;
    UserEntry own;
    state.inMeeting = m_context.users.GetUser(m_context.login.userId, own);
    state.ownType = m_context.login.userType;
    state.ownHasAudio = own.bHasAudio != 0;
    state.ownFloor = own.bSpeekStatus;
    state.recording = IsRecording();
    state.splitCount = m_splitCount;
    state.viewMode = m_viewMode;
    state.fullScreen = m_fullScreen;
    state.settingsVisible = m_device && m_device->isVisible();
    return state;
}

void CMainFrame::UpdateCommandUi(QMenu* menu)
{
    const FrameCommandState state = CommandState();
    for (QAction* action : menu->actions()) {
        bool isCommand = false;
        const int id = action->data().toInt(&isCommand);
        if (action->menu() || action->isSeparator() || !isCommand || id == 0)
            continue;
        const CommandUi ui = CommandUiState(unsigned(id), state);
        action->setEnabled(ui.enabled);
        action->setCheckable(ui.checkable);
        action->setChecked(ui.checked);
    }
}

void CMainFrame::AttachCommandUi(QMenu* menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateCommandUi(menu); });
    for (QAction* action : menu->actions())
        if (action->menu())
            AttachCommandUi(action->menu());
}

// --- Leaving ---

void CMainFrame::OnCloseButton()
{
    ToggleExitConfirm();
}

CAutoDialog* CMainFrame::ExitPopup() const
{
    return m_exitPopup;
}

void CMainFrame::ToggleExitConfirm()
{
    if (m_exitPopup) {
        QMetaObject::invokeMethod(m_exitPopup, &QWidget::close, Qt::QueuedConnection);
        m_exitPopup = nullptr;
        return;
    }
    m_exitPopup = CAutoDialog::Show(kExitConfirmSeconds, PackString(kIdsExitConfirm), this, 2);
}

void CMainFrame::customEvent(QEvent* event)
{
    if (event->type() != AutoDialogResultEvent::kType) {
        CDBFrame::customEvent(event);
        return;
    }
    // The exit question's answer: only OK leaves; Cancel and the time-out stay.
    m_exitPopup = nullptr;
    if (static_cast<AutoDialogResultEvent*>(event)->Result() == 1)
        PostClose();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    m_timers->Kill(kKeepAliveTimer);
    LogAlways(m_context.log, "Close 1\n");
    SetOBKeyboardFilterHook(this, 0);
    StopMedia();
    LogAlways(m_context.log, "Close 2\n");
    if (IsRecording())
        StopRecord();
    m_context.commands.Close();
    if (m_right)
        m_right->CloseAllVideos();
    LogAlways(m_context.log, "Close 3");
    setProperty("Quillon_Client", QVariant());
    event->accept();
    // The conference window's end is the program's (a no-op outside the loop).
    QCoreApplication::quit();
}
