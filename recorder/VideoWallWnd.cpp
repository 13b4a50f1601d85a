#include "VideoWallWnd.h"

#include <QCoreApplication>
#include <QPainter>

#include "Logger.h"
#include "VideoExports.h"

CVideoTile::~CVideoTile()
{
    if (m_renderId)
        VIDEO_Render_Destroy(m_renderId);
}

void CVideoTile::Show(bool on)
{
    VIDEO_Render_EnableRend(m_renderId, on ? 1 : 0);
    m_visible = on;
}

void CVideoTile::Place(const VideoRect& rect)
{
    if (!m_visible || rect.left < 0 || rect.top < 0 || rect.right < 0 || rect.bottom < 0)
        return;
    VIDEO_Render_SetWindowPos(m_renderId, RECT{rect.left, rect.top, rect.right, rect.bottom});
    m_placed = rect;
}

void CVideoTile::Write(const uint8_t* frame, uint32_t length)
{
    // The render copies the frame into its own queue.
    VIDEO_Render_Write(m_renderId, const_cast<uint8_t*>(frame), length);
}

void CVideoTile::RedrawLast()
{
    VIDEO_Render_OnEraseBk(m_renderId);
}

CVideoWallWnd::CVideoWallWnd(QtVideoWindowHost& host, QWidget* owner, Logger* log)
    : VideoWidget(host, owner), m_log(log)
{}

CVideoWallWnd::~CVideoWallWnd()
{
    std::lock_guard lock(m_wallLock);
    m_full = nullptr;
    m_tiles.clear();
}

void CVideoWallWnd::PostRelayout()
{
    QCoreApplication::postEvent(this, new QEvent(WM_WALL_RELAYOUT));
}

int CVideoWallWnd::IndexOf(uint32_t videoId) const
{
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles[i]->VideoId() == videoId)
            return static_cast<int>(i);
    }
    return -1;
}

int CVideoWallWnd::AddVideo(uint32_t videoId)
{
    std::lock_guard lock(m_wallLock);
    if (m_tiles.size() >= kMaxTiles) {
        if (m_log)
            m_log->Print(0, "The video wall holds %zu tiles: video %u is not shown\n", kMaxTiles, videoId);
        return 0;
    }
    const uint32_t render = VIDEO_Render_Create(Id());
    if (!render)
        return 0;
    m_tiles.push_back(std::make_unique<CVideoTile>(videoId, render));
    PostRelayout();
    return 1;
}

void CVideoWallWnd::DelVideo(uint32_t videoId)
{
    std::lock_guard lock(m_wallLock);
    const int i = IndexOf(videoId);
    if (i >= 0) {
        if (m_full == m_tiles[static_cast<size_t>(i)].get())
            m_full = nullptr;
        m_tiles.erase(m_tiles.begin() + i);
    }
    PostRelayout();
}

void CVideoWallWnd::MainVideo(uint32_t videoId)
{
    std::lock_guard lock(m_wallLock);
    const int i = IndexOf(videoId);
    if (i > 0) {
        auto tile = std::move(m_tiles[static_cast<size_t>(i)]);
        m_tiles.erase(m_tiles.begin() + i);
        m_tiles.insert(m_tiles.begin(), std::move(tile));
    }
    PostRelayout();
}

void CVideoWallWnd::LastVideo(uint32_t videoId)
{
    std::lock_guard lock(m_wallLock);
    const int i = IndexOf(videoId);
    if (i >= 0) {
        auto tile = std::move(m_tiles[static_cast<size_t>(i)]);
        m_tiles.erase(m_tiles.begin() + i);
        m_tiles.push_back(std::move(tile));
    }
    PostRelayout();
}

void CVideoWallWnd::SwapVideo(uint32_t videoId, uint32_t otherVideoId)
{
    std::lock_guard lock(m_wallLock);
    const int a = IndexOf(videoId), b = IndexOf(otherVideoId);
    if (a >= 0 && b >= 0)
        std::swap(m_tiles[static_cast<size_t>(a)], m_tiles[static_cast<size_t>(b)]);
    PostRelayout();
}

void CVideoWallWnd::SetMode(int mode, bool relayout)
{
    std::lock_guard lock(m_wallLock);
    m_mode = mode;
    if (relayout)
        PostRelayout();
}

int CVideoWallWnd::SetFull(uint32_t videoId, uint8_t on)
{
    std::lock_guard lock(m_wallLock);
    const int i = IndexOf(videoId);
    if (i < 0)
        return 0;
    if (on) {
        m_full = m_tiles[static_cast<size_t>(i)].get();
        for (auto& tile : m_tiles)
            tile->Show(tile.get() == m_full);
    } else {
        for (auto& tile : m_tiles)
            tile->Show(true);
        m_full = nullptr;
    }
    // Laid out here: the wall's size may not change (video alone fills the
    // panes' area with and without a full-screen tile), and then nothing else
    // would move the tile to the whole wall or back.
    PostRelayout();
    return 1;
}

void CVideoWallWnd::WriteVideo(uint32_t videoId, const uint8_t* frame, uint32_t length)
{
    std::lock_guard lock(m_wallLock);
    const int i = IndexOf(videoId);
    if (i >= 0)
        m_tiles[static_cast<size_t>(i)]->Write(frame, length);
}

void CVideoWallWnd::Reset()
{
    std::lock_guard lock(m_wallLock);
    m_full = nullptr;
    m_tiles.clear();
    m_mode = 0;
}

std::vector<CVideoWallWnd::TileState> CVideoWallWnd::Tiles() const
{
    std::lock_guard lock(m_wallLock);
    std::vector<TileState> out;
    for (const auto& tile : m_tiles)
        out.push_back({tile->VideoId(), tile->RenderId(), tile->Visible(), tile->Placed()});
    return out;
}

int CVideoWallWnd::Mode() const
{
    std::lock_guard lock(m_wallLock);
    return m_mode;
}

int64_t CVideoWallWnd::FullVideoId() const
{
    std::lock_guard lock(m_wallLock);
    return m_full ? int64_t{m_full->VideoId()} : -1;
}

bool CVideoWallWnd::event(QEvent* event)
{
    if (event->type() == WM_WALL_RELAYOUT) {
        RecalcLayout();
        return true;
    }
    return VideoWidget::event(event);
}

void CVideoWallWnd::resizeEvent(QResizeEvent* event)
{
    VideoWidget::resizeEvent(event);
    PostRelayout();
}

void CVideoWallWnd::RecalcLayout()
{
    std::vector<QRect> kept;
    {
        std::lock_guard lock(m_wallLock);
        if (m_tiles.empty()) {
            KeepPictures({});
            return;
        }
        int fullIndex = -1;
        for (size_t i = 0; i < m_tiles.size(); ++i) {
            if (m_tiles[i].get() == m_full)
                fullIndex = static_cast<int>(i);
        }
        const VideoRect client{0, 0, width(), height()};
        const std::vector<TilePlace> places = LayoutWall(m_mode, client, m_tiles.size(), fullIndex);
        for (size_t i = 0; i < m_tiles.size(); ++i) {
            CVideoTile& tile = *m_tiles[i];
            const TilePlace& p = places[i];
            if (p.placeFirst && p.place)
                tile.Place(p.rect);
            if (p.show != TilePlace::Show::Keep)
                tile.Show(p.show == TilePlace::Show::On);
            if (!p.placeFirst && p.place)
                tile.Place(p.rect);
        }
        // Pictures stay only where a visible tile still draws; each tile draws
        // its last picture again at its place.
        for (const auto& tile : m_tiles) {
            if (tile->Visible()) {
                const VideoRect& r = tile->Placed();
                kept.push_back(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
                tile->RedrawLast();
            }
        }
    }
    KeepPictures(kept);
}
