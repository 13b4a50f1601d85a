#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QWidget>
#include <memory>

#include "Dorvan.h"
#include "PaneFrameSource.h"
#include "PlayAudioMixer.h"
#include "PlayChatWnd.h"
#include "PlayLayoutWnd.h"
#include "PlayPlacement.h"
#include "PlaybackOracle.h"
#include "TempDir.h"
#include "VcrLayoutOp.h"
#include "VideoExports.h"
#include "VideoWallWnd.h"
#include "WBFrame.h"

namespace {
QApplication& App()
{
    static int argc = 1;
    static char name[] = "brisel_panes_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void ProcessEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QtVideoWindowHost& Host()
{
    static QtVideoWindowHost* host = [] {
        auto* h = new QtVideoWindowHost;
        VIDEO_SetWindowHost(h);
        return h;
    }();
    return *host;
}

std::vector<uint8_t> Op(uint8_t op, uint32_t id = 0, uint8_t value = 0, uint32_t otherId = 0)
{
    std::vector<uint8_t> bytes(VcrLayoutOp::kMaxSize);
    bytes.resize(VcrLayoutOp{op, id, otherId, value}.Encode(bytes));
    return bytes;
}

constexpr VideoRect kArea{10, 20, 810, 620};

TEST(PlayPlacementTest, PanesAroundTheWallColumnWithTheirGaps)
{
    struct Case
    {
        PaneFlags flags;
        PanePlaces want;
    };
    const Case cases[] = {
        // All three: whiteboard left above the chat, 2 pixels to the column and to the chat.
        {{1, 1, 1, 0},
         {{true, {10, 20, 610, 540}}, {true, {10, 542, 610, 620}}, {true, {612, 20, 810, 620}}}},
        // No video: whiteboard and chat take the full width.
        {{0, 1, 1, 0},
         {{true, {10, 20, 810, 540}}, {true, {10, 542, 810, 620}}, {false, {612, 20, 810, 620}}}},
        // Chat alone beside the wall starts at the top.
        {{1, 0, 1, 0},
         {{false, {10, 20, 610, 540}}, {true, {10, 20, 610, 620}}, {true, {612, 20, 810, 620}}}},
        // Whiteboard without chat takes the full height.
        {{1, 1, 0, 0},
         {{true, {10, 20, 610, 620}}, {false, {10, 542, 610, 620}}, {true, {612, 20, 810, 620}}}},
        // Only video: the wall takes the whole area.
        {{1, 0, 0, 0}, {{false, {10, 20, 610, 620}}, {false, {10, 20, 610, 620}}, {true, kArea}}},
        // Full screen: the wall takes the whole area, whiteboard and chat hide.
        {{1, 1, 1, 1}, {{false, {10, 20, 610, 540}}, {false, {10, 542, 610, 620}}, {true, kArea}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "V" << c.flags.video << " B" << c.flags.board << " C"
                                        << c.flags.chat << " F" << c.flags.full);
        const PanePlaces got = PlacePanes(c.flags, kArea);
        EXPECT_EQ(got.board, c.want.board);
        EXPECT_EQ(got.chat, c.want.chat);
        EXPECT_EQ(got.wall, c.want.wall);
    }
}

TilePlace On(VideoRect r)
{
    return {TilePlace::Show::On, true, false, r};
}
const TilePlace kOff{TilePlace::Show::Off, false, false, {}};
const TilePlace kKeep{};

TEST(PlayPlacementTest, WallModes)
{
    // Mode 8 with ten tiles in 600 x 450: two large over six small; 8 and 9 hidden and not moved.
    auto eight = LayoutWall(8, {0, 0, 600, 450}, 10, -1);
    ASSERT_EQ(eight.size(), 10u);
    EXPECT_EQ(eight[0], On({0, 0, 300, 375}));
    EXPECT_EQ(eight[1], On({300, 0, 600, 375}));
    EXPECT_EQ(eight[2], On({0, 375, 100, 450}));
    EXPECT_EQ(eight[7], On({500, 375, 600, 450}));
    EXPECT_EQ(eight[8], kOff);
    EXPECT_EQ(eight[9], kOff);

    // Mode 4 with six tiles in 301 x 201: the last column and row reach the edge; 4 and 5 hidden.
    auto four = LayoutWall(4, {0, 0, 301, 201}, 6, -1);
    EXPECT_EQ(four[0], On({0, 0, 150, 100}));
    EXPECT_EQ(four[1], On({150, 0, 301, 100}));
    EXPECT_EQ(four[3], On({150, 100, 301, 201}));
    EXPECT_EQ(four[4], kOff);
    EXPECT_EQ(four[5], kOff);

    // Mode 0 in the 198 x 600 column: rows of 148, tile 4 would end at 740.
    auto column = LayoutWall(0, {0, 0, 198, 600}, 5, -1);
    EXPECT_EQ(column[0], On({0, 0, 198, 148}));
    EXPECT_EQ(column[3], On({0, 444, 198, 592}));
    EXPECT_EQ(column[4].show, TilePlace::Show::Off);
    EXPECT_FALSE(column[4].place);

    // Mode 6 in 600 x 600 (k = 3): tile 0 placed first, right column, bottom row, corner; 6 hidden.
    auto six = LayoutWall(6, {0, 0, 600, 600}, 7, -1);
    EXPECT_EQ(six[0], (TilePlace{TilePlace::Show::On, true, true, {0, 0, 400, 400}}));
    EXPECT_EQ(six[1], On({400, 0, 600, 200}));
    EXPECT_EQ(six[2], On({400, 200, 600, 400}));
    EXPECT_EQ(six[3], On({0, 400, 200, 600}));
    EXPECT_EQ(six[4], On({200, 400, 400, 600}));
    EXPECT_EQ(six[5], On({400, 400, 600, 600}));
    EXPECT_EQ(six[6], kOff);

    // Mode 10 (k = 5) in 500 x 500 and mode 12 (k = 6) in 600 x 600.
    auto ten = LayoutWall(10, {0, 0, 500, 500}, 10, -1);
    EXPECT_EQ(ten[0].rect, (VideoRect{0, 0, 400, 400}));
    EXPECT_EQ(ten[4], On({400, 300, 500, 400}));
    EXPECT_EQ(ten[5], On({0, 400, 100, 500}));
    EXPECT_EQ(ten[8], On({300, 400, 400, 500}));
    EXPECT_EQ(ten[9], On({400, 400, 500, 500}));
    auto twelve = LayoutWall(12, {0, 0, 600, 600}, 13, -1);
    EXPECT_EQ(twelve[0].rect, (VideoRect{0, 0, 500, 500}));
    EXPECT_EQ(twelve[5], On({500, 400, 600, 500}));
    EXPECT_EQ(twelve[10], On({400, 500, 500, 600}));
    EXPECT_EQ(twelve[11], On({500, 500, 600, 600}));
    EXPECT_EQ(twelve[12], kOff);

    // A full-screen tile: only it is placed, on the whole wall.
    auto full = LayoutWall(4, {0, 0, 198, 600}, 3, 1);
    EXPECT_EQ(full[0], kKeep);
    EXPECT_EQ(full[1], (TilePlace{TilePlace::Show::Keep, true, false, {0, 0, 198, 600}}));
    EXPECT_EQ(full[2], kKeep);

    // Modes without a layout leave every tile alone; no tiles, nothing at all.
    for (int mode : {1, 2, 3, 5, 7, 11, 13, 14, 15, 17, 255}) {
        for (const TilePlace& t : LayoutWall(mode, {0, 0, 600, 600}, 4, -1))
            EXPECT_EQ(t, kKeep) << "mode " << mode;
    }
    EXPECT_TRUE(LayoutWall(4, {0, 0, 600, 600}, 0, -1).empty());
}

// One column in a wall of any shape: where a column as wide as the wall has
// room for a tile, it stays so; where it has none (a wall wider than 4:3), the
// column narrows until its tiles, up to four, fit one above another, 4:3 with
// the heights truncated as in the wide column. The grids are the same in such
// a wall.
TEST(PlayPlacementTest, OneColumnShowsItsTilesInAWallOfAnyShape)
{
    struct Case
    {
        const char* what;
        int mode;
        VideoRect wall;
        size_t tiles;
        std::vector<VideoRect> shown; // tiles 0, 1, ...; the rest are hidden and not placed
    };
    const Case cases[] = {
        {"landscape, one tile", 0, {0, 0, 800, 576}, 1, {{0, 0, 769, 576}}},
        {"landscape, two", 0, {0, 0, 800, 576}, 2, {{0, 0, 385, 288}, {0, 288, 385, 576}}},
        {"landscape, three",
         0,
         {0, 0, 800, 576},
         3,
         {{0, 0, 257, 192}, {0, 192, 257, 384}, {0, 384, 257, 576}}},
        {"landscape, four",
         0,
         {0, 0, 800, 576},
         4,
         {{0, 0, 193, 144}, {0, 144, 193, 288}, {0, 288, 193, 432}, {0, 432, 193, 576}}},
        {"landscape, six: four shown",
         0,
         {0, 0, 800, 576},
         6,
         {{0, 0, 193, 144}, {0, 144, 193, 288}, {0, 288, 193, 432}, {0, 432, 193, 576}}},
        {"landscape away from the origin",
         0,
         {10, 20, 810, 470},
         2,
         {{10, 20, 311, 245}, {10, 245, 311, 470}}},
        {"landscape too low for a pixel's row each", 0, {0, 0, 8, 2}, 4, {}},
        {"portrait, one tile", 0, {0, 0, 300, 1000}, 1, {{0, 0, 300, 225}}},
        {"portrait, five: the fifth below the wall",
         0,
         {0, 0, 300, 1000},
         5,
         {{0, 0, 300, 225}, {0, 225, 300, 450}, {0, 450, 300, 675}, {0, 675, 300, 900}}},
        {"square: room for one wide tile", 0, {0, 0, 600, 600}, 3, {{0, 0, 600, 450}}},
        {"exactly 4:3", 0, {0, 0, 800, 600}, 2, {{0, 0, 800, 600}}},
        {"the playback's column", 0, {0, 0, 198, 600}, 2, {{0, 0, 198, 148}, {0, 148, 198, 296}}},
        {"grid of four in a landscape wall",
         4,
         {0, 0, 800, 576},
         4,
         {{0, 0, 400, 288}, {400, 0, 800, 288}, {0, 288, 400, 576}, {400, 288, 800, 576}}},
        {"two large over six small in a landscape wall",
         8,
         {0, 0, 800, 576},
         3,
         {{0, 0, 399, 477}, {399, 0, 800, 477}, {0, 477, 133, 576}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TilePlace> got = LayoutWall(c.mode, c.wall, c.tiles, -1);
        ASSERT_EQ(got.size(), c.tiles);
        for (size_t i = 0; i < c.tiles; ++i) {
            if (i < c.shown.size()) {
                EXPECT_EQ(got[i], On(c.shown[i])) << "tile " << i;
            } else {
                EXPECT_EQ(got[i].show, TilePlace::Show::Off) << "tile " << i;
                EXPECT_FALSE(got[i].place) << "tile " << i;
            }
        }
    }
}

class PlayLayoutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        App();
        owner = std::make_unique<QWidget>();
        owner->resize(800, 600);
        owner->show();
        layout = std::make_unique<CPlayLayoutWnd>(Host(), nullptr);
        ASSERT_TRUE(layout->CreatePanes(owner.get(), false));
        layout->Reset();
        ProcessEvents();
    }
    void TearDown() override
    {
        layout.reset();
        owner.reset();
    }
    bool Command(const std::vector<uint8_t>& bytes)
    {
        return layout->OnCommandRecord(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::vector<uint32_t> TileIds() const
    {
        std::vector<uint32_t> ids;
        for (const auto& t : layout->Wall()->Tiles())
            ids.push_back(t.videoId);
        return ids;
    }

    std::unique_ptr<QWidget> owner;
    std::unique_ptr<CPlayLayoutWnd> layout;
};

TEST_F(PlayLayoutTest, LayoutOpsAgainstPaneFlagsAndWall)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint8_t>> before;
        std::vector<uint8_t> op;
        PaneFlags flags;
        std::vector<uint32_t> tiles;
        int64_t full;
        int mode;
    };
    std::vector<uint8_t> fiveByteFull = Op(VCR_CMD_FULLVIDEO, 7, 1);
    fiveByteFull.pop_back();
    const Case cases[] = {
        {"full screen on", {Op(1, 7)}, Op(VCR_CMD_FULLVIDEO, 7, 1), {1, 1, 1, 1}, {7}, 7, 0},
        {"5-byte full screen", {Op(1, 7)}, fiveByteFull, {1, 1, 1, 0}, {7}, -1, 0},
        {"full screen of a missing id", {Op(1, 7)}, Op(VCR_CMD_FULLVIDEO, 8, 1), {1, 1, 1, 0}, {7}, -1, 0},
        {"whiteboard off takes the chat", {}, Op(VCR_CMD_SHOWBOARDWND, 0, 0), {1, 0, 0, 0}, {}, -1, 0},
        {"whiteboard on sets one column",
         {Op(VCR_CMD_SPLITVIDEOWND, 0, 4)},
         Op(VCR_CMD_SHOWBOARDWND, 0, 1),
         {1, 1, 0, 0},
         {},
         -1,
         0},
        {"split shows only video", {}, Op(VCR_CMD_SPLITVIDEOWND, 0, 9), {1, 0, 0, 0}, {}, -1, 9},
        {"video op with 2 while on", {}, Op(VCR_CMD_SHOWVIDEOWND, 0, 2), {0, 1, 1, 0}, {}, -1, 0},
        {"chat off", {}, Op(VCR_CMD_SHOWCHATWND, 0, 0), {1, 1, 0, 0}, {}, -1, 0},
        {"main, last and swap",
         {Op(1, 1), Op(1, 2), Op(1, 3), Op(VCR_CMD_MAINVIDEO, 3), Op(VCR_CMD_LASTVIDEO, 1)},
         Op(VCR_CMD_SWAPVIDEO, 3, 0, 2),
         {1, 1, 1, 0},
         {2, 3, 1},
         -1,
         0},
        {"delete the first of two", {Op(1, 5), Op(1, 6), Op(1, 5)}, Op(2, 5), {1, 1, 1, 0}, {6, 5}, -1, 0},
        {"unknown op", {Op(1, 5)}, {0x42, 1, 2, 3}, {1, 1, 1, 0}, {5}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layout->Reset();
        for (const auto& op : c.before)
            ASSERT_TRUE(Command(op));
        EXPECT_TRUE(Command(c.op));
        const PaneFlags f = layout->Flags();
        EXPECT_EQ(f.video, c.flags.video);
        EXPECT_EQ(f.board, c.flags.board);
        EXPECT_EQ(f.chat, c.flags.chat);
        EXPECT_EQ(f.full, c.flags.full);
        EXPECT_EQ(TileIds(), c.tiles);
        EXPECT_EQ(layout->Wall()->FullVideoId(), c.full);
        EXPECT_EQ(layout->Wall()->Mode(), c.mode);
    }
    // Records the handlers refuse.
    EXPECT_FALSE(Command({VCR_CMD_SHOWBOARDWND}));
    const uint8_t chatColourOnly[4] = {0, 0, 0xFF, 0};
    EXPECT_FALSE(layout->OnChatRecord(chatColourOnly, 4));
    const uint8_t audioHeadOnly[8] = {1};
    EXPECT_FALSE(layout->OnAudioRecord(audioHeadOnly, 8));
    // A video record for an id without a tile is accepted and dropped.
    const uint8_t video[8] = {99, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_TRUE(layout->OnVideoRecord(video, 8));
}

TEST_F(PlayLayoutTest, PanesArePlacedOnTheOwnersThread)
{
    layout->SetWindowRect(QRect(0, 0, 800, 600));
    ASSERT_TRUE(Command(Op(1, 1)));
    ASSERT_TRUE(Command(Op(1, 2)));
    ProcessEvents();
    EXPECT_EQ(layout->Board()->geometry(), QRect(0, 0, 600, 520));
    EXPECT_EQ(layout->Chat()->geometry(), QRect(0, 522, 600, 78));
    EXPECT_EQ(layout->Wall()->geometry(), QRect(602, 0, 198, 600));
    EXPECT_TRUE(layout->Chat()->isVisible());
    // The wall's column holds the tiles one under the other, 4:3.
    const auto tiles = layout->Wall()->Tiles();
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_NE(tiles[0].renderId, 0u);
    EXPECT_EQ(tiles[0].placed, (VideoRect{0, 0, 198, 148}));
    EXPECT_EQ(tiles[1].placed, (VideoRect{0, 148, 198, 296}));

    ASSERT_TRUE(Command(Op(VCR_CMD_FULLVIDEO, 2, 1)));
    ProcessEvents();
    EXPECT_FALSE(layout->Board()->isVisible());
    EXPECT_FALSE(layout->Chat()->isVisible());
    EXPECT_EQ(layout->Wall()->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(layout->Wall()->Tiles()[1].placed, (VideoRect{0, 0, 800, 600}));
    EXPECT_FALSE(layout->Wall()->Tiles()[0].visible);
}

// With video alone the wall fills the area with and without a full-screen
// tile; leaving full screen still puts every tile back in its place.
TEST_F(PlayLayoutTest, LeavingFullScreenPutsTheTilesBack)
{
    layout->SetWindowRect(QRect(0, 0, 800, 600));
    ASSERT_TRUE(Command(Op(VCR_CMD_SPLITVIDEOWND, 0, 4)));
    ASSERT_TRUE(Command(Op(1, 1)));
    ASSERT_TRUE(Command(Op(1, 2)));
    ProcessEvents();
    ASSERT_EQ(layout->Wall()->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(layout->Wall()->Tiles()[1].placed, (VideoRect{400, 0, 800, 300}));
    ASSERT_TRUE(Command(Op(VCR_CMD_FULLVIDEO, 2, 1)));
    ProcessEvents();
    EXPECT_EQ(layout->Wall()->Tiles()[1].placed, (VideoRect{0, 0, 800, 600}));
    ASSERT_TRUE(Command(Op(VCR_CMD_FULLVIDEO, 2, 0)));
    ProcessEvents();
    const auto tiles = layout->Wall()->Tiles();
    EXPECT_EQ(tiles[0].placed, (VideoRect{0, 0, 400, 300}));
    EXPECT_EQ(tiles[1].placed, (VideoRect{400, 0, 800, 300}));
    EXPECT_TRUE(tiles[0].visible && tiles[1].visible);
}

TEST_F(PlayLayoutTest, TilesStopAtTheCap)
{
    for (uint32_t id = 0; id < CVideoWallWnd::kMaxTiles + 3; ++id)
        ASSERT_TRUE(Command(Op(1, id)));
    EXPECT_EQ(layout->Wall()->Tiles().size(), CVideoWallWnd::kMaxTiles);
    layout->Reset();
    EXPECT_TRUE(layout->Wall()->Tiles().empty());
}

TEST_F(PlayLayoutTest, ChatIsPlainTextInTheRecordedColours)
{
    const auto chat = [&](uint32_t colour, const std::string& text) {
        std::vector<uint8_t> record{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0};
        record.insert(record.end(), text.begin(), text.end());
        record.push_back(0);
        return layout->OnChatRecord(record.data(), static_cast<uint32_t>(record.size()));
    };
    ASSERT_TRUE(chat(0x0000FF, "<b>Ann</b>: hi\n"));
    ASSERT_TRUE(chat(0xFF0000, std::string("Bo: caf\xC3\xA9 \xFF!")));
    ProcessEvents();
    QTextDocument* doc = layout->Chat()->document();
    EXPECT_EQ(doc->toPlainText(), QString::fromUtf8("<b>Ann</b>: hi\nBo: caf\xC3\xA9 \xEF\xBF\xBD!"));
    QTextCursor first(doc);
    first.setPosition(2);
    EXPECT_EQ(first.charFormat().foreground().color(), QColor(255, 0, 0));
    QTextCursor second(doc);
    second.setPosition(doc->characterCount() - 2);
    EXPECT_EQ(second.charFormat().foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(layout->Chat()->palette().color(QPalette::Base), QColor(0xEA, 0xEA, 0xED));
    EXPECT_TRUE(layout->Chat()->isReadOnly());

    // Emptied before a seek's replay, after the lines queued before it.
    ASSERT_TRUE(chat(0, "late"));
    layout->Reset();
    ASSERT_TRUE(chat(0, "again"));
    ProcessEvents();
    EXPECT_EQ(doc->toPlainText(), "again");
}

// Chat that never breaks its lines must not make one paragraph that is laid
// out again whole at every message: each message is a paragraph of its own,
// one too long to show is cut with a mark, and a seek's replay drops what the
// one before it still had queued.
TEST_F(PlayLayoutTest, EachChatMessageIsAParagraphOfItsOwnAndLongOnesAreCut)
{
    CPlayChatWnd* pane = layout->Chat();
    const auto chat = [&](const std::string& text) {
        std::vector<uint8_t> record{0x10, 0x20, 0x30, 0};
        record.insert(record.end(), text.begin(), text.end());
        record.push_back(0);
        return layout->OnChatRecord(record.data(), static_cast<uint32_t>(record.size()));
    };
    const auto showAll = [&] {
        while (pane->Queued() > 0)
            QCoreApplication::processEvents();
        ProcessEvents();
    };
    const std::string line(52, 'x'); // 57-byte records
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(chat(line));
    showAll();
    QTextDocument* doc = pane->document();
    EXPECT_EQ(doc->blockCount(), 3000);
    EXPECT_EQ(doc->lastBlock().text(), QString::fromStdString(line));

    // 65,523-byte records: 65,518 bytes of text, some of it two-byte characters.
    std::string huge(65518 - 200, 'y');
    for (int i = 0; i < 100; ++i)
        huge.insert(100 + 3 * i, "\xC3\xA9");
    layout->Reset();
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(chat(huge));
    showAll();
    EXPECT_EQ(doc->blockCount(), 8);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        ASSERT_EQ(block.text().size(), CPlayChatWnd::kMaxMessage + 1);
        EXPECT_EQ(block.text().back(), CPlayChatWnd::kCutMark);
        EXPECT_EQ(block.text().left(CPlayChatWnd::kMaxMessage), QString::fromUtf8(huge).left(CPlayChatWnd::kMaxMessage));
    }

    // A seek's replay while the last one's is still queued replaces it.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(chat(line));
    layout->Reset();
    EXPECT_EQ(pane->Queued(), 0u);
    ASSERT_TRUE(chat("after the seek"));
    showAll();
    EXPECT_EQ(doc->toPlainText(), "after the seek");
}

TEST_F(PlayLayoutTest, EventsQueuedForDestroyedPanesAreDropped)
{
    const std::vector<uint8_t> chat{0, 0, 0, 0, 'o', 'l', 'd', 0};
    ASSERT_TRUE(layout->OnChatRecord(chat.data(), static_cast<uint32_t>(chat.size())));
    const uint8_t board[12] = {1, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4};
    ASSERT_TRUE(layout->OnBoardRecord(board, sizeof board));
    ASSERT_TRUE(Command(Op(VCR_CMD_SHOWCHATWND, 0, 0)));
    ASSERT_TRUE(Command(Op(1, 3)));
    // A new playback's panes get nothing of the old one's.
    ASSERT_TRUE(layout->CreatePanes(owner.get(), false));
    ProcessEvents();
    EXPECT_TRUE(layout->Chat()->document()->isEmpty());
    EXPECT_FALSE(layout->Chat()->isVisible()) << "no pane is shown before the first reset";
    EXPECT_EQ(layout->Board()->Manager().PageCount(), 0u);
    layout->DestroyPanes();
    ProcessEvents();
    EXPECT_EQ(layout->Wall(), nullptr);
}

// The converter's picture: bottom-up B, G, R rows padded to 4 bytes, of the
// panes at their places in the owner's top-left 800 x 600.
TEST(PaneFrameSourceTest, PanesDrawnBottomUpInTheirPlaces)
{
    App();
    QWidget owner;
    owner.resize(1000, 700);
    auto* red = new QWidget(&owner);
    red->setGeometry(0, 0, 100, 50);
    red->setStyleSheet("background: #ff0000");
    red->setAutoFillBackground(true);
    auto* blue = new QWidget(&owner);
    blue->setGeometry(700, 550, 200, 100); // partly outside the area
    blue->setStyleSheet("background: #0000ff");
    blue->setAutoFillBackground(true);
    auto* other = new QWidget(&owner); // not a pane: never drawn
    other->setGeometry(300, 300, 50, 50);
    other->setStyleSheet("background: #00ff00");
    other->setAutoFillBackground(true);
    owner.show();
    ProcessEvents();

    CPaneFrameSource source;
    VIDEOFORMAT format{{0, 0, 800, 600}, 800, 600, 24, 15};
    std::vector<uint8_t> picture(800 * 3 * 600);
    EXPECT_FALSE(source.GrabFrame(format, picture.data(), uint32_t(picture.size())))
        << "nothing composed yet";
    source.SetPanes({red, blue});
    source.Compose();
    ASSERT_TRUE(source.GrabFrame(format, picture.data(), uint32_t(picture.size())));
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = &picture[size_t(599 - y) * 2400 + size_t(x) * 3];
        return QColor(p[2], p[1], p[0]);
    };
    EXPECT_EQ(pixel(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(pixel(99, 49), QColor(255, 0, 0));
    EXPECT_EQ(pixel(100, 5), QColor(0, 0, 0));
    EXPECT_EQ(pixel(750, 590), QColor(0, 0, 255));
    EXPECT_EQ(pixel(320, 320), QColor(0, 0, 0));
    EXPECT_FALSE(source.GrabFrame(format, picture.data(), uint32_t(picture.size() - 1)));

    // Another format: the top-left quarter at 32 bits, rows still bottom-up.
    VIDEOFORMAT quarter{{0, 0, 400, 300}, 400, 300, 32, 15};
    std::vector<uint8_t> small(400 * 4 * 300);
    ASSERT_TRUE(source.GrabFrame(quarter, small.data(), uint32_t(small.size())));
    const uint8_t* corner = &small[size_t(299) * 1600];
    EXPECT_EQ(QColor(corner[2], corner[1], corner[0]), QColor(255, 0, 0));
    EXPECT_EQ(small[0], 0);

    // A pane that closes is left out of the next picture.
    delete red;
    source.Compose();
    ASSERT_TRUE(source.GrabFrame(format, picture.data(), uint32_t(picture.size())));
    EXPECT_EQ(pixel(5, 5), QColor(0, 0, 0));
}
} // namespace

// The device plays the mix from the panes' making; the play thread may start
// long after on a busy machine, and what was pulled meanwhile is no part of
// the recording: the file starts with the recording's clock.
TEST(PlayAudioMixerTest, AConversionGetsTheMixOnlyFromTheRecordingsClockStart)
{
    TempDir dir;
    const std::string wmv = dir / "x.wmv";
    ASSERT_EQ(Dorvan_Open(wmv.c_str(), VIDEOFORMAT{{0, 0, 0, 0}, 160, 120, 24, 15},
                          WAVEFORMATEX{1, 1, 16000, 32000, 2, 16, 0}, nullptr),
              1);
    {
        // Pulled in two large blocks, so that the conversion's queue holds
        // them both however late its thread runs.
        CPlayAudioMixer mixer(true);
        std::vector<uint8_t> second(32000);
        mixer.Pull(second.data(), second.size());
        mixer.StartConversion();
        mixer.Pull(second.data(), second.size() / 2);
    }
    Dorvan_Close();
    const std::string text = CommandText("ffprobe -v error -select_streams a -show_entries stream=duration "
                                         "-of default=nw=1:nk=1 " +
                                         Quoted(wmv) + " 2>&1");
    const double seconds = std::atof(text.c_str());
    EXPECT_GT(seconds, 0.4) << text;
    EXPECT_LT(seconds, 0.8) << "the second before the clock started is not in the file: " << text;
}
