#pragma once
#include "SkinBitmap.h"

#include <QEvent>
#include <QWidget>
#include <array>

namespace ostrel {

class CDBSliderCtrl;

// The parent of a seek slider hears each scroll step through this call, as
// the thumb moves: a thumb-track step on every move of a drag, then thumb
// position and end scroll when the button comes up.
class ISliderScrollListener
{
public:
    virtual ~ISliderScrollListener() = default;
    // code: CDBSliderCtrl::kThumbTrack, kThumbPosition or kEndScroll; the
    // position is the slider's (0 with kEndScroll).
    virtual void OnSliderScroll(CDBSliderCtrl& slider, int code, int position) = 0;
};

// The event the slider posts to its parent when a drag or click ends (the
// main dialog seeks then); its type is the slider's notify message.
class CSliderNotifyEvent : public QEvent
{
public:
    CSliderNotifyEvent(QEvent::Type type, CDBSliderCtrl* slider) : QEvent(type), m_slider(slider) {}
    CDBSliderCtrl* Slider() const { return m_slider; }

private:
    CDBSliderCtrl* m_slider;
};

// The player's horizontal seek slider: the channel left of the thumb in the
// played-part picture, right of it in the remaining-part picture, a thumb of
// four pictures, a draggable thumb and click to seek. It never moves the
// recording itself: it tells its parent.
class CDBSliderCtrl : public QWidget
{
public:
    enum State
    {
        kNormal = 0,
        kDragging = 1,
        kHover = 2,
        kDisabled = 3,
    };
    // Scroll codes of the listener's calls.
    static constexpr int kThumbPosition = 4;
    static constexpr int kThumbTrack = 5;
    static constexpr int kEndScroll = 8;
    // The notify message the player's main dialog listens for.
    static constexpr QEvent::Type kSeekNotify = QEvent::Type(QEvent::User + 100);
    static constexpr QRgb kBackground = 0xFFEFF0F4;

    explicit CDBSliderCtrl(QWidget* parent = nullptr);

    // Places the slider in the parent, loads the played-part and remaining
    // parts (split 10 / 20 along the orientation) and the thumb strip (four
    // pictures side by side: normal, dragging, hover, disabled) from the
    // player's pictures. False without a parent. Its geometry and mouse
    // handling are horizontal, as the player creates it.
    bool Create(int playedId, int remainingId, int thumbStripId, const QRect& rect, QWidget* parent, int id,
                bool horizontal);
    // 0: none.
    void SetNotifyMessage(QEvent::Type type) { m_notify = type; }
    void SetRange(int lower, int upper, bool redraw);
    void GetRange(int& lower, int& upper) const;
    // Stored as given (a position beyond the range draws the thumb at the
    // channel's end).
    void SetPos(int position);
    int GetPos() const { return m_pos; }
    bool IsDragging() const { return m_dragging; }
    State GetState() const { return m_state; }
    int GetId() const { return m_id; }
    QSize ThumbSize() const { return m_thumbSize; }
    // The slider holds the mouse while dragging and while the pointer is on the thumb.
    bool HasCapture() const;

    QRect ChannelRect() const;
    QRect ThumbRect() const;
    int PositionFromPoint(int x) const;

    // The geometry, free of any window. The channel spans the client's width
    // at the played-part picture's height, centred vertically.
    static QRect ChannelRectFor(const QRect& client, int channelHeight);
    // The thumb's rectangle for a position; held at the channel's ends, at
    // the left end for an empty range.
    static QRect ThumbRectFor(const QRect& channel, const QSize& thumb, int lower, int upper, int position);
    // The position a pointer at x stands for, clamped into the range; the
    // lower bound when the channel is no wider than the thumb.
    static int PositionForPoint(const QRect& channel, int thumbWidth, int lower, int upper, int x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Reset();
    void Capture();
    void ReleaseCapture();
    void SetPosFromPoint(int x);
    void Scroll(int code, int position);

    QEvent::Type m_notify = QEvent::None;
    bool m_dragging = false;
    QSize m_thumbSize;
    CSkinBitmap m_remaining;
    CSkinBitmap m_played;
    std::array<QImage, 4> m_thumb;
    int m_pos = 0;
    int m_lower = 0;
    int m_upper = 100;
    State m_state = kNormal;
    int m_id = 0;
};

} // namespace ostrel
