#include "PlayPlacement.h"

#include <algorithm>

namespace {
constexpr int32_t kWallColumn = 198;
constexpr int32_t kBesideWall = 200; // the column and its gap
constexpr int32_t kChatHeight = 78;
constexpr int32_t kAboveChat = 80; // the chat and its gap
constexpr size_t kFittedTiles = 4;

TilePlace Shown(const VideoRect& rect)
{
    return {TilePlace::Show::On, true, false, rect};
}

TilePlace Hidden(const VideoRect& rect = {})
{
    return {TilePlace::Show::Off, false, false, rect};
}
} // namespace

PanePlaces PlacePanes(const PaneFlags& f, const VideoRect& a)
{
    PanePlaces p;
    const int32_t width = a.right - a.left - (f.video ? kBesideWall : 0);
    p.board.shown = f.board && !f.full;
    p.board.rect = {a.left, a.top, a.left + width, a.bottom - (f.chat ? kAboveChat : 0)};
    p.chat.shown = f.chat && !f.full;
    const int32_t chatTop = f.board ? a.bottom - kChatHeight : a.top;
    p.chat.rect = {a.left, chatTop, a.left + width, a.bottom};
    p.wall.shown = f.video != 0;
    if ((!f.board && !f.chat) || f.full)
        p.wall.rect = a;
    else
        p.wall.rect = {a.right - kWallColumn, a.top, a.right, a.bottom};
    return p;
}

std::vector<TilePlace> LayoutWall(int mode, const VideoRect& c, size_t tiles, int fullIndex)
{
    std::vector<TilePlace> out(tiles);
    if (tiles == 0)
        return out;
    const int32_t L = c.left, T = c.top, R = c.right, B = c.bottom;
    if (fullIndex >= 0 && static_cast<size_t>(fullIndex) < tiles) {
        out[static_cast<size_t>(fullIndex)] = {TilePlace::Show::Keep, true, false, c};
        return out;
    }
    switch (mode) {
    case 0: {
        int32_t w = R - L, h = w * 3 / 4;
        size_t most = tiles;
        if (T + h > B) {
            // A column as wide as the wall would show no tile whole: the wall
            // is wider than 4:3, as when it is the whole pane (a recording of
            // the chat view). The column narrows until the tiles it can show,
            // up to four, fit one above another.
            most = std::min(tiles, kFittedTiles);
            const int32_t rows = static_cast<int32_t>(most);
            const int32_t widest = (4 * ((B - T) / rows + 1) - 1) / 3; // w * 3/4 * rows <= B - T
            if (widest * 3 / 4 > 0) {
                w = std::min(w, widest);
                h = w * 3 / 4;
            }
        }
        for (size_t i = 0; i < tiles; ++i) {
            const int32_t n = static_cast<int32_t>(i);
            const VideoRect rect{L, T + n * h, L + w, T + (n + 1) * h};
            out[i] = i < most && rect.bottom <= B ? Shown(rect) : Hidden(rect);
        }
        break;
    }
    case 4:
    case 9:
    case 16: {
        const int32_t n = mode == 4 ? 2 : mode == 9 ? 3 : 4;
        const int32_t w = (R - L) / n, h = (B - T) / n;
        for (size_t i = 0; i < tiles; ++i) {
            const int32_t col = static_cast<int32_t>(i) % n, row = static_cast<int32_t>(i) / n;
            const VideoRect rect{L + col * w, T + row * h, col == n - 1 ? R : L + (col + 1) * w,
                                 row == n - 1 ? B : T + (row + 1) * h};
            out[i] = static_cast<int>(i) < mode ? Shown(rect) : Hidden();
        }
        break;
    }
    case 8: {
        const int32_t w = (R - L) / 6, h = w * 3 / 4;
        for (size_t i = 0; i < tiles; ++i) {
            const int32_t n = static_cast<int32_t>(i);
            if (i == 0)
                out[i] = Shown({L, T, L + 3 * w, B - h});
            else if (i == 1)
                out[i] = Shown({L + 3 * w, T, R, B - h});
            else if (i < 8)
                out[i] = Shown({L + (n - 2) * w, B - h, i == 7 ? R : L + (n - 1) * w, B});
            else
                out[i] = Hidden();
        }
        break;
    }
    case 6:
    case 10:
    case 12: {
        const int32_t k = mode / 2;
        const int32_t w = (R - L) / k, h = (B - T) / k;
        for (size_t i = 0; i < tiles; ++i) {
            const int32_t n = static_cast<int32_t>(i);
            if (i == 0) {
                out[i] = {TilePlace::Show::On, true, true, {L, T, L + (k - 1) * w, T + (k - 1) * h}};
            } else if (n < k) {
                out[i] = Shown({L + (k - 1) * w, T + (n - 1) * h, R, T + n * h});
            } else if (n <= mode - 2) {
                out[i] = Shown({L + (n - k) * w, T + (k - 1) * h, L + (n - k + 1) * w, B});
            } else if (n == mode - 1) {
                out[i] = Shown({L + (k - 1) * w, T + (k - 1) * h, R, B});
            } else {
                out[i] = Hidden();
            }
        }
        break;
    }
    default:
        break;
    }
    return out;
}
