#pragma once
#include "IAvManager.h"
#include "VideoLayout.h"

#include <QString>
#include <cstdint>
#include <mutex>
#include <string>

class CDlgRight;
class IRecorder;
class QPainter;

// Background of a video cell, RGB(0, 0, 15).
inline constexpr uint32_t kVideoCellColour = 0xFF00000F;

// One video shown in the video area: the own camera's preview or a remote
// participant's receiver, drawing into the area's window at the cell
// rectangle it is given, with its name and time overlays, its recording feed
// and the report of the width it is watched at to the video's source.
class CVideoWnd
{
public:
    CVideoWnd(const std::string& name, uint32_t userId, CDlgRight* parent);
    virtual ~CVideoWnd();
    CVideoWnd(const CVideoWnd&) = delete;
    CVideoWnd& operator=(const CVideoWnd&) = delete;

    // The receiver (or the own preview) is made, bound and given an empty position.
    bool Start();
    // The server port the remote video comes from.
    bool StartRecv(uint16_t serverPort);
    void SetPosition(int left, int top, int right, int bottom);
    void SetPosition(const VideoRectangle& r) { SetPosition(r.left, r.top, r.right, r.bottom); }
    // The renderer reported itself: positions reach it from now on, overlays on.
    void Activate();
    void Show(bool on);
    void SetShowName(bool on);
    void SetShowTime(bool on);
    void SetRecord(bool on);
    // Fills the cell (with the waiting text while no frame came), lets the
    // renderer draw again, and paints the renderer's kept picture of the cell.
    void PaintBackground(QPainter* painter, bool widen);

    bool GetShowName() const { return m_nameShown; }
    bool GetShowTime() const { return m_timeShown; }
    VideoRectangle GetRect() const;
    uint32_t GetUserId() const { return m_userId; }
    const std::string& GetName() const { return m_name; }
    bool IsStarted() const { return m_started; }
    bool IsDrawing() const { return m_drawing; }
    IAvManager::Receiver GetReceiver() const { return m_receiver; }
    // The value the renderer's notice carries to name this window; unique
    // for the life of the process, so a late notice never reaches another window.
    uintptr_t NoticeToken() const { return m_token; }
    // The width class of a cell width: below 200 0, 200-239 1, 240-319 2, 320-559 3, 560 and above 4.
    static uint32_t WidthClass(int width);

    // Where the record callback writes while a recording runs.
    static void SetRecordWriter(IRecorder* recorder);

private:
    bool IsOwn() const;
    void SetPositionLocked(int left, int top, int right, int bottom);
    void SetShowTimeLocked(bool on);

    std::string m_name;
    uint32_t m_userId;
    CDlgRight* m_parent;
    IAvManager::Receiver m_receiver = nullptr;
    uint32_t m_widthClass = 0;
    uint32_t m_lastWidth = 200;
    bool m_started = false;
    // The renderer draws until the area turns it off (another video in full screen).
    bool m_drawing = true;
    VideoRectangle m_position;
    bool m_nameShown = false;
    bool m_timeShown = false;
    uintptr_t m_token;
    mutable std::recursive_mutex m_lock;
};

// The recording feed of a video window. The context is the window's user id,
// never the window itself: a frame arriving on a media thread while the
// window is deleted reaches nothing freed.
void VideoRecordCallback(void* context, unsigned char* data, unsigned long length);

// The send manager's second preview window of the own camera, opened for the
// video settings page.
class CLocalPreview
{
public:
    explicit CLocalPreview(CDlgRight* parent);
    ~CLocalPreview();
    CLocalPreview(const CLocalPreview&) = delete;
    CLocalPreview& operator=(const CLocalPreview&) = delete;

    bool Start();
    void Stop();
    void SetRender(bool on);
    void PaintPlaceholder(QPainter* painter, bool widen);

    uintptr_t NoticeToken() const { return m_token; }
    VideoRectangle GetRect() const;
    bool IsDrawing() const { return m_drawing; }

private:
    CDlgRight* m_parent;
    bool m_drawing = false;
    // Only the empty rectangle: nothing in the client moves the second preview.
    VideoRectangle m_position;
    uintptr_t m_token;
    mutable std::mutex m_lock;
};
