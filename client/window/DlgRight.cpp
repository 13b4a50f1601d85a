#include "DlgRight.h"

#include "ClientSettings.h"
#include "ClientUtils.h"
#include "CmdManager.h"
#include "ConferencePanels.h"
#include "IRecorder.h"
#include "LanguageManager.h"
#include "Logger.h"
#include "LoginParams.h"
#include "MainStatusBar.h"
#include "QtVideoWindowHost.h"
#include "RecordingSwitch.h"
#include "SkinLanguage.h"
#include "SkinMessages.h"
#include "SnapshotName.h"
#include "UserManager.h"
#include "VideoControl_Dlg.h"
#include "VideoWnd.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>
#include <QToolTip>
#include <algorithm>

std::atomic<uint32_t> CDlgRight::s_publishedRate{0};

namespace {

constexpr int kLayoutPauseMs = 5;
constexpr QRgb kCellFrameOuter = 0xFFF8F9FE;
constexpr QRgb kCellFrameInner = 0xFF989AB3;

const char* const kListSlotEnglish = "Skins\\Pavistra\\DlgRight\\SmallVideoBkgndEng.bmp";
const char* const kListSlot = "Skins\\Pavistra\\DlgRight\\SmallVideoBkgnd.bmp";
const char* const kSplitterBar = "Skins\\Pavistra\\MainFrame\\RightDBSpliterBarBk0.bmp";
const char* const kCellBackground = "SKINS\\Pavistra\\DlgRight\\DlgRight_Video_BK.bmp";
const char* const kCellTitle = "SKINS\\Pavistra\\DlgRight\\DlgRight_Tool_BK.bmp";

QRect ToQRect(const VideoRectangle& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

bool Contains(const VideoRectangle& r, const QPoint& p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

} // namespace

CDlgRight::CDlgRight(const Context& context, QWidget* parent)
    : CDBDialog(QStringLiteral("CDlgRight"), parent, Qt::Widget), m_ctx(context)
{
    // A dialog's constructor turns Qt::Widget into a window of its own; the
    // area is a child of the main frame.
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    m_pictures = std::make_unique<VideoPictures>(m_ctx.host, *this);
    m_localPreview = std::make_unique<CLocalPreview>(this);
    CVideoWnd::SetRecordWriter(&m_ctx.recorder);
    m_splitterBar.LoadFromFile(QString::fromLatin1(kSplitterBar), 10, 20, true);
    m_cellBackground.LoadFromFile(QString::fromLatin1(kCellBackground), 5, 10, true);
    m_cellTitle.LoadFromFile(QString::fromLatin1(kCellTitle), 5, 10, true);
    LoadListSlotPicture();
    BuildMenu();
}

CDlgRight::~CDlgRight()
{
    CloseAllVideos();
    m_localPreview.reset();
    // No render presents into this window once it is gone.
    m_pictures.reset();
}

uintptr_t CDlgRight::VideoWindowId() const
{
    return m_pictures->Id();
}

std::time_t CDlgRight::Now() const
{
    return m_ctx.now ? m_ctx.now() : std::time(nullptr);
}

std::tm CDlgRight::LocalNow() const
{
    const std::time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void CDlgRight::BuildMenu()
{
    // The program's own texts; the language packs translate them.
    const struct
    {
        int id;
        const char* text;
        bool check;
    } items[] = {
        {kCmdShowName, "Show name", true},
        {kCmdShowTime, "Show time", true},
        {0, nullptr, false},
        {kCmdCameraPanel, "Camera control", true},
        {kCmdSnapshot, "Snapshot", false},
        {kCmdDeviceSettings, "Device settings", false},
        {0, nullptr, false},
        {kCmdFullScreen, "Full screen", true},
        {kCmdMainVideo, "Main video", true},
        {0, nullptr, false},
        {kCmdCloseVideo, "Close video", false},
    };
    for (const auto& item : items) {
        if (!item.text) {
            m_menu.addSeparator();
            continue;
        }
        QAction* action = m_menu.addAction(QString::fromLatin1(item.text));
        action->setData(item.id);
        action->setCheckable(item.check);
    }
    m_menuPainter.Attach(&m_menu);
}

void CDlgRight::LoadListSlotPicture()
{
    const ILanguageLookup* language = GetSkinLanguage();
    const bool english = language && language->GetCodePage() == 1252;
    m_listSlot.LoadImageFile(QString::fromLatin1(english ? kListSlotEnglish : kListSlot));
}

void CDlgRight::TranslateTexts(bool apply)
{
    CDBDialog::TranslateTexts(apply);
    if (CLanguageManager* language = GetClientLanguage()) {
        if (apply)
            TranslateMenu(*language, QStringLiteral("VideoControlMenu"), &m_menu);
        else
            SaveMenuTexts(*language, QStringLiteral("VideoControlMenu"), &m_menu);
    }
}

void CDlgRight::OnInitDialog()
{
    m_cameraPanel = new VideoControl_Dlg(m_ctx.settings, m_ctx.login, &m_ctx.commands, m_ctx.camera, this);
    m_cameraPanel->Create();
    m_cameraPanel->hide();
    m_tooltipText = QStringLiteral("Display stream:");
    m_tooltipActive = false;
    setToolTip(QString());
    if (!m_timer)
        m_timer = startTimer(kTimerPeriodMs);
}

bool CDlgRight::SelfInMeeting() const
{
    return IsSelfInMeeting(m_ctx.login, m_ctx.users);
}

bool CDlgRight::Recording() const
{
    return g_bRecording.load() != 0;
}

void CDlgRight::Notice(const QString& text, int kind)
{
    if (m_ctx.notice)
        m_ctx.notice(text, kind);
    else
        ShowNotice(text, kind);
}

CVideoWnd* CDlgRight::Find(uint32_t userId) const
{
    for (const auto& video : m_videos)
        if (video->GetUserId() == userId)
            return video.get();
    return nullptr;
}

int CDlgRight::IndexOf(uint32_t userId) const
{
    for (size_t i = 0; i < m_videos.size(); ++i)
        if (m_videos[i]->GetUserId() == userId)
            return static_cast<int>(i);
    return -1;
}

int CDlgRight::VideoCount() const
{
    std::lock_guard lock(m_listLock);
    return static_cast<int>(m_videos.size());
}

std::vector<uint32_t> CDlgRight::VideoUsers() const
{
    std::lock_guard lock(m_listLock);
    std::vector<uint32_t> users;
    for (const auto& video : m_videos)
        users.push_back(video->GetUserId());
    return users;
}

bool CDlgRight::HasVideo(uint32_t userId) const
{
    std::lock_guard lock(m_listLock);
    return Find(userId) != nullptr;
}

VideoRectangle CDlgRight::VideoRect(uint32_t userId) const
{
    std::lock_guard lock(m_listLock);
    const CVideoWnd* video = Find(userId);
    return video ? video->GetRect() : VideoRectangle{};
}

bool CDlgRight::IsVideoStarted(uint32_t userId) const
{
    std::lock_guard lock(m_listLock);
    const CVideoWnd* video = Find(userId);
    return video && video->IsStarted();
}

bool CDlgRight::IsVideoDrawing(uint32_t userId) const
{
    std::lock_guard lock(m_listLock);
    const CVideoWnd* video = Find(userId);
    return video && video->IsDrawing();
}

bool CDlgRight::GetShowName(uint32_t userId) const
{
    std::lock_guard lock(m_listLock);
    const CVideoWnd* video = Find(userId);
    return video && video->GetShowName();
}

bool CDlgRight::GetShowTime(uint32_t userId) const
{
    std::lock_guard lock(m_listLock);
    const CVideoWnd* video = Find(userId);
    return video && video->GetShowTime();
}

uint32_t CDlgRight::FullScreenUser() const
{
    std::lock_guard lock(m_listLock);
    return m_fullScreen ? m_fullScreen->GetUserId() : 0;
}

VideoRectangle CDlgRight::ClientRectangle() const
{
    return {0, 0, width(), height()};
}

void CDlgRight::RecalcLayout()
{
    std::lock_guard lock(m_listLock);
    if (m_videos.empty())
        return;
    VideoLayoutInput in;
    in.client = ClientRectangle();
    in.splitCount = m_splitCount;
    in.windowCount = static_cast<int>(m_videos.size());
    in.titleStripHeight = m_cellTitle.GetHeight();
    in.splitterBarWidth = m_splitterBar.GetWidth();
    for (size_t i = 0; i < m_videos.size(); ++i) {
        if (m_videos[i].get() == m_fullScreen)
            in.fullScreen = static_cast<int>(i);
        if (m_cameraPanelShown && m_videos[i]->GetUserId() == m_cameraPanelUser)
            in.panelWindow = static_cast<int>(i);
    }
    const VideoLayoutResult out = LayOutVideos(in);
    for (size_t i = 0; i < m_videos.size(); ++i)
        if (out.windows[i])
            m_videos[i]->SetPosition(*out.windows[i]);
    if (out.panel && m_cameraPanel)
        m_cameraPanel->setGeometry(ToQRect(*out.panel));
}

void CDlgRight::LayOutAndInvalidate()
{
    RecalcLayout();
    QThread::msleep(kLayoutPauseMs);
    update();
}

void CDlgRight::SetSplitCount(int n)
{
    const bool changed = n != m_splitCount;
    m_splitCount = n;
    if (m_ctx.log)
        m_ctx.log->Print(1, "Set video split count,count = %d\n", n);
    if (changed)
        LayOutAndInvalidate();
}

bool CDlgRight::AddUserVideo(const std::string& name, uint32_t userId)
{
    {
        std::lock_guard lock(m_listLock);
        auto video = std::make_unique<CVideoWnd>(name, userId, this);
        if (!video->Start())
            return false;
        m_videos.push_back(std::move(video));
        if (m_ctx.log)
            m_ctx.log->Print(1, "add video, userName = %s,userID = %d\n", name.c_str(),
                             static_cast<int>(userId));
        RecalcLayout();
        update();
        if (Recording())
            m_ctx.recorder.AddVideo(static_cast<int>(userId));
    }
    return true;
}

void CDlgRight::RemoveUserVideo(uint32_t userId)
{
    if (FullScreenUser() == userId && userId != 0)
        SetFullVideo(userId, false);
    {
        std::lock_guard lock(m_listLock);
        const int index = IndexOf(userId);
        if (index >= 0) {
            std::unique_ptr<CVideoWnd> video = std::move(m_videos[static_cast<size_t>(index)]);
            m_videos.erase(m_videos.begin() + index);
            if (Recording())
                m_ctx.recorder.DelVideo(static_cast<int>(userId));
            if (m_ctx.log)
                m_ctx.log->Print(1, "remove user video,userName = %s,dwUserID= %d\n",
                                 video->GetName().c_str(), static_cast<int>(userId));
            m_pictures->Forget(ToQRect(video->GetRect()));
            video.reset();
        }
    }
    if (m_cameraPanelShown && m_cameraPanelUser == userId) {
        if (m_cameraPanel)
            m_cameraPanel->hide();
        m_cameraPanelShown = false;
    }
    LayOutAndInvalidate();
}

void CDlgRight::StartRecvVideo(uint32_t userId, uint16_t serverPort)
{
    std::lock_guard lock(m_listLock);
    if (CVideoWnd* video = Find(userId))
        video->StartRecv(serverPort);
}

void CDlgRight::SetMainVideo(uint32_t userId)
{
    {
        std::lock_guard lock(m_listLock);
        const int index = IndexOf(userId);
        if (m_videos.empty() || index <= 0)
            return;
        std::rotate(m_videos.begin(), m_videos.begin() + index, m_videos.begin() + index + 1);
        if (Recording())
            m_ctx.recorder.MainVideo(static_cast<int>(userId));
        if (m_ctx.log)
            m_ctx.log->Print(1, "main show user video,userName = %s,userID = %d\n",
                             m_videos[0]->GetName().c_str(), static_cast<int>(userId));
    }
    LayOutAndInvalidate();
}

bool CDlgRight::SetFullVideo(uint32_t userId, bool on)
{
    if (m_ctx.log)
        m_ctx.log->Print(1, "Full user video,dwUserID = %d,bFull = %d\n", static_cast<int>(userId),
                         on ? 1 : 0);
    if (on) {
        {
            std::lock_guard lock(m_listLock);
            CVideoWnd* video = Find(userId);
            if (!video)
                return false;
            m_fullScreen = video;
            if (Recording())
                m_ctx.recorder.FullVideo(static_cast<int>(userId), 1);
            for (const auto& other : m_videos)
                other->Show(other.get() == video);
        }
        m_tooltipActive = false;
        setToolTip(QString());
        QToolTip::hideText();
        RecalcLayout();
    } else {
        {
            std::lock_guard lock(m_listLock);
            if (Recording() && m_fullScreen)
                m_ctx.recorder.FullVideo(static_cast<int>(m_fullScreen->GetUserId()), 0);
            m_fullScreen = nullptr;
            for (const auto& video : m_videos)
                video->Show(true);
        }
        m_tooltipActive = true;
        setToolTip(m_tooltipText);
        RecalcLayout();
        QThread::msleep(kLayoutPauseMs);
    }
    update();
    return true;
}

void CDlgRight::SetRecording(bool on)
{
    std::lock_guard lock(m_listLock);
    for (const auto& video : m_videos) {
        if (on)
            m_ctx.recorder.AddVideo(static_cast<int>(video->GetUserId()));
        video->SetRecord(on);
    }
    if (on && m_fullScreen)
        m_ctx.recorder.FullVideo(static_cast<int>(m_fullScreen->GetUserId()), 1);
}

void CDlgRight::CloseAllVideos()
{
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    std::lock_guard lock(m_listLock);
    m_fullScreen = nullptr;
    m_videos.clear();
}

void CDlgRight::OnRemoteCameraCommand(const uint8_t* bytes, size_t length)
{
    if (m_cameraPanel)
        m_cameraPanel->OnRemoteCameraCommand(bytes, length);
}

bool CDlgRight::StartLocalPreviewWindow()
{
    if (!m_localPreview)
        m_localPreview = std::make_unique<CLocalPreview>(this);
    m_localPreview->Stop();
    if (!m_localPreview->Start())
        return false;
    // A size event of (0, 0) lays the area out again.
    QCoreApplication::postEvent(this, new QResizeEvent(QSize(0, 0), size()));
    return true;
}

void CDlgRight::SetLocalPreviewRender(int on)
{
    if (m_localPreview)
        m_localPreview->SetRender(on != 0);
}

void CDlgRight::OnTimer(int timerId)
{
    if (timerId != kTimerId)
        return;
    m_tooltipActive = true;
    setToolTip(m_tooltipText);
    ++m_pollTickCount;
    if (m_ctx.settings.videoPolling &&
        m_pollTickCount >= static_cast<int>(m_ctx.settings.videoPollingInterval) && VideoCount() > 4) {
        m_pollTickCount = 0;
        PollVideo();
        RecalcLayout();
        update();
    }
    std::lock_guard lock(m_listLock);
    for (const auto& video : m_videos)
        video->SetShowTime(video->GetShowTime());
}

void CDlgRight::PollVideo()
{
    VideoRectangle moved;
    {
        std::lock_guard lock(m_listLock);
        if (m_videos.size() <= 4)
            return;
        std::rotate(m_videos.begin(), m_videos.begin() + 1, m_videos.end());
        const CVideoWnd& first = *m_videos.back();
        moved = first.GetRect();
        if (Recording())
            m_ctx.recorder.LastVideo(static_cast<int>(first.GetUserId()));
        if (m_ctx.log)
            m_ctx.log->Print(1, "poll video \n");
    }
    RecalcLayout();
    update(ToQRect(moved));
}

void CDlgRight::OnVideoNotify(uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard lock(m_listLock);
    CVideoWnd* video = nullptr;
    for (const auto& candidate : m_videos)
        if (candidate->NoticeToken() == wParam)
            video = candidate.get();
    if (!video)
        return;
    // The value is 32 bits without sign: from 32768 kbit/s on, its top bit is set.
    const auto value = static_cast<uint32_t>(lParam);
    if (value == 0) {
        video->Activate();
        update(ToQRect(video->GetRect()));
        return;
    }
    const uint32_t kilobytes = value >> 19;
    const VideoRectangle r = video->GetRect();
    if (!m_fullScreen && Contains(r, mapFromGlobal(QCursor::pos()))) {
        m_tooltipText = QStringLiteral("%1KB/S").arg(kilobytes);
        if (m_tooltipActive)
            setToolTip(m_tooltipText);
    }
    m_rateAccumulator += kilobytes;
    if (m_noticeCounter == m_videos.size()) {
        s_publishedRate.store(m_rateAccumulator);
        SendMessageToThreadWindows(kVideoRateEvent);
        m_rateAccumulator = 0;
        m_noticeCounter = 0;
    }
    ++m_noticeCounter;
}

uint32_t CDlgRight::UserAtPoint(const QPoint& p) const
{
    std::lock_guard lock(m_listLock);
    if (m_fullScreen)
        return m_fullScreen->GetUserId();
    for (const auto& video : m_videos)
        if (Contains(video->GetRect(), p))
            return video->GetUserId();
    return 0;
}

bool CDlgRight::PrepareVideoMenu(const QPoint& clientPoint)
{
    const uint32_t u = UserAtPoint(clientPoint);
    std::lock_guard lock(m_listLock);
    const CVideoWnd* video = Find(u);
    if (!video || !m_ctx.users.IsUserExist(u) || m_menu.isEmpty())
        return false;
    m_menuUser = u;
    const bool self = SelfInMeeting();
    uint8_t ownType = 0;
    m_ctx.users.GetUserType(m_ctx.login.userId, ownType);
    for (QAction* action : m_menu.actions()) {
        switch (action->data().toInt()) {
        case kCmdShowName:
            action->setChecked(video->GetShowName());
            break;
        case kCmdShowTime:
            action->setChecked(video->GetShowTime());
            break;
        case kCmdFullScreen:
            action->setEnabled(self);
            action->setChecked(m_fullScreen == video);
            break;
        case kCmdMainVideo:
            action->setEnabled(self);
            action->setChecked(m_videos.front().get() == video && !m_fullScreen &&
                               (m_splitCount == 6 || m_splitCount == 12));
            break;
        case kCmdCloseVideo:
            action->setEnabled(ownType == 1);
            break;
        case kCmdCameraPanel:
            action->setChecked(m_cameraPanelShown && m_cameraPanelUser == u);
            action->setEnabled(u == m_ctx.login.userId || ownType == 1);
            break;
        case kCmdDeviceSettings:
            action->setEnabled(self);
            break;
        default:
            break;
        }
    }
    return true;
}

void CDlgRight::ShowVideoMenu(const QPoint& screenPoint)
{
    if (!PrepareVideoMenu(mapFromGlobal(screenPoint)))
        return;
    // The menu runs its own event loop: the area and its videos may change
    // before it returns, so the command looks the video up again by user.
    QPointer<CDlgRight> alive(this);
    QAction* chosen = m_menu.exec(screenPoint);
    if (!alive || !chosen)
        return;
    if (const int command = chosen->data().toInt())
        OnMenuCommand(command);
}

void CDlgRight::OnMenuCommand(int command)
{
    const uint32_t m = m_menuUser;
    switch (command) {
    case kCmdShowName:
    case kCmdShowTime: {
        std::lock_guard lock(m_listLock);
        if (CVideoWnd* video = Find(m)) {
            if (command == kCmdShowName)
                video->SetShowName(!video->GetShowName());
            else
                video->SetShowTime(!video->GetShowTime());
        }
        return;
    }
    case kCmdCameraPanel:
        if (m_cameraPanelShown) {
            const uint32_t current = m_cameraPanelUser;
            ShowCameraPanel(current, false);
            if (current != m)
                ShowCameraPanel(m, true);
        } else {
            ShowCameraPanel(m, true);
        }
        return;
    case kCmdSnapshot:
        TakeSnapshot(m);
        return;
    case kCmdDeviceSettings:
        if (m == 0 || !m_ctx.deviceSettings)
            return;
        if (m == m_ctx.login.userId)
            m_ctx.deviceSettings->ShowLocalSettings();
        else
            m_ctx.deviceSettings->OpenForUser(m);
        return;
    case kCmdFullScreen:
        if (!SelfInMeeting())
            return;
        if (const uint32_t full = FullScreenUser()) {
            if (full == m)
                SetFullVideo(m, false);
        } else {
            SetFullVideo(m, true);
        }
        return;
    case kCmdMainVideo:
        if (SelfInMeeting())
            SetMainVideo(m);
        return;
    case kCmdCloseVideo: {
        uint8_t ownType = 0;
        m_ctx.users.GetUserType(m_ctx.login.userId, ownType);
        if (!m_ctx.users.IsUserExist(m) || (m != m_ctx.login.userId && ownType != 1))
            return;
        m_ctx.commands.SendStopVideo(m);
        m_ctx.users.SetVideoState(m, 0);
        if (m_ctx.refreshUser)
            m_ctx.refreshUser(m);
        RemoveUserVideo(m);
        return;
    }
    default:
        return;
    }
}

void CDlgRight::ShowCameraPanel(uint32_t userId, bool show)
{
    if (!m_cameraPanel)
        return;
    std::lock_guard lock(m_listLock);
    CVideoWnd* video = Find(userId);
    if (!video)
        return;
    VideoRectangle r = video->GetRect();
    if (show) {
        r.bottom -= kCameraPanelHeight;
        m_cameraPanel->setGeometry(ToQRect({r.left, r.bottom, r.right, r.bottom + kCameraPanelHeight}));
        video->SetPosition(r);
        m_cameraPanel->show();
        m_cameraPanel->SetControlledUser(userId);
        m_cameraPanelShown = true;
        m_cameraPanelUser = userId;
    } else {
        r.bottom += kCameraPanelHeight;
        video->SetPosition(r);
        m_cameraPanel->hide();
        m_cameraPanelShown = false;
    }
    update();
}

void CDlgRight::OnHideCameraPanel()
{
    if (!m_cameraPanel)
        return;
    m_cameraPanelShown = false;
    {
        std::lock_guard lock(m_listLock);
        if (CVideoWnd* video = Find(m_cameraPanelUser)) {
            VideoRectangle r = video->GetRect();
            r.bottom += m_cameraPanel->height();
            video->SetPosition(r);
        }
    }
    m_cameraPanel->hide();
    update();
}

void CDlgRight::TakeSnapshot(uint32_t userId)
{
    std::string name;
    IAvManager::Receiver receiver = nullptr;
    {
        std::lock_guard lock(m_listLock);
        const CVideoWnd* video = Find(userId);
        if (!video || !m_ctx.users.GetUserName(userId, name))
            return;
        receiver = video->GetReceiver();
    }
    std::string folder = m_ctx.settings.Path_PhotoFile;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    folder += '/';
    CreateDirectoryTree(folder);
    const std::string path = FindSnapshotPath(folder, name, SnapshotStamp(Now()));
    if (path.empty())
        return;
    if (userId == m_ctx.login.userId)
        m_ctx.av.SavePicture(path.c_str());
    else if (receiver)
        m_ctx.av.RmgrSavePicture(receiver, path.c_str());
    else
        return;
    Notice(QStringLiteral("save in ") + QString::fromStdString(folder), 1);
}

bool CDlgRight::event(QEvent* e)
{
    if (e->type() == kLanguageChangedEvent) {
        LoadListSlotPicture();
        update();
        TranslateTexts(true);
        return true;
    }
    if (e->type() == VideoControl_Dlg::kHideRequestEvent) {
        OnHideCameraPanel();
        return true;
    }
    return CDBDialog::event(e);
}

void CDlgRight::customEvent(QEvent* e)
{
    if (e->type() == kRenderNotifyEvent)
        if (auto* notify = dynamic_cast<VideoNotifyEvent*>(e))
            OnVideoNotify(notify->WParam(), notify->LParam());
}

void CDlgRight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VideoRectangle c = ClientRectangle();
    painter.fillRect(rect(), QColor::fromRgb(kSkinFaceColour));
    if (m_localPreview)
        m_localPreview->PaintPlaceholder(&painter, false);

    std::lock_guard lock(m_listLock);
    if (m_splitCount == 0) {
        m_splitterBar.Draw(painter, 0, 0, m_splitterBar.GetWidth(), height());
        const VideoRectangle area = VideoListArea(c, m_splitterBar.GetWidth());
        const int slot = (area.bottom - area.top) / 4;
        for (int i = 0; i < 4; ++i)
            m_listSlot.Draw(painter, area.left, area.top + i * slot, area.right - area.left, slot);
    }
    if (m_fullScreen) {
        VideoRectangle r = c;
        if (m_cameraPanelShown && m_cameraPanelUser == m_fullScreen->GetUserId())
            r.bottom -= kCameraPanelHeight;
        painter.fillRect(ToQRect(r), QColor::fromRgb(kVideoCellColour));
        m_fullScreen->PaintBackground(&painter, false);
        return;
    }
    for (int i = 0; i < m_splitCount; ++i) {
        QRect cell = ToQRect(VideoCellRect(c, m_splitCount, i)).adjusted(-2, -2, 2, 2);
        painter.fillRect(cell, i < static_cast<int>(m_videos.size()) ? Qt::black : Qt::white);
        painter.setPen(QColor::fromRgb(kCellFrameOuter));
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        cell.adjust(1, 1, -1, -1);
        painter.setPen(QColor::fromRgb(kCellFrameInner));
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
    }
    for (size_t i = 0; i < m_videos.size(); ++i) {
        const bool shown = m_splitCount <= 0 ? static_cast<int>(i) < 4 : static_cast<int>(i) < m_splitCount;
        if (shown)
            m_videos[i]->PaintBackground(&painter, false);
    }

    painter.setPen(Qt::black);
    if (m_splitCount == 0) {
        // The names stay inside the dark strips above the pictures, which
        // would cover their lower part, and so are written in white.
        painter.save();
        painter.setPen(Qt::white);
        painter.setFont(ListTitleFont());
        for (size_t i = 0; i < m_videos.size() && i < 4; ++i) {
            std::string name;
            m_ctx.users.GetUserName(m_videos[i]->GetUserId(), name);
            const QRect at = ListTitleRect(static_cast<int>(i));
            painter.drawText(
                at, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                painter.fontMetrics().elidedText(QString::fromStdString(name), Qt::ElideRight, at.width()));
        }
        painter.restore();
    } else if (m_splitCount == 4) {
        const int strip = m_cellTitle.GetHeight();
        for (int i = 0; i < 4; ++i) {
            const VideoRectangle cell = VideoCellRect(c, 4, i);
            const int w = cell.right - cell.left;
            if (i >= static_cast<int>(m_videos.size())) {
                m_cellBackground.Draw(painter, cell.left, cell.top + strip, w,
                                      cell.bottom - cell.top - strip);
                m_cellTitle.Draw(painter, cell.left, cell.top, w, strip);
                continue;
            }
            m_cellTitle.Draw(painter, cell.left, cell.top, w, strip);
            std::string name;
            m_ctx.users.GetUserName(m_videos[static_cast<size_t>(i)]->GetUserId(), name);
            painter.drawText(QPoint(cell.left + 10, cell.top + 5 + painter.fontMetrics().ascent()),
                             QString::fromStdString(name));
        }
    }
}

QRect CDlgRight::ListTitleRect(int position) const
{
    const VideoRectangle c = ClientRectangle();
    const VideoRectangle area = VideoListArea(c, m_splitterBar.GetWidth());
    const int slot = (area.bottom - area.top) / 4;
    return QRect(area.left + 5, area.top + position * slot, std::max(0, area.right - area.left - 10),
                 ListTitleHeight(c));
}

QFont CDlgRight::ListTitleFont() const
{
    QFont f = font();
    const int strip = ListTitleHeight(ClientRectangle());
    const int lines = QFontMetrics(f).height();
    if (lines > strip && strip > 0)
        f.setPixelSize(std::max(1, QFontInfo(f).pixelSize() * strip / lines));
    return f;
}

void CDlgRight::resizeEvent(QResizeEvent* e)
{
    CDBDialog::resizeEvent(e);
    m_pictures->Resized(size());
    RecalcLayout();
    update();
}

void CDlgRight::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !SelfInMeeting() || m_splitCount == 0)
        return;
    if (!FullScreenUser()) {
        if (const uint32_t u = UserAtPoint(e->position().toPoint()))
            SetFullVideo(u, true);
    } else {
        SetFullVideo(0, false);
    }
}

void CDlgRight::contextMenuEvent(QContextMenuEvent* e)
{
    ShowVideoMenu(e->globalPos());
}

void CDlgRight::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return;
    case Qt::Key_Escape:
        if (SelfInMeeting() && m_ctx.frame)
            m_ctx.frame->LeaveFullScreen();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void CDlgRight::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_timer)
        OnTimer(kTimerId);
    else
        CDBDialog::timerEvent(e);
}
