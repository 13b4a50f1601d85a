#include "PlayDlg.h"

#include "CommonButton.h"
#include "DBSliderCtrl.h"
#include "ImageButton.h"
#include "PackText.h"
#include "PlayVideoWnd.h"
#include "PlayerEngine.h"
#include "PlayerMessageBox.h"
#include "PlayerSkin.h"
#include "ScreenSaverInhibit.h"
#include "SkinLanguage.h"
#include "WindowProperty.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

namespace ostrel {

namespace {

// The extension of recordings, without its dot: what a drop takes.
const QLatin1String kRecordingExtension("vcr");

enum ControlId : unsigned
{
    kIdPrevious = 1001,
    kIdOpen = 1002,
    kIdPlay = 1003,
    kIdStop = 1004,
    kIdNext = 1005,
    kIdFullScreen = 1007,
    kIdList = 1008,
    kIdFirstPageUp = 1009,
    kIdPanelFrame = 1021,
    kIdPanelTitle = 1022,
    kIdListFrame = 1023,
};

QLabel* MakeStatic(QWidget* parent, unsigned id, bool frame)
{
    auto* label = new QLabel(parent);
    SetControlId(label, id);
    if (frame) {
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0x40, 0x48, 0x58));
        label->setPalette(palette);
    } else {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
    }
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

QString ProgressLine(uint32_t elapsedMs, uint32_t totalMs)
{
    auto clock = [](uint32_t ms) {
        const uint32_t s = ms / 1000;
        return s >= 3600 ? QStringLiteral("%1:%2:%3")
                               .arg(s / 3600)
                               .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(s % 60, 2, 10, QLatin1Char('0'))
                         : QStringLiteral("%1:%2")
                               .arg(s / 60, 2, 10, QLatin1Char('0'))
                               .arg(s % 60, 2, 10, QLatin1Char('0'));
    };
    return clock(elapsedMs) + QStringLiteral(" / ") + clock(totalMs);
}

CPlayDlg::CPlayDlg(IPlayerEngine& engine, const QString& programFolder, QWidget* parent)
    : CDBPopupDialog(QStringLiteral("CPlayDlg"), kStyleSysMenu | kStyleMinimizeBox, parent,
                     PlayerPopupMetrics()),
      m_engine(engine), m_programFolder(programFolder),
      m_recordFolder(programFolder + QStringLiteral("Record/")), m_list(new CRecordListCtrl(this)),
      m_play(new CCommonButton(kPlayStrip, this)), m_previous(new CCommonButton(219, this)),
      m_next(new CCommonButton(217, this)), m_stop(new CCommonButton(212, this)),
      m_open(new CCommonButton(221, this)), m_fullScreenButton(new CCommonButton(218, this)),
      m_slider(new CDBSliderCtrl(this)), m_panelFrame(MakeStatic(this, kIdPanelFrame, true)),
      m_panelTitle(MakeStatic(this, kIdPanelTitle, false)), m_listFrame(MakeStatic(this, kIdListFrame, true)),
      m_video(new CPlayVideoWnd(engine, this)), m_browser(this, m_list)
{
    SetControlId(m_list, kIdList);
    m_list->SetConverter(this);
    m_video->SetEndHandler([this] { OnPlayEnd(); });
    m_video->SetErrorHandler([this] { OnPlayError(); });
    m_video->SetCloseHandler([this] { OnEscapeInFullScreen(); });
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    const std::pair<CCommonButton*, unsigned> buttons[] = {
        {m_play, kIdPlay}, {m_previous, kIdPrevious}, {m_next, kIdNext},
        {m_stop, kIdStop}, {m_open, kIdOpen},         {m_fullScreenButton, kIdFullScreen}};
    for (const auto& [button, id] : buttons)
        SetControlId(button, id);
    connect(m_play, &QPushButton::clicked, this, [this] { OnPlayPause(); });
    connect(m_previous, &QPushButton::clicked, this, [this] { OnPrevious(); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(m_open, &QPushButton::clicked, this, [this] { OnOpen(); });
    connect(m_fullScreenButton, &QPushButton::clicked, this, [this] { EnterFullScreen(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDoubleClick(); });
}

CPlayDlg::~CPlayDlg()
{
    m_timer.stop();
    StopPlayback();
    m_property.reset();
    m_inhibit.reset();
}

void CPlayDlg::OnInitDialog()
{
    CDBPopupDialog::OnInitDialog();
    setAcceptDrops(true);
    installEventFilter(this);
    setWindowIcon(QIcon(QPixmap::fromImage(LoadPlayerBitmap(kProgramIcon))));
    m_property = std::make_unique<CWindowProperty>(QLatin1String(kWindowProperty), this);
    setGeometry(0, 0, 686, 590);
    m_video->hide();

    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({PackString(3010), PackString(3011), PackString(3012)});
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = m_list->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, QColor(0, 255, 0));
    m_list->setPalette(palette);

    m_slider->Create(224, 226, 225, QRect(10, 120, 190, 19), this, 0, true);
    m_slider->SetNotifyMessage(CDBSliderCtrl::kSeekNotify);

    const int pageBitmaps[] = {191, 192, 191, 192};
    for (int i = 0; i < 4; ++i) {
        auto* page = new CImageButton(this);
        SetControlId(page, kIdFirstPageUp + unsigned(i));
        page->SetBitmaps(pageBitmaps[i], 0xFFFFFF, pageBitmaps[i], 0xFFFFFF);
        page->SetBtnCursor(kHandCursor);
        page->DrawTransparent();
        page->SizeToContent();
        page->SetPressedStyle(1);
        page->SetTooltipText(PackString(i % 2 ? 3021 : 3020));
        connect(page, &QPushButton::clicked, this,
                [this, i] { m_browser.OnPageButton(CRecordBrowser::PageButton(i)); });
        m_pageButtons[size_t(i)] = page;
        m_browser.SetPageButton(CRecordBrowser::PageButton(i), page);
    }
    m_browser.SetColors(Qt::white, Qt::black, QColor(0, 0, 132));

    SetButtonTip(m_open, 3013);
    SetButtonTip(m_play, 3014);
    SetButtonTip(m_previous, 3015);
    SetButtonTip(m_next, 3016);
    SetButtonTip(m_stop, 3017);
    SetButtonTip(m_fullScreenButton, 3018);

    m_band.Attach(LoadPlayerBitmap(205), 40, 60, true);
    LayoutControls();
    m_browser.SetRecordFolder(m_recordFolder);
    m_browser.UpdatePageButtons();
    m_timer.start();
    update();
    if (!m_playList.isEmpty())
        PlayList();
    // Recordings are watched, not worked on: no screen saver while the player runs.
    m_inhibit =
        std::make_unique<CScreenSaverInhibit>(QStringLiteral("ostrel"), QStringLiteral("Playing recordings"));
}

void CPlayDlg::SetButtonTip(QWidget* button, unsigned stringId)
{
    button->setToolTip(PackString(stringId));
    button->installEventFilter(this);
}

bool CPlayDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The caption buttons take every press on the dialog; the folder lists
    // drawn on it see each one first.
    if (watched == this && event->type() == QEvent::MouseButtonPress) {
        OnMousePress(*static_cast<QMouseEvent*>(event));
        return false;
    }
    // The strip buttons show only a cut caption by themselves; the dialog
    // gives them their command's tooltip.
    if (event->type() == QEvent::ToolTip) {
        auto* button = qobject_cast<QWidget*>(watched);
        auto* help = static_cast<QHelpEvent*>(event);
        if (button && !button->toolTip().isEmpty()) {
            QToolTip::showText(help->globalPos(), button->toolTip(), button);
            return true;
        }
    }
    return CDBPopupDialog::eventFilter(watched, event);
}

void CPlayDlg::LayoutControls()
{
    const QRect client = ClientRect();
    const int l = client.left();
    const int t = client.top();
    const int r = client.right() + 1;
    const int b = client.bottom() + 1;
    m_open->move(l + 16, b - 34);
    m_play->move(l + 86, b - 34);
    m_previous->move(l + 122, b - 34);
    m_next->move(l + 158, b - 34);
    m_stop->move(l + 194, b - 34);
    m_fullScreenButton->move(l + 230, b - 34);
    m_slider->setGeometry(l + 285, b - 25, r - 10 - (l + 285), m_slider->height());
    const int pageLefts[] = {27, 65, 120, 210};
    for (size_t i = 0; i < m_pageButtons.size(); ++i)
        if (m_pageButtons[i])
            m_pageButtons[i]->move(l + pageLefts[i], b - 70);
    m_list->setGeometry(QRect(QPoint(l + 257, t + 2), QPoint(r - 2 - 1, b - 50 - 1)));
    const int width = m_list->viewport()->width();
    m_list->setColumnWidth(0, width * 3 / 5);
    m_list->setColumnWidth(1, width / 5);
    m_list->setColumnWidth(2, width / 5 + 1);
    m_panelFrame->setGeometry(QRect(QPoint(l, t), QPoint(l + 257 - 1, b - 50 - 1)));
    m_panelTitle->setGeometry(QRect(QPoint(l + 2, t + 3), QPoint(l + 255 - 1, t + 20 - 1)));
    if (!m_fullScreen)
        m_video->setGeometry(QRect(QPoint(l + 1, t + 1), QPoint(r - 1 - 1, b - 48 - 1)));
    m_listFrame->setGeometry(QRect(QPoint(l + 3, t + 19), QPoint(l + 85 - 1, b - 50 - 1)));
    m_browser.SetListRects(QRect(QPoint(l + 5, t + 21), QPoint(l + 85 - 1, b - 52 - 1)),
                           QRect(QPoint(l + 86, t + 21), QPoint(l + 226 - 1, b - 52 - 1)));
    m_video->raise();
}

void CPlayDlg::resizeEvent(QResizeEvent* event)
{
    CDBPopupDialog::resizeEvent(event);
    LayoutControls();
}

void CPlayDlg::paintEvent(QPaintEvent* event)
{
    CDBPopupDialog::paintEvent(event);
    QPainter painter(this);
    const QRect client = ClientRect();
    painter.fillRect(client, Qt::black);
    m_band.Draw(painter, client.left(), client.bottom() + 1 - 48, client.width(), 48);
    if (!m_started)
        m_browser.Draw(painter);
}

void CPlayDlg::OnMousePress(const QMouseEvent& event)
{
    if (m_started)
        return;
    if (event.button() == Qt::LeftButton)
        m_browser.OnLButtonDown(event.position().toPoint());
    else if (event.button() == Qt::RightButton)
        m_browser.OnRButtonDown(event.position().toPoint(), event.globalPosition().toPoint());
}

void CPlayDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither Escape nor Enter closes the player.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    CDBPopupDialog::keyPressEvent(event);
}

bool CPlayDlg::event(QEvent* event)
{
    if (event->type() == CDBSliderCtrl::kSeekNotify) {
        if (static_cast<CSliderNotifyEvent*>(event)->Slider() == m_slider)
            m_engine.SetCurTime(uint32_t(std::max(0, m_slider->GetPos())));
        return true;
    }
    if (event->type() == kStopConvertEvent) {
        StopConvert();
        return true;
    }
    return CDBPopupDialog::event(event);
}

void CPlayDlg::closeEvent(QCloseEvent* event)
{
    if (ShowMessageBox(PackString(3008), 1) != kIdOk) {
        event->ignore();
        return;
    }
    CDBPopupDialog::closeEvent(event);
}

void CPlayDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CPlayDlg::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    event->acceptProposedAction();
    OnDropFiles(paths);
}

int CPlayDlg::PlayFile(const QString& path)
{
    m_engine.StopPlay();
    if (m_engine.StartPlay(m_video, path)) {
        m_slider->SetRange(0, int(m_engine.GetTotalTime()), true);
        m_slider->SetPos(0);
        return 1;
    }
    ShowMessageBox(
        QString::fromStdString(FormatPackText(PackString(3003).toStdString(), {path.toStdString()})), 0);
    return 0;
}

void CPlayDlg::PlayList()
{
    int played = -1;
    for (int i = 0; i < m_playList.size() && played < 0; ++i)
        if (PlayFile(m_playList[i]))
            played = i;
    if (played < 0)
        return;
    m_current = played;
    m_video->show();
    m_video->raise();
    m_started = true;
    ShowBrowsing(false);
    m_running = true;
    ShowPlayState(true);
    update();
}

void CPlayDlg::ShowBrowsing(bool on)
{
    m_list->setVisible(on);
    m_panelFrame->setVisible(on);
    m_panelTitle->setVisible(on);
    m_listFrame->setVisible(on);
    if (on) {
        m_browser.UpdatePageButtons();
    } else {
        for (CImageButton* page : m_pageButtons)
            if (page)
                page->hide();
    }
}

void CPlayDlg::ShowPlayState(bool pause)
{
    m_playStrip = pause ? kPauseStrip : kPlayStrip;
    m_play->LoadBitmaps(LoadPlayerBitmap(m_playStrip), false);
    m_play->setToolTip(PackString(pause ? 3019 : 3014));
    m_play->update();
}

void CPlayDlg::ToggleRunning()
{
    m_running = !m_running;
    ShowPlayState(m_running);
    if (m_running)
        m_engine.Resume();
    else
        m_engine.Pause();
}

void CPlayDlg::StopPlayback()
{
    // A conversion cut short still finishes its file, and the dialog must
    // not think one runs after the engine stopped.
    if (m_converting)
        StopConvert();
    if (m_fullScreen)
        ExitFullScreen();
    m_engine.StopPlay();
    m_playList.clear();
    m_current = -1;
    m_video->hide();
    m_started = false;
    ShowBrowsing(true);
    m_running = false;
    m_slider->SetPos(0);
    m_slider->update();
}

void CPlayDlg::OnPlayPause()
{
    if (m_slider->GetPos() == 0)
        StopPlayback();
    if (!m_playList.isEmpty()) {
        ToggleRunning();
        return;
    }
    m_list->GetSelectedPaths(m_playList);
    if (!m_playList.isEmpty())
        PlayList();
    m_running = true;
}

void CPlayDlg::OnListDoubleClick()
{
    if (m_playList.size() > 1) {
        ToggleRunning();
        return;
    }
    m_playList.clear();
    m_list->GetSelectedPaths(m_playList);
    if (!m_playList.isEmpty())
        PlayList();
}

void CPlayDlg::OnStop()
{
    StopPlayback();
    ShowPlayState(false);
    update();
}

void CPlayDlg::OnPrevious()
{
    if (m_playList.isEmpty() || m_current < 0)
        return;
    m_current = m_current == 0 ? int(m_playList.size()) - 1 : m_current - 1;
    PlayFile(m_playList[m_current]);
}

void CPlayDlg::OnNext()
{
    if (m_playList.isEmpty() || m_current < 0)
        return;
    m_current = (m_current + 1) % int(m_playList.size());
    PlayFile(m_playList[m_current]);
}

void CPlayDlg::OnOpen()
{
    const QStringList chosen = QFileDialog::getOpenFileNames(
        this, QString(), m_recordFolder, QStringLiteral("Record Files (*.vcr);;All Files (*)"));
    if (chosen.isEmpty())
        return;
    m_playList = chosen;
    PlayList();
}

void CPlayDlg::OnDropFiles(const QStringList& paths)
{
    StopPlayback();
    m_playList.clear();
    for (const QString& path : paths)
        if (path.endsWith(kRecordingExtension, Qt::CaseInsensitive))
            m_playList.append(path);
    if (!m_playList.isEmpty())
        PlayList();
}

void CPlayDlg::OnTimer()
{
    const uint32_t now = m_engine.GetCurTime();
    if (!m_slider->IsDragging()) {
        m_slider->SetPos(int(now));
        m_slider->update();
    }
    if (m_converting)
        m_video->SetProgressText(ProgressLine(now, m_engine.GetTotalTime()));
    if (m_running && now == 0)
        OnStop();
}

void CPlayDlg::EnterFullScreen()
{
    if (m_fullScreen || !m_started) {
        ShowMessageBox(PackString(3002), 0);
        return;
    }
    m_fullScreen = true;
    m_video->show();
    m_savedVideoRect = m_video->geometry();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    m_video->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_video->setGeometry(screen ? screen->geometry() : QRect(0, 0, 800, 600));
    m_video->show();
    m_video->raise();
    m_video->activateWindow();
    hide();
}

void CPlayDlg::ExitFullScreen()
{
    if (!m_fullScreen)
        return;
    m_video->setParent(this, Qt::Widget);
    m_video->setGeometry(m_savedVideoRect);
    m_video->show();
    show();
    m_fullScreen = false;
    update();
}

void CPlayDlg::OnEscapeInFullScreen()
{
    if (!m_fullScreen)
        return;
    if (m_converting)
        QCoreApplication::postEvent(this, new QEvent(kStopConvertEvent));
    else
        ExitFullScreen();
}

int CPlayDlg::ConvertFile(const QString& path)
{
    if (path.size() < 5)
        return 0;
    if (ShowMessageBox(PackString(3005), 1) != kIdOk)
        return 0;
    m_playList.clear();
    m_current = -1;
    m_engine.StopPlay();
    const QString destination = ConvertDestination(path);
    if (QFile::exists(destination)) {
        const std::string question =
            FormatPackText(PackString(3006).toStdString(), {destination.toStdString()});
        if (ShowMessageBox(QString::fromStdString(question), 1) != kIdOk)
            return 0;
        QFile::remove(destination);
    }
    if (!m_engine.StartConvert(m_video, path, destination)) {
        ShowMessageBox(PackString(3007), 0);
        m_engine.StopConvert();
        return 0;
    }
    m_started = true;
    ShowBrowsing(false);
    EnterFullScreen();
    m_converting = true;
    m_video->SetProgressText(ProgressLine(0, m_engine.GetTotalTime()));
    return 1;
}

void CPlayDlg::StopConvert()
{
    m_converting = false;
    m_video->SetProgressText(QString());
    m_started = false;
    m_engine.StopConvert();
    if (m_fullScreen)
        ExitFullScreen();
    m_video->hide();
    ShowBrowsing(true);
    update();
}

void CPlayDlg::OnPlayEnd()
{
    if (!m_converting)
        return;
    StopConvert();
    ShowMessageBox(PackString(3004), 0);
}

void CPlayDlg::OnPlayError()
{
    // A damaged recording's conversion ends here once everything readable is
    // written: the file is finished, and the read error is the user's notice.
    if (m_converting)
        StopConvert();
}

} // namespace ostrel
