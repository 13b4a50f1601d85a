#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QEvent>

#include "PlayPlacement.h"
#include "QtVideoWindowHost.h"

class Logger;

// Posted by the wall to itself: lay the tiles out on the owner's thread.
inline constexpr QEvent::Type WM_WALL_RELAYOUT = static_cast<QEvent::Type>(QEvent::User + 100);

// One recorded video on the wall: a render of the video library drawing into
// the wall's window at the tile's place.
class CVideoTile
{
public:
    CVideoTile(uint32_t videoId, uint32_t renderId) : m_videoId(videoId), m_renderId(renderId) {}
    ~CVideoTile();
    CVideoTile(const CVideoTile&) = delete;
    CVideoTile& operator=(const CVideoTile&) = delete;

    void Show(bool on);
    // Only a visible tile moves, and never to a place with a negative edge.
    void Place(const VideoRect& rect);
    void Write(const uint8_t* frame, uint32_t length);
    void RedrawLast();

    uint32_t VideoId() const { return m_videoId; }
    uint32_t RenderId() const { return m_renderId; }
    bool Visible() const { return m_visible; }
    const VideoRect& Placed() const { return m_placed; }

private:
    uint32_t m_videoId;
    uint32_t m_renderId;
    bool m_visible = true;
    VideoRect m_placed;
};

// The recorded video wall: one tile per video in display order, laid out by
// the wall mode or filling the window with the full-screen tile. The tile
// operations come from the play thread; layout and painting run on the
// owner's thread; the wall lock keeps the two apart.
class CVideoWallWnd : public VideoWidget
{
public:
    // Each tile's render is a decoding thread: a recording asking for more
    // tiles gets these and a log line.
    static constexpr size_t kMaxTiles = 64;

    CVideoWallWnd(QtVideoWindowHost& host, QWidget* owner, Logger* log = nullptr);
    ~CVideoWallWnd() override;

    // 0 when the tile's render cannot be made (or the wall is full).
    int AddVideo(uint32_t videoId);
    void DelVideo(uint32_t videoId);
    void MainVideo(uint32_t videoId);
    void LastVideo(uint32_t videoId);
    void SwapVideo(uint32_t videoId, uint32_t otherVideoId);
    void SetMode(int mode, bool relayout);
    // 0 when no tile shows the video; else the tiles are laid out again.
    int SetFull(uint32_t videoId, uint8_t on);
    void WriteVideo(uint32_t videoId, const uint8_t* frame, uint32_t length);
    void Reset();

    struct TileState
    {
        uint32_t videoId;
        uint32_t renderId;
        bool visible;
        VideoRect placed;
    };
    std::vector<TileState> Tiles() const;
    int Mode() const;
    // The full-screen tile's video id, or -1.
    int64_t FullVideoId() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PostRelayout();
    void RecalcLayout();
    int IndexOf(uint32_t videoId) const;

    Logger* m_log;
    mutable std::recursive_mutex m_wallLock;
    int m_mode = 0;
    CVideoTile* m_full = nullptr;
    std::vector<std::unique_ptr<CVideoTile>> m_tiles;
};
