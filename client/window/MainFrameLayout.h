#pragma once
#include <QRect>

// Where the main frame puts its three panels inside the area the control
// bars leave free. Kept apart from the widgets so that every view can be
// checked as numbers.
struct MainFramePanels
{
    static constexpr int kLeftWidth = 200;
    static constexpr int kStripWidth = 156;

    QRect left;
    QRect video;
    QRect chat;
    bool showLeft = false;
    bool showVideo = false;
    bool showChat = false;
};

// `free` is the bar-free client area; `viewMode` 0 normal, 1 chat view.
// The left panel always starts at x 0, as the frame's client area does.
MainFramePanels LayoutMainFramePanels(const QRect& free, int viewMode, bool fullScreen);
