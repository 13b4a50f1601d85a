#pragma once
#include "IAvManager.h"

#include <optional>
#include <vector>

using VideoRectangle = IAvManager::Rect;

// Where the video area places its windows: one of the layout forms for a
// client rectangle, as a pure function of what the area holds.
struct VideoLayoutInput
{
    VideoRectangle client;
    // 4, 9, 16: a grid; 6, 12: the main video with a border; 0 or below: the list.
    int splitCount = 4;
    int windowCount = 0;
    // Index of the window shown alone, or -1.
    int fullScreen = -1;
    // Index of the window the camera panel stands under, or -1.
    int panelWindow = -1;
    // Height of the cell title strip picture (the 4-cell grid's windows sit below it).
    int titleStripHeight = 0;
    // Width of the splitter bar picture left of the list.
    int splitterBarWidth = 0;
};

struct VideoLayoutResult
{
    // Per window in list order: its new rectangle, or none when it is not moved.
    std::vector<std::optional<VideoRectangle>> windows;
    // Per window: whether its place is one the area shows.
    std::vector<bool> drawn;
    // The camera panel's strip when it was placed.
    std::optional<VideoRectangle> panel;
    // The list form's title height; none in the other forms.
    std::optional<int> listTitleHeight;
};

inline constexpr int kCameraPanelHeight = 25;

VideoLayoutResult LayOutVideos(const VideoLayoutInput& input);

// The cell `index` of a grid or bordered form (split 4, 6, 9, 12, 16), without
// the camera panel strip and the title strip; empty for an index the form
// has no cell for.
VideoRectangle VideoCellRect(const VideoRectangle& client, int splitCount, int index);

// The list form's area right of the splitter bar.
VideoRectangle VideoListArea(const VideoRectangle& client, int splitterBarWidth);
// The height of the title strip above each video of the list form.
int ListTitleHeight(const VideoRectangle& client);
