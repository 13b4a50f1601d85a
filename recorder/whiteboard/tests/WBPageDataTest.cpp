#include "WBPageData.h"
#include "WBBoardRecord.h"

#include <gtest/gtest.h>

#include "CaptureSink.h"
#include "WBTestSupport.h"

namespace {

constexpr uint32_t kRed = 0x000000FF;

// {u8 sub-page, u8 type, u32 id, u16 L} and the data.
std::vector<uint8_t> Object(uint8_t subPage, uint8_t type, uint32_t id, const std::vector<uint8_t>& data)
{
    return Bytes().u8(subPage).u8(type).u32(id).u16(static_cast<uint16_t>(data.size())).raw(data);
}

std::vector<uint8_t> AddObjects(uint32_t count, const std::vector<std::vector<uint8_t>>& objects)
{
    Bytes body;
    for (const auto& o : objects)
        body.raw(o);
    return Bytes().u8(WB_OP_ADDOBJECTS).u32(count).u16(static_cast<uint16_t>(body.size())).raw(body);
}

std::vector<uint8_t> DelObjects(uint8_t subPage, std::initializer_list<uint32_t> ids)
{
    Bytes b;
    b.u8(WB_OP_DELOBJECTS).u8(subPage).u16(static_cast<uint16_t>(ids.size()));
    for (uint32_t id : ids)
        b.u32(id);
    return b;
}

std::vector<uint8_t> MoveObjects(uint8_t subPage, int dx, int dy, std::initializer_list<uint32_t> ids)
{
    Bytes b;
    b.u8(WB_OP_MOVEOBJECTS).u8(subPage).i32(dx).i32(dy).u16(static_cast<uint16_t>(ids.size()));
    for (uint32_t id : ids)
        b.u32(id);
    return b;
}

std::vector<uint8_t> MoveHandle(uint8_t subPage, uint32_t id, uint16_t handle, int dx, int dy)
{
    return Bytes().u8(WB_OP_MOVEHANDLE).u8(subPage).u32(id).u16(handle).i32(dx).i32(dy);
}

std::vector<uint8_t> Line(uint8_t subPage, uint32_t id, int x0, int y0, int x1, int y1)
{
    return Object(subPage, WB_OBJ_LINE, id, LineData(kRed, 0, 1, x0, y0, x1, y1));
}

std::vector<uint32_t> Ids(const TWBPageData& store, int subPage)
{
    std::vector<uint32_t> ids;
    if (const TWBSubPage* list = store.GetSubPage(subPage))
        for (const auto& obj : *list)
            ids.push_back(obj->GetId());
    return ids;
}

TEST(WBPageData, StoreLookUps)
{
    TWBPageData store;
    ASSERT_TRUE(store.Init(2));
    EXPECT_EQ(store.GetCount(), 2);
    EXPECT_EQ(store.GetSubPage(-1), nullptr);
    EXPECT_EQ(store.GetSubPage(2), nullptr);
    store.AddObject(1, TDrawObj::Create(WB_OBJ_LINE, 5));
    store.AddObject(1, TDrawObj::Create(WB_OBJ_RECT, 5));
    EXPECT_EQ(store.FindObject(1, 5)->GetType(), WB_OBJ_LINE);
    EXPECT_EQ(store.FindObject(0, 5), nullptr);
    auto taken = store.RemoveObject(1, 5);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetType(), WB_OBJ_LINE);
    EXPECT_EQ(store.FindObject(1, 5)->GetType(), WB_OBJ_RECT);
    ASSERT_TRUE(store.Init(3));
    EXPECT_EQ(Ids(store, 1), std::vector<uint32_t>{});
}

TEST(WBPageData, AddObjects)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> op;
        std::vector<uint32_t> sub0, sub1;
        bool repaints;
    } cases[] = {
        {"two lines", AddObjects(2, {Line(0, 1, 0, 0, 10, 10), Line(0, 2, 5, 5, 20, 20)}), {1, 2}, {}, true},
        {"hidden sub-page repaints nothing", AddObjects(1, {Line(1, 3, 0, 0, 10, 10)}), {}, {3}, false},
        {"the last object runs past the end",
         [] {
             auto op = AddObjects(2, {Line(0, 1, 0, 0, 10, 10), Line(0, 2, 5, 5, 20, 20)});
             op[7 + 8 + 22 + 6] = 40; // the second object's L claims more than there is
             return op;
         }(),
         {1},
         {},
         true},
        {"a count below the objects stops early",
         AddObjects(1, {Line(0, 1, 0, 0, 10, 10), Line(0, 2, 5, 5, 9, 9)}),
         {1},
         {},
         true},
        {"types 0 and 14 make nothing but are stepped over",
         AddObjects(3, {Object(0, 0, 8, {1, 2, 3}), Object(0, 14, 9, {}), Line(0, 4, 0, 0, 3, 3)}),
         {4},
         {},
         true},
        {"a sub-page beyond the page's is dropped", AddObjects(1, {Line(2, 5, 0, 0, 10, 10)}), {}, {}, false},
        {"a wrong m changes nothing",
         [] {
             auto op = AddObjects(1, {Line(0, 1, 0, 0, 10, 10)});
             op[5] += 1;
             return op;
         }(),
         {},
         {},
         false},
        {"seven bytes change nothing", Bytes().u8(WB_OP_ADDOBJECTS).u32(0).u16(0), {}, {}, false},
        // Its empty rectangle widened by 10 is still repainted, as any added object's bounds are.
        {"a wrong object length leaves an empty object",
         AddObjects(1, {Object(0, WB_OBJ_LINE, 6, {1, 2, 3})}),
         {6},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWBPageData store;
        store.Init(2);
        const WBRepaint repaint = store.Apply(c.op, 0);
        EXPECT_EQ(Ids(store, 0), c.sub0);
        EXPECT_EQ(Ids(store, 1), c.sub1);
        EXPECT_EQ(!repaint.area.IsEmpty(), c.repaints);
    }
}

TEST(WBPageData, AddedLinesRepaintTheirUnitedBounds)
{
    TWBPageData store;
    store.Init(1);
    const WBRepaint r = store.Apply(AddObjects(2, {Line(0, 1, 0, 0, 10, 10), Line(0, 2, 50, 40, 60, 80)}), 0);
    EXPECT_EQ(r.area, (WBRect{-11, -11, 71, 91}));
    EXPECT_FALSE(r.erase);
}

TEST(WBPageData, DeleteMoveAndMoveHandle)
{
    auto fresh = [](TWBPageData& store) {
        store.Init(2);
        store.Apply(
            AddObjects(3, {Line(0, 1, 0, 0, 10, 10), Line(0, 2, 100, 100, 110, 110), Line(1, 3, 0, 0, 5, 5)}),
            0);
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> op;
        std::vector<uint32_t> sub0;
        WBRect area;
        bool erase;
    } cases[] = {
        {"delete one", DelObjects(0, {2}), {1}, {89, 89, 121, 121}, false},
        {"delete a missing id", DelObjects(0, {9}), {1, 2}, {}, false},
        {"delete on the hidden sub-page", DelObjects(1, {3}), {1, 2}, {}, false},
        {"delete of a wrong length",
         [] {
             auto op = DelObjects(0, {1});
             op.push_back(0);
             return op;
         }(),
         {1, 2},
         {},
         false},
        {"move covers old and new place", MoveObjects(0, 20, 0, {1}), {1, 2}, {-11, -11, 41, 21}, true},
        {"move of a wrong length",
         Bytes().u8(WB_OP_MOVEOBJECTS).u8(0).i32(1).i32(1).u16(1),
         {1, 2},
         {},
         false},
        {"move handle", MoveHandle(0, 1, 1, 5, 5), {1, 2}, {-11, -11, 26, 26}, false},
        {"move handle of a missing object", MoveHandle(0, 9, 1, 5, 5), {1, 2}, {}, false},
        {"move handle of 15 bytes",
         [] {
             auto op = MoveHandle(0, 1, 1, 5, 5);
             op.pop_back();
             return op;
         }(),
         {1, 2},
         {},
         false},
        {"unknown operation", Bytes().u8(5).u8(0).u16(0), {1, 2}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWBPageData store;
        fresh(store);
        const WBRepaint r = store.Apply(c.op, 0);
        EXPECT_EQ(Ids(store, 0), c.sub0);
        EXPECT_EQ(r.area, c.area);
        if (!r.area.IsEmpty()) {
            EXPECT_EQ(r.erase, c.erase);
        }
    }
}

TEST(WBPageData, AnObjectAddedWhileHiddenRepaintsOnlyItsNewPlaceOnItsFirstMove)
{
    TWBPageData store;
    store.Init(2);
    store.Apply(AddObjects(1, {Line(1, 3, 0, 0, 10, 10)}), 0);
    const WBRepaint r = store.Apply(MoveObjects(1, 100, 0, {3}), 1);
    EXPECT_EQ(r.area, (WBRect{89, -11, 121, 21}));
}

// --- Record replay -----------------------------------------------------------

class RecordingBoard : public IWBBoard
{
public:
    void OnPageData(uint32_t id, std::span<const uint8_t> data) override
    {
        calls.push_back("data " + std::to_string(id) + " " + std::to_string(data.size()));
    }
    void OnNewPage(uint32_t id, const std::string& name, int w, int h, int n) override
    {
        calls.push_back("new " + std::to_string(id) + " " + name + " " + std::to_string(w) + "x" +
                        std::to_string(h) + " " + std::to_string(n));
    }
    void OnDeletePage(uint32_t id) override { calls.push_back("del " + std::to_string(id)); }
    void OnSelectPage(uint32_t id) override { calls.push_back("sel " + std::to_string(id)); }
    void OnZoom(int zoom, int base) override
    {
        calls.push_back("zoom " + std::to_string(zoom) + "/" + std::to_string(base));
    }
    void OnSubPage(uint32_t id, int index) override
    {
        calls.push_back("sub " + std::to_string(id) + " " + std::to_string(index));
    }
    std::vector<std::string> calls;
};

std::vector<uint8_t> NewPage(uint32_t id, uint32_t w, uint32_t h, uint8_t subPages, const std::string& name,
                             const std::string& second = "", const std::string& third = "")
{
    return Bytes()
        .u8(WB_CMD_NEWPAGE)
        .u32(id)
        .u32(w)
        .u32(h)
        .u8(subPages)
        .u8(0xAA)
        .u16(0xBBCC)
        .u8(static_cast<uint8_t>(name.size()))
        .u8(static_cast<uint8_t>(second.size()))
        .u8(static_cast<uint8_t>(third.size()))
        .text(name)
        .text(second)
        .text(third);
}

TEST(WBBoardRecord, EverySubCommand)
{
    const std::vector<uint8_t> pageData = AddObjects(0, {});
    struct Case
    {
        const char* name;
        std::vector<uint8_t> record;
        std::vector<std::string> calls;
        size_t consumed;
    } cases[] = {
        {"page data", Bytes().u8(1).u32(7).u16(3).raw({9, 8, 7}), {"data 7 3"}, 10},
        {"new page with its skipped texts",
         NewPage(7, 800, 600, 4, "One", "ab", "c"),
         {"new 7 One 800x600 4"},
         26},
        {"delete page", Bytes().u8(3).u32(7), {"del 7"}, 5},
        {"select page", Bytes().u8(4).u32(7), {"sel 7"}, 5},
        {"zoom", Bytes().u8(5).u16(200).u16(100), {"zoom 200/100"}, 5},
        {"sub-page", Bytes().u8(6).u32(7).u8(2), {"sub 7 2"}, 6},
        {"all of them back to back",
         Bytes()
             .raw(NewPage(1, 10, 10, 1, ""))
             .u8(4)
             .u32(1)
             .u8(5)
             .u16(50)
             .u16(100)
             .u8(6)
             .u32(1)
             .u8(0)
             .u8(3)
             .u32(1),
         {"new 1  10x10 1", "sel 1", "zoom 50/100", "sub 1 0", "del 1"},
         20 + 5 + 5 + 6 + 5},
        {"page data cut short keeps the earlier ones",
         Bytes().u8(4).u32(1).u8(1).u32(7).u16(3).raw({9, 8}),
         {"sel 1"},
         5},
        {"page data head cut short", Bytes().u8(1).u32(7).u8(0), {}, 0},
        {"new page cut short in its texts",
         [] {
             auto r = NewPage(7, 800, 600, 4, "One", "ab", "c");
             r.pop_back();
             return r;
         }(),
         {},
         0},
        {"new page head cut short",
         [] {
             auto r = NewPage(7, 8, 6, 1, "");
             r.pop_back();
             return r;
         }(),
         {},
         0},
        {"delete cut short", Bytes().u8(3).u16(7), {}, 0},
        {"select cut short", Bytes().u8(4).u8(7), {}, 0},
        {"zoom cut short", Bytes().u8(5).u16(200), {}, 0},
        {"sub-page cut short", Bytes().u8(6).u32(7), {}, 0},
        {"an unknown code drops the rest", Bytes().u8(4).u32(1).u8(7).u8(4).u32(2), {"sel 1"}, 5},
        {"code 0 drops the rest", Bytes().u8(0).u8(4).u32(2), {}, 0},
        {"an empty record", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBoard board;
        EXPECT_EQ(ReplayBoardRecord(c.record, board, nullptr), c.consumed);
        EXPECT_EQ(board.calls, c.calls);
    }
}

TEST(WBBoardRecord, APageOfAnUnusableSizeIsNotMadeAndTheRecordGoesOn)
{
    CaptureSink sink;
    Logger::SetDebuggerSink(&sink);
    Logger log(Logger::kDebugger, 0);
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 600}, {800, 0}, {16385, 600}, {800, 0xFFFFFFFF}}) {
        RecordingBoard board;
        const std::vector<uint8_t> record = Bytes().raw(NewPage(7, w, h, 1, "x")).u8(4).u32(9);
        EXPECT_EQ(ReplayBoardRecord(record, board, &log), record.size());
        EXPECT_EQ(board.calls, std::vector<std::string>{"sel 9"});
    }
    Logger::SetDebuggerSink(nullptr);
    EXPECT_NE(sink.Text().find("Whiteboard page 7 of 0 x 600 not made"), std::string::npos) << sink.Text();
    RecordingBoard board;
    ReplayBoardRecord(NewPage(7, 16384, 1, 1, "x"), board, &log);
    EXPECT_EQ(board.calls, std::vector<std::string>{"new 7 x 16384x1 1"});
}

} // namespace
