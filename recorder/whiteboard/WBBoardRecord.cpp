#include "WBBoardRecord.h"

#include "ByteOrder.h"
#include "Logger.h"

namespace {

// The bytes the sub-command at the front of `r` takes; 0 when it is cut short
// or of an unknown code.
size_t ReplayOne(std::span<const uint8_t> r, IWBBoard& board, Logger* log)
{
    using namespace byteorder;
    switch (U8(r, 0)) {
    case WB_CMD_PAGEDATA: {
        if (r.size() < 7)
            return 0;
        const size_t n = Le16(r, 5);
        if (r.size() < 7 + n)
            return 0;
        board.OnPageData(Le32(r, 1), r.subspan(7, n));
        return 7 + n;
    }
    case WB_CMD_NEWPAGE: {
        if (r.size() < 20)
            return 0;
        const size_t a = U8(r, 17), b = U8(r, 18), c = U8(r, 19);
        const size_t length = 20 + a + b + c;
        if (r.size() < length)
            return 0;
        const uint32_t id = Le32(r, 1), width = Le32(r, 5), height = Le32(r, 9);
        if (width < 1 || width > kWBMaxPageSide || height < 1 || height > kWBMaxPageSide) {
            if (log)
                log->Print(0, "Whiteboard page %u of %u x %u not made: each side must be 1 to %u\n", id,
                           width, height, kWBMaxPageSide);
            return length;
        }
        board.OnNewPage(id, std::string(reinterpret_cast<const char*>(r.data() + 20), a),
                        static_cast<int>(width), static_cast<int>(height), U8(r, 13));
        return length;
    }
    case WB_CMD_DELPAGE:
        if (r.size() < 5)
            return 0;
        board.OnDeletePage(Le32(r, 1));
        return 5;
    case WB_CMD_SELPAGE:
        if (r.size() < 5)
            return 0;
        board.OnSelectPage(Le32(r, 1));
        return 5;
    case WB_CMD_ZOOM:
        if (r.size() < 5)
            return 0;
        board.OnZoom(Le16(r, 1), Le16(r, 3));
        return 5;
    case WB_CMD_SUBPAGE:
        if (r.size() < 6)
            return 0;
        board.OnSubPage(Le32(r, 1), U8(r, 5));
        return 6;
    default:
        return 0;
    }
}

} // namespace

size_t ReplayBoardRecord(std::span<const uint8_t> payload, IWBBoard& board, Logger* log)
{
    size_t pos = 0;
    while (pos < payload.size()) {
        const size_t used = ReplayOne(payload.subspan(pos), board, log);
        if (used == 0)
            break;
        pos += used;
    }
    return pos;
}
