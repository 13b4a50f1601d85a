#include "MainFrameLayout.h"

namespace {

// Edges as the frame measures them: right and bottom exclusive.
QRect Span(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

MainFramePanels LayoutMainFramePanels(const QRect& free, int viewMode, bool fullScreen)
{
    MainFramePanels panels;
    const int top = free.top();
    const int bottom = free.top() + free.height();
    const int left = free.left();
    const int right = free.left() + free.width();
    const bool chatView = viewMode == 1;

    panels.showChat = chatView;
    panels.showLeft = chatView || (viewMode == 0 && !fullScreen);
    panels.showVideo = viewMode == 0 || viewMode == 1;

    // In the chat view the videos become a strip of cells as wide as a
    // quarter of a 200:166 cell of the full height.
    const int strip = chatView ? ((free.height() * MainFramePanels::kLeftWidth) / 166) / 4
                               : MainFramePanels::kStripWidth;
    const int leftWidth = panels.showLeft ? MainFramePanels::kLeftWidth : 0;

    panels.left = Span(0, top, MainFramePanels::kLeftWidth, bottom);
    panels.video = chatView ? Span(right - strip, top, right, bottom) : Span(left + leftWidth, top, right, bottom);
    panels.chat = Span(left + leftWidth, top, right - (panels.showVideo ? strip : 0), bottom);
    return panels;
}
