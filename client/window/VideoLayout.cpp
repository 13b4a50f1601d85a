#include "VideoLayout.h"

namespace {

int GridSide(int splitCount)
{
    switch (splitCount) {
    case 4:
        return 2;
    case 9:
        return 3;
    case 16:
        return 4;
    default:
        return 0;
    }
}

// The grid cell of window i by the grid formula; rows below the grid continue downwards.
VideoRectangle GridCell(const VideoRectangle& c, int k, int i)
{
    const int w = c.right - c.left, h = c.bottom - c.top;
    const int cw = (w - (2 * k - 2)) / k, ch = (h - (2 * k - 2)) / k;
    const int col = i % k, row = i / k;
    VideoRectangle r;
    r.left = c.left + col * (cw + 2);
    r.top = c.top + row * (ch + 2);
    r.right = col == k - 1 ? c.right : r.left + cw;
    r.bottom = row == k - 1 ? c.bottom : r.top + ch;
    return r;
}

VideoRectangle BorderedCell(const VideoRectangle& c, int n, int i)
{
    const int k = n / 2;
    const int w = c.right - c.left, h = c.bottom - c.top;
    const int cw = (w - (2 * k - 2)) / k, ch = (h - (2 * k - 2)) / k;
    if (i == 0)
        return {c.left, c.top, c.left + (k - 1) * (cw + 2) - 2, c.top + (k - 1) * (ch + 2) - 2};
    if (i < k) {
        const int top = c.top + (i - 1) * (ch + 2);
        return {c.left + (k - 1) * (cw + 2), top, c.right, top + ch};
    }
    if (i <= n - 2) {
        const int left = c.left + (i - k) * (cw + 2);
        return {left, c.top + (k - 1) * (ch + 2), left + cw, c.bottom};
    }
    return {c.left + (k - 1) * (cw + 2), c.top + (k - 1) * (ch + 2), c.right, c.bottom};
}

} // namespace

VideoRectangle VideoListArea(const VideoRectangle& client, int splitterBarWidth)
{
    return {client.left + splitterBarWidth + 1, client.top + 1, client.right - 1, client.bottom - 1};
}

int ListTitleHeight(const VideoRectangle& client)
{
    return (((client.bottom - client.top) * 22) / 166) / 4;
}

VideoRectangle VideoCellRect(const VideoRectangle& client, int splitCount, int index)
{
    if (index < 0 || index >= splitCount)
        return {};
    if (const int k = GridSide(splitCount))
        return GridCell(client, k, index);
    if (splitCount == 6 || splitCount == 12)
        return BorderedCell(client, splitCount, index);
    return {};
}

VideoLayoutResult LayOutVideos(const VideoLayoutInput& in)
{
    VideoLayoutResult out;
    const int n = in.windowCount;
    out.windows.assign(static_cast<size_t>(n), std::nullopt);
    out.drawn.assign(static_cast<size_t>(n), false);
    if (n <= 0)
        return out;

    // The camera panel takes the bottom strip of the window it stands under.
    const auto place = [&](int i, VideoRectangle r, bool drawn) {
        if (i == in.panelWindow) {
            out.panel = VideoRectangle{r.left, r.bottom - kCameraPanelHeight, r.right, r.bottom};
            r.bottom -= kCameraPanelHeight;
        }
        out.windows[static_cast<size_t>(i)] = r;
        out.drawn[static_cast<size_t>(i)] = drawn;
    };

    if (in.fullScreen >= 0 && in.fullScreen < n) {
        place(in.fullScreen, in.client, true);
        return out;
    }
    if (const int k = GridSide(in.splitCount)) {
        for (int i = 0; i < n; ++i) {
            place(i, GridCell(in.client, k, i), i < in.splitCount);
            if (in.splitCount == 4)
                out.windows[static_cast<size_t>(i)]->top += in.titleStripHeight;
        }
        return out;
    }
    if (in.splitCount == 6 || in.splitCount == 12) {
        for (int i = 0; i < n && i < in.splitCount; ++i)
            place(i, BorderedCell(in.client, in.splitCount, i), true);
        return out;
    }
    if (in.splitCount <= 0) {
        const int th = ListTitleHeight(in.client);
        out.listTitleHeight = th;
        const VideoRectangle area = VideoListArea(in.client, in.splitterBarWidth);
        const int sh = (area.bottom - area.top) / 4 - th;
        for (int i = 0; i < n; ++i) {
            const int top = area.top + th + i * (sh + th);
            place(i, {area.left, top, area.right, top + sh}, top + sh <= area.bottom);
        }
    }
    return out;
}
