#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VideoWindowHost.h"

// Where the playback panes and the wall's tiles go: pure functions of the pane
// flags, the wall mode and the rectangles, so that every case is checked
// without windows. Rectangles are (left, top, right, bottom), right and bottom
// exclusive.

struct PaneFlags
{
    uint32_t video = 0;
    uint32_t board = 0;
    uint32_t chat = 0;
    uint32_t full = 0; // a tile fills the wall's pane
};

struct PanePlace
{
    bool shown = false;
    VideoRect rect;
    bool operator==(const PanePlace&) const = default;
};

struct PanePlaces
{
    PanePlace board;
    PanePlace chat;
    PanePlace wall;
};

// The whiteboard and the chat leave a 2-pixel gap to the 198-pixel wall column
// and to each other.
PanePlaces PlacePanes(const PaneFlags& flags, const VideoRect& area);

// What the wall's layout does to one tile, in this order: shown or hidden
// (or left as it is), then placed; a tile placed first is shown afterwards.
struct TilePlace
{
    enum class Show
    {
        Keep,
        On,
        Off,
    };
    Show show = Show::Keep;
    bool place = false;
    bool placeFirst = false;
    VideoRect rect;
    bool operator==(const TilePlace&) const = default;
};

// fullIndex: the full-screen tile's index, or -1. Modes without a layout of
// their own leave every tile as it is.
std::vector<TilePlace> LayoutWall(int mode, const VideoRect& client, size_t tiles, int fullIndex);
