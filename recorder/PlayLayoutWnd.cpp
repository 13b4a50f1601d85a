#include "PlayLayoutWnd.h"

#include <cstring>
#include <span>

#include <QCoreApplication>
#include <QWidget>

#include "AudioDevice.h"
#include "ByteOrder.h"
#include "Logger.h"
#include "PaneFrameSource.h"
#include "PlayAudioMixer.h"
#include "PlayChatWnd.h"
#include "VcrLayoutOp.h"
#include "VideoWallWnd.h"
#include "WBFrame.h"

namespace {
void Place(QWidget* pane, const PanePlace& place)
{
    if (!pane)
        return;
    const VideoRect& r = place.rect;
    pane->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    pane->setVisible(place.shown);
}
} // namespace

CPlayLayoutWnd::CPlayLayoutWnd(QtVideoWindowHost& host, IWhiteboardFiles* files, Logger* log)
    : m_host(host), m_files(files), m_log(log)
{}

CPlayLayoutWnd::~CPlayLayoutWnd()
{
    DestroyPanes();
}

bool CPlayLayoutWnd::CreatePanes(QObject* owner, bool converting)
{
    DestroyPanes();
    m_owner = qobject_cast<QWidget*>(owner);
    if (!m_owner)
        return false;
    m_rect = m_owner->rect();

    m_boardWnd = new TWBFrame(m_owner, m_log);
    m_boardWnd->SetFiles(m_files);
    m_boardWnd->setGeometry(0, 0, 0, 0);
    m_boardWnd->show();

    m_wall = new CVideoWallWnd(m_host, m_owner, m_log);
    m_wall->setGeometry(0, 0, 0, 0);
    m_wall->show();

    // Every playback starts the audio device afresh at the mix's rate.
    Audio_Release();
    Audio_Init(0, CPlayAudioMixer::kSampleRate);
    m_mixer = std::make_unique<CPlayAudioMixer>(converting);
    m_mixer->StartPlayback();

    m_chat = new CPlayChatWnd(m_owner);
    m_chat->setGeometry(0, 0, 0, 0);
    m_chat->show();

    if (converting) {
        m_frames = std::make_unique<CPaneFrameSource>();
        m_frames->SetPanes({m_boardWnd.data(), m_chat.data(), m_wall.data()});
        m_frames->Start();
    }
    PostRelayout();
    return true;
}

void CPlayLayoutWnd::DestroyPanes()
{
    // Relayouts still queued belong to the panes that go now.
    QCoreApplication::removePostedEvents(this, WM_LAYOUT_RELAYOUT);
    m_frames.reset();
    // Deleting a pane drops the whiteboard data, chat lines and relayouts
    // still queued for it: none reaches a later playback's panes.
    delete m_boardWnd.data();
    delete m_wall.data();
    m_mixer.reset();
    delete m_chat.data();
    m_flagVideo = m_flagBoard = m_flagChat = m_flagFull = 0;
}

void CPlayLayoutWnd::Reset()
{
    if (m_wall)
        m_wall->Reset();
    if (m_boardWnd)
        QCoreApplication::postEvent(m_boardWnd.data(), new QEvent(kWBResetEvent));
    if (m_chat)
        m_chat->PostClear();
    m_flagFull = 0;
    m_flagVideo = m_flagBoard = m_flagChat = 1;
    PostRelayout();
}

void CPlayLayoutWnd::SetWindowRect(const QRect& rect)
{
    m_rect = rect;
    PostRelayout();
}

void CPlayLayoutWnd::OnClockStart()
{
    if (m_mixer)
        m_mixer->StartConversion();
}

IWmvFrameSource* CPlayLayoutWnd::FrameSource()
{
    return m_frames.get();
}

CVideoWallWnd* CPlayLayoutWnd::Wall() const
{
    return m_wall.data();
}

CPlayChatWnd* CPlayLayoutWnd::Chat() const
{
    return m_chat.data();
}

TWBFrame* CPlayLayoutWnd::Board() const
{
    return m_boardWnd.data();
}

PaneFlags CPlayLayoutWnd::Flags() const
{
    return {m_flagVideo, m_flagBoard, m_flagChat, m_flagFull};
}

void CPlayLayoutWnd::PostRelayout()
{
    QCoreApplication::postEvent(this, new QEvent(WM_LAYOUT_RELAYOUT));
}

bool CPlayLayoutWnd::event(QEvent* event)
{
    if (event->type() == WM_LAYOUT_RELAYOUT) {
        RecalcLayout();
        return true;
    }
    return QObject::event(event);
}

void CPlayLayoutWnd::RecalcLayout()
{
    const QRect& r = m_rect;
    const PanePlaces places =
        PlacePanes(Flags(), {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    Place(m_boardWnd.data(), places.board);
    Place(m_chat.data(), places.chat);
    Place(m_wall.data(), places.wall);
}

bool CPlayLayoutWnd::OnAudioRecord(const uint8_t* data, uint32_t length)
{
    if (!m_mixer || !data || length <= 8)
        return false;
    const std::span<const uint8_t> record(data, length);
    m_mixer->WriteSource(data + 8, length - 8, byteorder::Le32(record, 0), byteorder::Le32(record, 4));
    return true;
}

bool CPlayLayoutWnd::OnVideoRecord(const uint8_t* data, uint32_t length)
{
    if (!m_wall || !data || length <= 4)
        return false;
    m_wall->WriteVideo(byteorder::Le32({data, length}, 0), data + 4, length - 4);
    return true;
}

bool CPlayLayoutWnd::OnBoardRecord(const uint8_t* data, uint32_t length)
{
    if (!m_boardWnd || !data || length == 0)
        return false;
    QCoreApplication::postEvent(m_boardWnd.data(),
                                new TWBDataEvent(std::vector<uint8_t>(data, data + length)));
    return true;
}

bool CPlayLayoutWnd::OnCommandRecord(const uint8_t* data, uint32_t length)
{
    if (!data || length < 2 || !m_wall || !m_mixer)
        return false;
    ApplyOp(data, length);
    PostRelayout();
    return true;
}

bool CPlayLayoutWnd::OnChatRecord(const uint8_t* data, uint32_t length)
{
    if (!data || length <= 4)
        return false;
    if (m_chat) {
        const uint32_t colour = byteorder::Le32({data, length}, 0);
        const char* text = reinterpret_cast<const char*>(data + 4);
        // The text ends at its NUL, or at the record's end when it has none.
        m_chat->PostAppend(text, strnlen(text, length - 4), colour);
    }
    return true;
}

void CPlayLayoutWnd::ApplyOp(const uint8_t* data, uint32_t length)
{
    VcrLayoutOp op;
    if (!VcrLayoutOp::Decode({data, length}, op))
        return;
    const bool exact = length == VcrLayoutOp::SizeOf(op.op);
    switch (op.op) {
    case VCR_CMD_ADDVIDEO:
        m_wall->AddVideo(op.id);
        break;
    case VCR_CMD_DELVIDEO:
        m_wall->DelVideo(op.id);
        break;
    case VCR_CMD_MAINVIDEO:
        m_wall->MainVideo(op.id);
        break;
    case VCR_CMD_FULLVIDEO:
        if (exact && m_wall->SetFull(op.id, op.value))
            m_flagFull = op.value;
        break;
    case VCR_CMD_SWAPVIDEO:
        m_wall->SwapVideo(op.id, op.otherId);
        break;
    case VCR_CMD_LASTVIDEO:
        m_wall->LastVideo(op.id);
        break;
    case VCR_CMD_SPLITVIDEOWND:
        if (exact) {
            m_flagVideo = 1;
            m_flagBoard = 0;
            m_flagChat = 0;
            m_wall->SetMode(op.value, true);
        }
        break;
    case VCR_CMD_SHOWVIDEOWND:
        if (exact && m_flagVideo != op.value)
            m_flagVideo = m_flagVideo ? 0 : 1;
        break;
    case VCR_CMD_SHOWBOARDWND:
        if (exact && m_flagBoard != op.value) {
            m_flagBoard = m_flagBoard ? 0 : 1;
            if (m_flagBoard)
                m_wall->SetMode(0, true);
            else
                m_flagChat = 0;
        }
        break;
    case VCR_CMD_SHOWCHATWND:
        if (exact && m_flagChat != op.value)
            m_flagChat = m_flagChat ? 0 : 1;
        break;
    case VCR_CMD_ADDAUDIO:
        m_mixer->AddSource(op.id);
        break;
    case VCR_CMD_DELAUDIO:
        m_mixer->RemoveSource(op.id);
        break;
    default:
        break;
    }
}
