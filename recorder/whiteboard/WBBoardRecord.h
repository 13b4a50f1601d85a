#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class Logger;

// The sub-commands of a recorded whiteboard record.
enum WBBoardCmd : uint8_t
{
    WB_CMD_PAGEDATA = 1,
    WB_CMD_NEWPAGE = 2,
    WB_CMD_DELPAGE = 3,
    WB_CMD_SELPAGE = 4,
    WB_CMD_ZOOM = 5,
    WB_CMD_SUBPAGE = 6,
};

// The largest page side a recording may ask for: beyond it the zoomed page's
// background would take gigabytes.
inline constexpr uint32_t kWBMaxPageSide = 16384;

// What the sub-commands of a record ask of a whiteboard.
class IWBBoard
{
public:
    virtual ~IWBBoard() = default;
    virtual void OnPageData(uint32_t pageId, std::span<const uint8_t> data) = 0;
    virtual void OnNewPage(uint32_t pageId, const std::string& name, int width, int height, int subPages) = 0;
    virtual void OnDeletePage(uint32_t pageId) = 0;
    virtual void OnSelectPage(uint32_t pageId) = 0;
    virtual void OnZoom(int zoom, int base) = 0;
    virtual void OnSubPage(uint32_t pageId, int index) = 0;
};

// Replays one record's payload into `board` and gives the bytes consumed. The
// walk ends at a sub-command cut short or of an unknown code; those before it
// stay applied. A new page of a side outside 1..kWBMaxPageSide is not made
// (a log line) and the walk goes on.
size_t ReplayBoardRecord(std::span<const uint8_t> payload, IWBBoard& board, Logger* log);
