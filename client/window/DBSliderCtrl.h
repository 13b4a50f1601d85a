#pragma once
#include "SkinBitmap.h"

#include <QWidget>
#include <array>
#include <functional>

// A skinned slider: the channel before the thumb in the filled picture, after
// it in the empty one, and a thumb of four states. It tells its parent about
// moves with the scroll codes of its orientation.
class CDBSliderCtrl : public QWidget
{
public:
    enum State
    {
        StateNormal = 0,
        StatePressed = 1,
        StateHot = 2,
        StateDisabled = 3,
    };
    // Scroll codes.
    static constexpr int kThumbPosition = 4;
    static constexpr int kThumbTrack = 5;
    static constexpr int kEndScroll = 8;

    // (slider, code, position): code 5 on each move while dragging, 4 then 8
    // on release; the end-scroll report carries position 0.
    using ScrollHandler = std::function<void(CDBSliderCtrl& slider, int code, int position)>;

    explicit CDBSliderCtrl(QWidget* parent = nullptr);

    bool Create(const QString& filledChannel, const QString& emptyChannel, const QString& thumbStrip,
                const QRect& rect, QWidget* parent, int id, bool horizontal);
    void SetScrollHandler(ScrollHandler handler) { m_onScroll = std::move(handler); }

    void SetRange(int minimum, int maximum, bool redraw);
    void GetRange(int& minimum, int& maximum) const;
    // Neither clamped nor reported.
    void SetPos(int position);
    int GetPos() const { return m_pos; }
    int GetId() const { return m_id; }
    bool IsHorizontal() const { return m_horizontal; }
    State GetState() const { return m_state; }
    bool IsDragging() const { return m_dragging; }

    QRect ChannelRect() const;
    QRect ThumbRect() const;
    // The thumb's centre along the axis for the current position.
    int ThumbCentre() const;
    // The position a pointer at p (along the axis) stands for.
    int PositionFromPoint(int p) const;

    // The geometry rules, free of any window.
    static int ThumbCentreFor(int channelStart, int channelLength, int thumbLength, int minimum, int maximum,
                              int position);
    static int PositionFor(int channelStart, int channelLength, int thumbLength, int minimum, int maximum,
                           int p);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int Along(const QPoint& point) const { return m_horizontal ? point.x() : point.y(); }
    void SetState(State state);
    void Notify(int code, int position);

    QColor m_background{239, 240, 244};
    bool m_dragging = false;
    QSize m_thumbSize;
    bool m_horizontal = true;
    CSkinBitmap m_emptyChannel;
    CSkinBitmap m_filledChannel;
    std::array<QImage, 4> m_thumb;
    int m_pos = 0;
    int m_min = 0;
    int m_max = 100;
    State m_state = StateNormal;
    int m_id = 0;
    ScrollHandler m_onScroll;
};
