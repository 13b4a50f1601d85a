#include "VideoWnd.h"

#include "CmdManager.h"
#include "DlgRight.h"
#include "IRecorder.h"
#include "LoginParams.h"
#include "QtVideoWindowHost.h"
#include "RecordingSwitch.h"
#include "SkinLanguage.h"

#include <QFontMetrics>
#include <QPainter>
#include <atomic>
#include <cstdio>

namespace {

std::atomic<IRecorder*> g_recordWriter{nullptr};
std::atomic<uintptr_t> g_nextToken{1};

// Where a window waits for its renderer: the position that positions nothing.
constexpr IAvManager::Rect kEmptyPosition{0, 1, 0, 1};
// The time overlay's place; its meaning is the video library's.
constexpr int kTimeOverlayAt = 999;

QRect ToQRect(const VideoRectangle& r, int widen)
{
    return QRect(QPoint(r.left - widen, r.top - widen), QPoint(r.right - 1 + widen, r.bottom - 1 + widen));
}

} // namespace

void VideoRecordCallback(void* context, unsigned char* data, unsigned long length)
{
    IRecorder* recorder = g_recordWriter.load();
    if (!g_bRecording.load(std::memory_order_relaxed) || !context || !recorder)
        return;
    const auto userId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
    recorder->WriteVideoData(data, static_cast<int>(length), static_cast<int>(userId));
}

void CVideoWnd::SetRecordWriter(IRecorder* recorder)
{
    g_recordWriter.store(recorder);
}

uint32_t CVideoWnd::WidthClass(int width)
{
    if (width < 200)
        return 0;
    if (width < 240)
        return 1;
    if (width < 320)
        return 2;
    if (width < 560)
        return 3;
    return 4;
}

CVideoWnd::CVideoWnd(const std::string& name, uint32_t userId, CDlgRight* parent)
    : m_name(name), m_userId(userId), m_parent(parent), m_token(g_nextToken.fetch_add(1))
{}

CVideoWnd::~CVideoWnd()
{
    std::lock_guard lock(m_lock);
    if (!m_parent)
        return;
    SetRecord(false);
    IAvManager& av = m_parent->Av();
    if (!IsOwn()) {
        av.RmgrStopPreview(m_receiver);
        // The source is no longer watched here.
        m_parent->Commands().SendSetVideoWidth(m_userId, static_cast<uint16_t>(m_lastWidth), 0);
    } else {
        av.StopPreview();
    }
}

bool CVideoWnd::IsOwn() const
{
    return m_parent && m_userId == m_parent->Login().userId;
}

bool CVideoWnd::Start()
{
    if (!m_parent)
        return false;
    std::lock_guard lock(m_lock);
    IAvManager& av = m_parent->Av();
    void* const user = reinterpret_cast<void*>(m_token);
    if (!IsOwn()) {
        m_receiver = av.RmgrStartPreview(user, m_parent->VideoWindowId(), CDlgRight::kRenderNotify);
        if (!m_receiver)
            return false;
        const LoginParams& login = m_parent->Login();
        uint16_t port = 0;
        if (!av.RmgrBindLocalPort(m_receiver, static_cast<int>(login.confId), static_cast<int>(login.userId),
                                  static_cast<int>(m_userId), port))
            return false;
        av.RmgrSetPreviewPos(m_receiver, kEmptyPosition);
    } else {
        if (!av.StartPreview(user, m_parent->VideoWindowId(), CDlgRight::kRenderNotify))
            return false;
        av.SetPreviewPos(kEmptyPosition);
    }
    SetRecord(g_bRecording.load() != 0);
    return true;
}

bool CVideoWnd::StartRecv(uint16_t serverPort)
{
    std::lock_guard lock(m_lock);
    if (!m_parent || IsOwn())
        return true;
    if (!m_parent->Av().RmgrSendTo(m_receiver, m_parent->Login().serverAddress, serverPort))
        return false;
    SetPositionLocked(m_position.left, m_position.top, m_position.right, m_position.bottom);
    return true;
}

void CVideoWnd::SetPosition(int left, int top, int right, int bottom)
{
    std::lock_guard lock(m_lock);
    SetPositionLocked(left, top, right, bottom);
}

void CVideoWnd::SetPositionLocked(int left, int top, int right, int bottom)
{
    m_position = {left, top, right, bottom};
    if (!m_parent || !m_started || left < 0 || top < 0 || right < 0 || bottom < 0)
        return;
    IAvManager& av = m_parent->Av();
    if (IsOwn()) {
        av.SetPreviewPos(m_position);
        return;
    }
    av.RmgrSetPreviewPos(m_receiver, m_position);
    const int width = right - left;
    const uint32_t widthClass = WidthClass(width);
    if (widthClass != m_widthClass) {
        m_parent->Commands().SendSetVideoWidth(m_userId, static_cast<uint16_t>(m_lastWidth),
                                               static_cast<uint16_t>(width));
        m_widthClass = widthClass;
        m_lastWidth = static_cast<uint32_t>(width);
    }
}

void CVideoWnd::Activate()
{
    std::lock_guard lock(m_lock);
    m_started = true;
    SetPositionLocked(m_position.left, m_position.top, m_position.right, m_position.bottom);
    SetShowName(true);
    SetShowTimeLocked(true);
}

void CVideoWnd::Show(bool on)
{
    std::lock_guard lock(m_lock);
    m_drawing = on;
    if (!m_parent)
        return;
    if (IsOwn())
        m_parent->Av().SetRender(on ? 1 : 0);
    else
        m_parent->Av().RmgrSetRender(m_receiver, on ? 1 : 0);
}

void CVideoWnd::SetShowName(bool on)
{
    std::lock_guard lock(m_lock);
    m_nameShown = on;
    if (!m_parent)
        return;
    if (IsOwn())
        m_parent->Av().DrawText(m_name.c_str(), on ? 1 : 0);
    else
        m_parent->Av().RmgrDrawText(m_receiver, m_name.c_str(), on ? 1 : 0);
}

void CVideoWnd::SetShowTime(bool on)
{
    std::lock_guard lock(m_lock);
    SetShowTimeLocked(on);
}

void CVideoWnd::SetShowTimeLocked(bool on)
{
    m_timeShown = on;
    if (!m_parent)
        return;
    const std::tm t = m_parent->LocalNow();
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    if (IsOwn())
        m_parent->Av().DrawTextAt(text, kTimeOverlayAt, kTimeOverlayAt, on ? 1 : 0);
    else
        m_parent->Av().RmgrDrawTextAt(m_receiver, text, kTimeOverlayAt, kTimeOverlayAt, on ? 1 : 0);
}

void CVideoWnd::SetRecord(bool on)
{
    std::lock_guard lock(m_lock);
    if (!m_parent)
        return;
    void* context = reinterpret_cast<void*>(static_cast<uintptr_t>(m_userId));
    if (IsOwn())
        m_parent->Av().SetRecord(on ? 1 : 0, context, VideoRecordCallback);
    else
        m_parent->Av().RmgrSetRecord(m_receiver, on ? 1 : 0, context, VideoRecordCallback);
}

VideoRectangle CVideoWnd::GetRect() const
{
    std::lock_guard lock(m_lock);
    return m_position;
}

void CVideoWnd::PaintBackground(QPainter* painter, bool widen)
{
    std::lock_guard lock(m_lock);
    if (!m_drawing || !painter || !m_parent)
        return;
    const QRect cell = ToQRect(m_position, widen ? 8 : 0);
    painter->fillRect(cell, QColor::fromRgb(kVideoCellColour));
    if (!m_started) {
        const QString text = PackString(CDlgRight::kIdsWaitingForVideo);
        const QFontMetrics metrics(painter->font());
        const int width = metrics.horizontalAdvance(text);
        const int top = (m_position.top + m_position.bottom) / 2 - metrics.height() / 2;
        painter->setPen(Qt::white);
        painter->drawText(
            QRect((m_position.left + m_position.right - width) / 2, top, width, metrics.height()),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    if (IsOwn())
        m_parent->Av().OnEraseBk();
    else
        m_parent->Av().RmgrOnEraseBk(m_receiver);
    // The renderer's last picture of this cell: a window that has not started
    // shows its waiting text, never what an earlier video left there.
    if (m_started)
        m_parent->Pictures().Paint(*painter, cell);
}

CLocalPreview::CLocalPreview(CDlgRight* parent) : m_parent(parent), m_token(g_nextToken.fetch_add(1))
{}

CLocalPreview::~CLocalPreview()
{
    Stop();
}

bool CLocalPreview::Start()
{
    if (!m_parent)
        return false;
    std::lock_guard lock(m_lock);
    IAvManager& av = m_parent->Av();
    if (av.AddPreviewWindow(reinterpret_cast<void*>(m_token), m_parent->VideoWindowId(),
                            CDlgRight::kRenderNotify))
        av.SetPreviewPosWindow(kEmptyPosition);
    return true;
}

void CLocalPreview::Stop()
{
    std::lock_guard lock(m_lock);
    if (m_parent)
        m_parent->Av().StopPreviewWindow();
}

void CLocalPreview::SetRender(bool on)
{
    std::lock_guard lock(m_lock);
    m_drawing = on;
    if (m_parent)
        m_parent->Av().SetRenderWindow(on ? 1 : 0);
}

VideoRectangle CLocalPreview::GetRect() const
{
    std::lock_guard lock(m_lock);
    return m_position;
}

void CLocalPreview::PaintPlaceholder(QPainter* painter, bool widen)
{
    std::lock_guard lock(m_lock);
    if (painter)
        painter->fillRect(ToQRect(m_position, widen ? 8 : 0), QColor::fromRgb(kVideoCellColour));
}
