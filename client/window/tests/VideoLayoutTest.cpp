#include "VideoLayout.h"
#include "SnapshotName.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using R = VideoRectangle;

struct LayoutCase
{
    const char* what;
    VideoLayoutInput in;
    int index;
    std::optional<R> rect;
    bool drawn;
};

// Hand-derived from the layout rules: cell = (W - (2k - 2)) / k, 2 pixels
// apart, the last column and row reaching the client's edge.
TEST(VideoLayoutTest, FormsPlaceWindowsByTheirRules)
{
    const R grid4{0, 0, 402, 302};
    const R grid9{0, 0, 304, 304};
    const R grid16{0, 0, 406, 406};
    const R six{0, 0, 304, 304};
    const R twelve{0, 0, 610, 610};
    const R list{0, 0, 200, 664};
    const LayoutCase cases[] = {
        {"4-grid first, below the title strip", {grid4, 4, 5, -1, -1, 20, 0}, 0, R{0, 20, 200, 150}, true},
        {"4-grid last column reaches R", {grid4, 4, 5, -1, -1, 20, 0}, 1, R{202, 20, 402, 150}, true},
        {"4-grid last row reaches B", {grid4, 4, 5, -1, -1, 20, 0}, 3, R{202, 172, 402, 302}, true},
        {"4-grid fifth goes below, not drawn", {grid4, 4, 5, -1, -1, 20, 0}, 4, R{0, 324, 200, 454}, false},
        {"9-grid centre", {grid9, 9, 9, -1, -1, 20, 0}, 4, R{102, 102, 202, 202}, true},
        {"9-grid corner", {grid9, 9, 9, -1, -1, 20, 0}, 8, R{204, 204, 304, 304}, true},
        {"16-grid", {grid16, 16, 16, -1, -1, 20, 0}, 5, R{102, 102, 202, 202}, true},
        {"16-grid corner", {grid16, 16, 16, -1, -1, 20, 0}, 15, R{306, 306, 406, 406}, true},
        {"6: main video over 2 x 2 cells", {six, 6, 7, -1, -1, 20, 0}, 0, R{0, 0, 202, 202}, true},
        {"6: right column", {six, 6, 7, -1, -1, 20, 0}, 2, R{204, 102, 304, 202}, true},
        {"6: bottom row", {six, 6, 7, -1, -1, 20, 0}, 4, R{102, 204, 202, 304}, true},
        {"6: corner", {six, 6, 7, -1, -1, 20, 0}, 5, R{204, 204, 304, 304}, true},
        {"6: seventh not placed", {six, 6, 7, -1, -1, 20, 0}, 6, std::nullopt, false},
        {"12: main video", {twelve, 12, 12, -1, -1, 20, 0}, 0, R{0, 0, 508, 508}, true},
        {"12: right column end", {twelve, 12, 12, -1, -1, 20, 0}, 5, R{510, 408, 610, 508}, true},
        {"12: bottom row end", {twelve, 12, 12, -1, -1, 20, 0}, 10, R{408, 510, 508, 610}, true},
        {"12: corner", {twelve, 12, 12, -1, -1, 20, 0}, 11, R{510, 510, 610, 610}, true},
        {"list first slot", {list, 0, 5, -1, -1, 20, 10}, 0, R{11, 23, 199, 166}, true},
        {"list fourth slot", {list, 0, 5, -1, -1, 20, 10}, 3, R{11, 518, 199, 661}, true},
        {"list fifth not drawn", {list, 0, 5, -1, -1, 20, 10}, 4, R{11, 683, 199, 826}, false},
        {"panel strip under a 4-grid window", {grid4, 4, 2, -1, 1, 20, 0}, 1, R{202, 20, 402, 125}, true},
        {"full screen takes the client", {grid4, 4, 3, 2, -1, 20, 0}, 2, grid4, true},
        {"full screen moves no other", {grid4, 4, 3, 2, -1, 20, 0}, 0, std::nullopt, false},
    };
    for (const LayoutCase& c : cases) {
        const VideoLayoutResult out = LayOutVideos(c.in);
        ASSERT_EQ(out.windows.size(), static_cast<size_t>(c.in.windowCount)) << c.what;
        EXPECT_EQ(out.windows[static_cast<size_t>(c.index)], c.rect) << c.what;
        EXPECT_EQ(out.drawn[static_cast<size_t>(c.index)], c.drawn) << c.what;
    }
    // The panel's strip, and the list's title height ((664 x 22) / 166) / 4.
    EXPECT_EQ(LayOutVideos({grid4, 4, 2, -1, 1, 20, 0}).panel, (R{202, 125, 402, 150}));
    EXPECT_EQ(LayOutVideos({list, 0, 1, -1, -1, 20, 10}).listTitleHeight, 22);
    EXPECT_TRUE(LayOutVideos({grid4, 4, 0, -1, -1, 20, 0}).windows.empty());
}

TEST(SnapshotNameTest, NamesFromTheNetworkStayOneComponent)
{
    const struct
    {
        std::string name, suffix, expected;
    } cases[] = {
        {"x", ".bmp", "x.bmp"},
        {"../../x", ".bmp", ".._.._x.bmp"},
        {"a\tb\x7F", "", "a_b_"},
        {"..", "", "__"},
        {".", "", "_"},
        {"", "", "_"},
        {"conf/room", "", "conf_room"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameComponent(c.name, c.suffix), c.expected) << c.name;

    // Cut to 255 bytes with the suffix, never inside a character (3-byte ones here).
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xE4\xBC\x9A";
    const std::string cut = FileNameComponent(wide, "_1.bmp");
    EXPECT_LE(cut.size(), kMaxFileNameBytes);
    EXPECT_EQ(cut.size(), 249u - 249u % 3 + 6);
    EXPECT_EQ(cut.substr(cut.size() - 6), "_1.bmp");
}

TEST(SnapshotNameTest, StampUsesTheFullWidthColon)
{
    std::tm t{};
    t.tm_year = 107;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_isdst = -1;
    EXPECT_EQ(SnapshotStamp(std::mktime(&t)), "(2007-03-01 14\xEF\xBC\x9A"
                                              "05)");
}

} // namespace
