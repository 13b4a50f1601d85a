#include "DrawObj.h"

#include <QPainter>
#include <gtest/gtest.h>

#include "WBTestSupport.h"

namespace {

constexpr uint32_t kBlue = 0x00FF0000; // COLORREF 0x00BBGGRR
constexpr QRgb kBlueRgb = 0xFF0000FF;
constexpr QRgb kWhiteRgb = 0xFFFFFFFF;

std::unique_ptr<TDrawObj> Loaded(int type, const std::vector<uint8_t>& data, uint32_t id = 7)
{
    auto obj = TDrawObj::Create(type, id);
    EXPECT_NE(obj, nullptr);
    obj->Load(data);
    return obj;
}

std::vector<uint8_t> Saved(const TDrawObj& obj)
{
    std::vector<uint8_t> out(obj.Save({}));
    EXPECT_EQ(obj.Save(out), out.size());
    return out;
}

QImage Paint(const TDrawObj& obj, int zoom, int base, int w = 200, int h = 200)
{
    App();
    QImage image = WhiteImage(w, h);
    QPainter p(&image);
    if (zoom == base)
        obj.Draw(p);
    else
        obj.DrawScaled(p, zoom, base);
    return image;
}

// Each kind's data as laid out by hand, loaded and saved back byte for byte.
struct KindCase
{
    int type;
    std::vector<uint8_t> data;
};

std::vector<KindCase> EveryKind()
{
    return {
        {WB_OBJ_LINE, LineData(kBlue, 0, 3, 10, 20, 110, 70)},
        {WB_OBJ_ARROW, LineData(kBlue, 1, 2, 10, 20, 110, 70)},
        {WB_OBJ_RECT, BoxData(kBlue, 2, 1, 10, 20, 110, 70)},
        {WB_OBJ_RECTFILL, FillData(kBlue, 3, 10, 20, 110, 70)},
        {WB_OBJ_ROUNDRECT, BoxData(kBlue, 3, 1, 10, 20, 110, 70)},
        {WB_OBJ_ROUNDRECTFILL, FillData(kBlue, 0, 10, 20, 110, 70)},
        {WB_OBJ_ELLIPSE, BoxData(kBlue, 4, 2, 10, 20, 110, 70)},
        {WB_OBJ_ELLIPSEFILL, FillData(kBlue, 6, 10, 20, 110, 70)},
        {WB_OBJ_POLY, PolyData(kBlue, 0, 1, {{10, 20}, {110, 20}, {60, 70}})},
        {WB_OBJ_TEXT, TextData(kBlue, -16, 10, 20, 110, 70, "Tafel")},
        {WB_OBJ_PEN, PolyData(kBlue, 0, 2, {{10, 20}, {60, 70}, {110, 20}, {150, 90}})},
        {WB_OBJ_PENCIL, PolyData(kBlue, 0, 1, {{10, 20}, {12, 25}})},
        {WB_OBJ_ICON, IconData(TIconObj::kIconId, 10, 20)},
    };
}

TEST(DrawObj, GoldenBytesOfALine)
{
    const std::vector<uint8_t> line = {0x00, 0x00, 0xFF, 0x00, 0x01, 0x03, 0x0A, 0,    0, 0, 0xEC,
                                       0xFF, 0xFF, 0xFF, 0x6E, 0,    0,    0,    0x46, 0, 0, 0};
    auto obj = Loaded(WB_OBJ_LINE, line, 0x01020304);
    EXPECT_EQ(obj->GetColor(), kBlue);
    EXPECT_EQ(obj->GetPenStyle(), 1);
    EXPECT_EQ(obj->GetPenWidth(), 3);
    ASSERT_EQ(obj->Points().size(), 2u);
    EXPECT_EQ(obj->Points()[0], QPoint(10, -20));
    EXPECT_EQ(obj->Points()[1], QPoint(110, 70));
    EXPECT_EQ(Saved(*obj), line);

    std::vector<uint8_t> archive;
    obj->Serialize(archive);
    std::vector<uint8_t> expected = {0x01, 0x04, 0x03, 0x02, 0x01, 22, 0, 0, 0};
    expected.insert(expected.end(), line.begin(), line.end());
    EXPECT_EQ(archive, expected);
}

TEST(DrawObj, EveryKindSavesAndArchivesWhatItLoaded)
{
    for (const KindCase& c : EveryKind()) {
        SCOPED_TRACE(c.type);
        auto obj = Loaded(c.type, c.data, 0xA1B2C3D4);
        EXPECT_EQ(obj->GetType(), c.type);
        EXPECT_EQ(Saved(*obj), c.data);
        EXPECT_EQ(obj->Save(std::span<uint8_t>()), c.data.size());
        std::vector<uint8_t> tooShort(c.data.size() - 1);
        EXPECT_EQ(obj->Save(tooShort), 0u);

        std::vector<uint8_t> archive;
        obj->Serialize(archive);
        const std::vector<uint8_t> head = Bytes()
                                              .u8(static_cast<uint8_t>(c.type))
                                              .u32(0xA1B2C3D4)
                                              .u32(static_cast<uint32_t>(c.data.size()));
        ASSERT_EQ(archive.size(), 9 + c.data.size());
        EXPECT_TRUE(std::equal(head.begin(), head.end(), archive.begin()));
        size_t used = 0;
        auto back = TDrawObj::Deserialize(archive, used);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(used, archive.size());
        EXPECT_EQ(back->GetId(), 0xA1B2C3D4u);
        EXPECT_EQ(back->Points(), obj->Points());
        EXPECT_EQ(Saved(*back), c.data);
        // Cut one byte short, the archive gives no object.
        EXPECT_EQ(TDrawObj::Deserialize(std::span(archive).first(archive.size() - 1), used), nullptr);
    }
}

TEST(DrawObj, WrongLengthsLeaveTheObjectEmpty)
{
    for (const KindCase& c : EveryKind()) {
        SCOPED_TRACE(c.type);
        // A text takes colour, font and box from any 82 bytes on.
        const size_t shortOne = c.type == WB_OBJ_TEXT ? 81 : c.data.size() - 1;
        for (size_t length : {size_t{0}, shortOne}) {
            std::vector<uint8_t> data(c.data.begin(), c.data.begin() + static_cast<long>(length));
            auto obj = Loaded(c.type, data);
            EXPECT_TRUE(obj->Points().empty());
            EXPECT_TRUE(obj->GetRect().IsEmpty());
            EXPECT_EQ(InkBounds(Paint(*obj, 100, 100)), QRect());
        }
    }
    EXPECT_EQ(TDrawObj::Create(0, 1), nullptr);
    EXPECT_EQ(TDrawObj::Create(14, 1), nullptr);
}

TEST(DrawObj, APointCountThatWrapsThirtyTwoBitsIsRefused)
{
    // 10 + 8 x 0x20000000 is 10 in 32 bits: the count must not pass for these ten bytes.
    const std::vector<uint8_t> data = Bytes().u32(kBlue).u8(0).u8(1).u32(0x20000000);
    for (int type : {WB_OBJ_POLY, WB_OBJ_PEN, WB_OBJ_PENCIL}) {
        auto obj = Loaded(type, data);
        EXPECT_EQ(obj->GetColor(), kBlue) << "colour and styles are taken with 10 bytes";
        EXPECT_TRUE(obj->Points().empty());
        EXPECT_EQ(InkBounds(Paint(*obj, 200, 100)), QRect());
    }
}

TEST(DrawObj, ARectangleWithRightLeftOfLeftIsNormalised)
{
    auto obj = Loaded(WB_OBJ_RECT, BoxData(kBlue, 0, 1, 110, 70, 10, 20));
    EXPECT_EQ(obj->Points()[0], QPoint(10, 20));
    EXPECT_EQ(obj->Points()[4], QPoint(110, 70));
    EXPECT_EQ(obj->GetRect(), (WBRect{9, 19, 111, 71}));
    EXPECT_EQ(Saved(*obj), BoxData(kBlue, 0, 1, 10, 20, 110, 70));
    auto plain = Loaded(WB_OBJ_RECT, BoxData(kBlue, 0, 1, 10, 20, 110, 70));
    EXPECT_EQ(Paint(*obj, 100, 100), Paint(*plain, 100, 100));
}

TEST(DrawObj, TextOf177BytesLoadsAnd178KeepsOnlyTheBox)
{
    auto fits = Loaded(WB_OBJ_TEXT, TextData(kBlue, -12, 0, 0, 100, 30, std::string(177, 'a')));
    EXPECT_EQ(fits->GetText().size(), 177u);
    auto over = Loaded(WB_OBJ_TEXT, TextData(kBlue, -12, 30, 0, 0, 40, std::string(178, 'a')));
    EXPECT_TRUE(over->GetText().empty());
    EXPECT_EQ(over->GetColor(), kBlue);
    EXPECT_EQ(over->GetFont().Height(), -12);
    EXPECT_EQ(over->GetFont().FaceName(), "DejaVu Sans");
    EXPECT_EQ(over->Points()[0], QPoint(0, 0));
    EXPECT_EQ(over->Points()[4], QPoint(30, 40));
}

TEST(DrawObj, MovingARectanglesHandleTwoMovesTopAndRight)
{
    auto obj = Loaded(WB_OBJ_RECT, BoxData(kBlue, 0, 1, 10, 20, 110, 70));
    obj->MoveHandle(2, 10, -5);
    const std::vector<QPoint> expected = {{10, 15},  {65, 15}, {120, 15}, {120, 42},
                                          {120, 70}, {65, 70}, {10, 70},  {10, 42}};
    EXPECT_EQ(obj->Points(), expected);
    // Indexes outside the handles change nothing.
    for (int index : {-1, 8})
        obj->MoveHandle(index, 100, 100);
    EXPECT_EQ(obj->Points(), expected);
}

TEST(DrawObj, MovingEveryBoxHandle)
{
    struct Case
    {
        int handle;
        WBRect corners; // x0, y0, x4, y4 after moving by (3, 4)
    } cases[] = {
        {0, {13, 24, 110, 70}}, {1, {10, 24, 110, 70}}, {2, {10, 24, 113, 70}}, {3, {10, 20, 113, 70}},
        {4, {10, 20, 113, 74}}, {5, {10, 20, 110, 74}}, {6, {13, 20, 110, 74}}, {7, {13, 20, 110, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        auto obj = Loaded(WB_OBJ_RECTFILL, FillData(kBlue, 0, 10, 20, 110, 70));
        obj->MoveHandle(c.handle, 3, 4);
        EXPECT_EQ(obj->Points()[0], QPoint(c.corners.left, c.corners.top));
        EXPECT_EQ(obj->Points()[4], QPoint(c.corners.right, c.corners.bottom));
    }
}

TEST(DrawObj, ATextsBottomHandleSetsItsFontHeight)
{
    auto obj = Loaded(WB_OBJ_TEXT, TextData(kBlue, -12, 10, 20, 110, 50, "abc"));
    obj->MoveHandle(5, 0, 14);
    EXPECT_EQ(obj->Points()[4], QPoint(110, 64));
    EXPECT_EQ(obj->GetFont().Height(), 44);
}

TEST(DrawObj, OffsetSaturatesAtTheEdgeOfTheRange)
{
    auto obj = Loaded(WB_OBJ_LINE, LineData(kBlue, 0, 1, INT32_MAX - 1, 0, 5, INT32_MIN + 1));
    obj->Offset(10, -10);
    EXPECT_EQ(obj->Points()[0], QPoint(INT32_MAX, -10));
    EXPECT_EQ(obj->Points()[1], QPoint(15, INT32_MIN));
}

TEST(DrawObj, BoundRectCoversOldAndNewPlace)
{
    auto obj = Loaded(WB_OBJ_RECT, BoxData(kBlue, 0, 1, 10, 20, 110, 70));
    EXPECT_EQ(obj->GetBoundRect(), (WBRect{-1, 9, 121, 81}));
    obj->Offset(100, 0);
    EXPECT_EQ(obj->GetBoundRect(), (WBRect{-1, 9, 221, 81}));
    EXPECT_EQ(obj->GetBoundRect(), (WBRect{99, 9, 221, 81}));
    auto poly = Loaded(WB_OBJ_POLY, PolyData(kBlue, 0, 1, {{5, 50}, {40, 8}, {30, 90}}));
    EXPECT_EQ(poly->GetRect(), (WBRect{4, 7, 41, 91}));
}

TEST(DrawObj, HitTests)
{
    auto line = Loaded(WB_OBJ_LINE, LineData(kBlue, 0, 4, 0, 0, 100, 50));
    auto rect = Loaded(WB_OBJ_RECT, BoxData(kBlue, 0, 1, 10, 20, 110, 70));
    auto tri = Loaded(WB_OBJ_POLY, PolyData(kBlue, 0, 1, {{0, 0}, {100, 0}, {0, 100}}));
    auto quad = Loaded(WB_OBJ_POLY, PolyData(kBlue, 0, 1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
    auto pen2 = Loaded(WB_OBJ_PEN, PolyData(kBlue, 0, 1, {{0, 0}, {100, 100}}));
    auto icon = Loaded(WB_OBJ_ICON, IconData(136, 10, 10));
    struct Case
    {
        const TDrawObj* obj;
        QPoint p;
        bool hit;
    } cases[] = {
        {line.get(), {50, 25}, true},
        {line.get(), {50, 28}, true},
        {line.get(), {50, 40}, false},
        {line.get(), {-5, 0}, false},
        {rect.get(), {60, 40}, true},
        {rect.get(), {111, 40}, false},
        // A polygon of three points is tested as its first segment only.
        {tri.get(), {50, 0}, true},
        {tri.get(), {20, 20}, false},
        {quad.get(), {50, 50}, true},
        {quad.get(), {150, 50}, false},
        {pen2.get(), {50, 50}, true},
        {pen2.get(), {80, 20}, false},
        {icon.get(), {20, 20}, true},
        {icon.get(), {50, 50}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.obj->HitTest(c.p), c.hit) << c.obj->GetType() << " at " << c.p.x() << "," << c.p.y();
    EXPECT_TRUE(line->IntersectsRect({-50, -50, 200, 200}));
    EXPECT_FALSE(line->IntersectsRect({60, 0, 100, 20}));
    EXPECT_TRUE(rect->IntersectsRect({100, 60, 200, 200}));

    EXPECT_EQ(rect->HitHandle({114, 24}), 2);
    EXPECT_EQ(rect->HitHandle({5, 15}), 0);
    EXPECT_EQ(rect->HitHandle({30, 40}), -1);
    EXPECT_EQ(icon->HitHandle({10, 10}), -1);
}

TEST(DrawObj, HandleCursors)
{
    auto rect = Loaded(WB_OBJ_RECT, BoxData(kBlue, 0, 1, 10, 20, 110, 70));
    const int expected[] = {4, 2, 5, 3, 4, 2, 5, 3};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rect->GetHandleCursor(i), expected[i]) << i;
    EXPECT_EQ(rect->GetHandleCursor(8), 0);
    // Handles swapped across each other: the diagonal cursors turn.
    rect->MoveHandle(2, -200, 0);
    EXPECT_EQ(rect->GetHandleCursor(0), 3);
    EXPECT_EQ(rect->GetHandleCursor(2), 4);
    auto line = Loaded(WB_OBJ_LINE, LineData(kBlue, 0, 1, 0, 0, 5, 5));
    EXPECT_EQ(line->GetHandleCursor(1), 4);
    EXPECT_EQ(line->GetHandleCursor(2), 0);
    EXPECT_EQ(Loaded(WB_OBJ_ICON, IconData(136, 0, 0))->GetHandleCursor(0), 0);
}

TEST(DrawObj, CreationByMouse)
{
    auto box = TDrawObj::Create(WB_OBJ_ELLIPSE, 1);
    EXPECT_EQ(box->OnButtonDown({50, 60}), kWBCreateGoingOn);
    EXPECT_TRUE(box->Creating());
    box->OnMouseMove({70, 80});
    EXPECT_EQ(box->Points()[4], QPoint(70, 80));
    EXPECT_EQ(box->OnButtonUp({20, 10}), kWBCreateDone);
    EXPECT_FALSE(box->Creating());
    EXPECT_EQ(box->Points()[0], QPoint(20, 10));
    EXPECT_EQ(box->Points()[4], QPoint(50, 60));
    EXPECT_EQ(box->Points()[1], QPoint(35, 10));

    auto arrow = TDrawObj::Create(WB_OBJ_ARROW, 2);
    arrow->OnButtonDown({1, 2});
    arrow->OnMouseMove({5, 6});
    EXPECT_EQ(arrow->Points(), (std::vector<QPoint>{{1, 2}, {5, 6}}));
    EXPECT_EQ(arrow->OnButtonUp({9, 9}), kWBCreateDone);
    EXPECT_EQ(arrow->Points()[1], QPoint(9, 9));

    for (int type : {WB_OBJ_POLY, WB_OBJ_PEN}) {
        auto poly = TDrawObj::Create(type, 3);
        poly->OnButtonDown({0, 0});
        EXPECT_EQ(poly->Points().size(), 2u);
        poly->OnMouseMove({10, 0});
        poly->OnButtonDown({10, 10});
        poly->OnMouseMove({20, 10});
        EXPECT_EQ(poly->Points(), (std::vector<QPoint>{{0, 0}, {10, 0}, {20, 10}}));
        EXPECT_EQ(poly->OnButtonUp({20, 10}), 0);
        EXPECT_EQ(poly->OnRightButton({0, 0}), kWBCreateGoingOn);
        EXPECT_EQ(poly->OnRightButton({0, 0}), kWBCreateCancel);
        EXPECT_FALSE(poly->Creating());
    }

    auto pencil = TDrawObj::Create(WB_OBJ_PENCIL, 4);
    pencil->OnButtonDown({0, 0});
    pencil->OnMouseMove({3, 2}); // 5 from the last point: no point
    pencil->OnMouseMove({3, 3}); // 6: a point
    pencil->OnMouseMove({4, 4});
    EXPECT_EQ(pencil->Points(), (std::vector<QPoint>{{0, 0}, {3, 3}}));
    EXPECT_EQ(pencil->OnButtonUp({5, 5}), kWBCreateDone);
    EXPECT_EQ(pencil->Points().back(), QPoint(5, 5));
    EXPECT_EQ(pencil->OnRightButton({0, 0}), -1);

    auto text = TDrawObj::Create(WB_OBJ_TEXT, 5);
    EXPECT_EQ(text->OnButtonDown({0, 0}), 1);
    EXPECT_EQ(text->OnMouseMove({0, 0}), 0);
    EXPECT_EQ(text->OnButtonUp({0, 0}), 0);
    EXPECT_EQ(text->OnRightButton({0, 0}), 1);
    EXPECT_EQ(text->OnExtraEvent({0, 0}), 0);
    auto icon = TDrawObj::Create(WB_OBJ_ICON, 6);
    EXPECT_EQ(icon->OnButtonDown({0, 0}), 1);
    EXPECT_EQ(icon->OnMouseMove({0, 0}), 1);
    EXPECT_EQ(icon->OnButtonUp({0, 0}), 1);
    EXPECT_EQ(icon->OnExtraEvent({0, 0}), -1);
    EXPECT_TRUE(text->Points().empty());
}

// --- Painting ----------------------------------------------------------------

// Where each kind's ink lies at zoom 100 and 200, from the shapes' own geometry.
TEST(DrawObjPaint, EveryKindDrawsWhereItsShapeIsAtZoom100And200)
{
    struct Case
    {
        int type;
        std::vector<uint8_t> data;
        QRect at100; // ink bounds at one pixel per unit; at zoom 200 every coordinate doubles
        int slack;   // pen half-width and anti-alias-free rounding at the edges
    } cases[] = {
        {WB_OBJ_LINE, LineData(kBlue, 0, 1, 10, 20, 60, 45), QRect(QPoint(10, 20), QPoint(60, 45)), 1},
        {WB_OBJ_RECT, BoxData(kBlue, 0, 1, 10, 20, 60, 45), QRect(QPoint(10, 20), QPoint(60, 45)), 1},
        {WB_OBJ_ROUNDRECT, BoxData(kBlue, 0, 1, 10, 20, 60, 45), QRect(QPoint(10, 20), QPoint(60, 45)), 1},
        {WB_OBJ_ELLIPSE, BoxData(kBlue, 0, 1, 10, 20, 60, 45), QRect(QPoint(10, 20), QPoint(60, 45)), 1},
        {WB_OBJ_RECTFILL, FillData(kBlue, 0, 10, 20, 60, 45), QRect(QPoint(10, 20), QPoint(59, 44)), 1},
        {WB_OBJ_ROUNDRECTFILL, FillData(kBlue, 0, 10, 20, 60, 45), QRect(QPoint(10, 20), QPoint(59, 44)), 1},
        {WB_OBJ_ELLIPSEFILL, FillData(kBlue, 0, 10, 20, 60, 45), QRect(QPoint(10, 20), QPoint(59, 44)), 1},
        {WB_OBJ_POLY, PolyData(kBlue, 0, 1, {{10, 20}, {60, 20}, {30, 45}}),
         QRect(QPoint(10, 20), QPoint(60, 45)), 1},
        {WB_OBJ_PEN, PolyData(kBlue, 0, 1, {{10, 20}, {60, 45}, {20, 40}}),
         QRect(QPoint(10, 20), QPoint(60, 45)), 1},
        {WB_OBJ_PENCIL, PolyData(kBlue, 0, 1, {{10, 20}, {60, 45}}), QRect(QPoint(10, 20), QPoint(60, 45)),
         1},
    };
    for (const Case& c : cases) {
        for (int zoom : {100, 200}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " zoom " << zoom);
            auto obj = Loaded(c.type, c.data);
            const QImage image = Paint(*obj, zoom, 100);
            const int k = zoom / 100;
            const QRect expected(c.at100.topLeft() * k, c.at100.bottomRight() * k + QPoint(k - 1, k - 1) * 0);
            const QRect ink = InkBounds(image);
            ASSERT_FALSE(ink.isNull());
            EXPECT_LE(std::abs(ink.left() - expected.left()), c.slack * k);
            EXPECT_LE(std::abs(ink.top() - expected.top()), c.slack * k);
            EXPECT_LE(std::abs(ink.right() - expected.right()), c.slack * k);
            EXPECT_LE(std::abs(ink.bottom() - expected.bottom()), c.slack * k);
            EXPECT_EQ(image.pixel(ink.topLeft() - QPoint(2, 2)), kWhiteRgb);
        }
    }
}

TEST(DrawObjPaint, ARectangleMatchesTheSameLinesDrawnDirectly)
{
    App();
    for (int zoom : {100, 200}) {
        auto obj = Loaded(WB_OBJ_RECT, BoxData(kBlue, 0, 3, 10, 20, 60, 45));
        const QImage drawn = Paint(*obj, zoom, 100);
        QImage direct = WhiteImage(200, 200);
        QPainter p(&direct);
        const int k = zoom / 100;
        p.setPen(QPen(QColor(0, 0, 255), 3 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawRect(QRectF(10 * k, 20 * k, 50 * k, 25 * k));
        p.end();
        EXPECT_EQ(CountPixels(drawn, kBlueRgb), CountPixels(direct, kBlueRgb)) << zoom;
        EXPECT_EQ(InkBounds(drawn), InkBounds(direct)) << zoom;
    }
}

TEST(DrawObjPaint, FilledKindsAndHatches)
{
    // A solid fill covers left..right-1 by top..bottom-1.
    auto solid = Loaded(WB_OBJ_RECTFILL, FillData(kBlue, 0, 10, 20, 60, 45));
    const QImage image = Paint(*solid, 100, 100);
    EXPECT_EQ(CountPixels(image, kBlueRgb), 50 * 25);
    EXPECT_EQ(InkBounds(image), QRect(10, 20, 50, 25));
    // A horizontal hatch inside the outline: rows of ink every 8 pixels, lined up with the top.
    auto hatch = Loaded(WB_OBJ_RECTFILL, FillData(kBlue, 5, 13, 21, 93, 81));
    const QImage hatched = Paint(*hatch, 100, 100);
    int inkedRows = 0;
    for (int y = 22; y < 80; ++y)
        inkedRows += hatched.pixel(50, y) == kBlueRgb;
    EXPECT_GE(inkedRows, 6);
    EXPECT_LE(inkedRows, 8);
    EXPECT_EQ(hatched.pixel(50, 22 + ((hatched.pixel(50, 22) == kBlueRgb) ? 1 : 0)), kWhiteRgb);
    // Fill style 7 and pen style 5 draw nothing.
    EXPECT_EQ(InkBounds(Paint(*Loaded(WB_OBJ_ELLIPSEFILL, FillData(kBlue, 7, 10, 20, 60, 45)), 100, 100)),
              QRect());
    EXPECT_EQ(InkBounds(Paint(*Loaded(WB_OBJ_RECT, BoxData(kBlue, 5, 1, 10, 20, 60, 45)), 100, 100)),
              QRect());
}

TEST(DrawObjPaint, ZoomFiftyHalvesCoordinatesAndKeepsPensAtLeastOne)
{
    auto line = Loaded(WB_OBJ_LINE, LineData(kBlue, 0, 1, 20, 40, 180, 40));
    const QImage image = Paint(*line, 50, 100);
    EXPECT_EQ(InkBounds(image), QRect(QPoint(10, 20), QPoint(90, 20)));
    auto thick = Loaded(WB_OBJ_LINE, LineData(kBlue, 0, 8, 20, 40, 180, 40));
    const QRect ink = InkBounds(Paint(*thick, 50, 100));
    EXPECT_EQ(ink.height(), 4);
}

TEST(DrawObjPaint, ArrowHeads)
{
    App();
    // Pointing right: the head fills the last 20 units before the second point.
    auto right = Loaded(WB_OBJ_ARROW, LineData(kBlue, 0, 1, 20, 100, 150, 100));
    QImage image = Paint(*right, 100, 100);
    EXPECT_EQ(image.pixel(145, 100), kBlueRgb);
    EXPECT_EQ(image.pixel(135, 97), kBlueRgb);
    EXPECT_EQ(image.pixel(40, 97), kWhiteRgb);
    EXPECT_NEAR(InkBounds(image).right(), 150, 1);
    // Pointing left: the head sits at the second point, on the left.
    auto left = Loaded(WB_OBJ_ARROW, LineData(kBlue, 0, 1, 150, 100, 20, 100));
    image = Paint(*left, 100, 100);
    EXPECT_EQ(image.pixel(35, 97), kBlueRgb);
    EXPECT_EQ(image.pixel(135, 97), kWhiteRgb);
    EXPECT_NEAR(InkBounds(image).left(), 20, 1);
    // Straight down: the head above the second point.
    auto down = Loaded(WB_OBJ_ARROW, LineData(kBlue, 0, 1, 100, 20, 100, 150));
    image = Paint(*down, 100, 100);
    EXPECT_EQ(image.pixel(97, 135), kBlueRgb);
    EXPECT_EQ(image.pixel(97, 40), kWhiteRgb);
    // At zoom 200 the head is twice as long.
    image = Paint(*right, 200, 100, 400, 300);
    EXPECT_EQ(image.pixel(270, 194), kBlueRgb);
    // Both points alike: no direction, so only the shaft, a dot.
    auto dot = Loaded(WB_OBJ_ARROW, LineData(kBlue, 0, 1, 50, 50, 50, 50));
    const QRect ink = InkBounds(Paint(*dot, 100, 100));
    EXPECT_LE(ink.width(), 2);
    EXPECT_LE(ink.height(), 2);
}

TEST(DrawObjPaint, PolygonsOfTwoAndThreePoints)
{
    auto two = Loaded(WB_OBJ_POLY, PolyData(kBlue, 0, 1, {{10, 10}, {100, 10}}));
    EXPECT_EQ(InkBounds(Paint(*two, 100, 100)), QRect(QPoint(10, 10), QPoint(100, 10)));
    auto three = Loaded(WB_OBJ_POLY, PolyData(kBlue, 0, 1, {{10, 10}, {100, 10}, {10, 100}}));
    const QImage image = Paint(*three, 100, 100);
    EXPECT_EQ(image.pixel(55, 55), kBlueRgb) << "the closing edge back to the first point";
    EXPECT_EQ(image.pixel(10, 55), kBlueRgb);
    EXPECT_EQ(image.pixel(30, 30), kWhiteRgb);
    // The pen's points are an open line: no closing edge.
    auto pen = Loaded(WB_OBJ_PEN, PolyData(kBlue, 0, 1, {{10, 10}, {100, 10}, {10, 100}}));
    EXPECT_EQ(Paint(*pen, 100, 100).pixel(10, 55), kWhiteRgb);
}

TEST(DrawObjPaint, TextInItsBoxAndAtAZoom)
{
    auto text = Loaded(WB_OBJ_TEXT, TextData(kBlue, -20, 10, 10, 190, 60, "Whiteboard"));
    const QRect ink100 = InkBounds(Paint(*text, 100, 100));
    ASSERT_FALSE(ink100.isNull());
    EXPECT_GE(ink100.left(), 10);
    EXPECT_GE(ink100.top(), 10);
    EXPECT_LE(ink100.bottom(), 10 + 20);
    const QRect ink200 = InkBounds(Paint(*text, 200, 100, 400, 200));
    EXPECT_NEAR(ink200.height(), 2 * ink100.height(), 3);
    // Invalid UTF-8 draws replacement characters rather than nothing.
    auto broken = Loaded(WB_OBJ_TEXT, TextData(kBlue, -20, 10, 10, 190, 60, "\xFF\xFE"));
    EXPECT_FALSE(InkBounds(Paint(*broken, 100, 100)).isNull());
    // A huge zoomed height is capped, and painting it ends.
    auto huge = Loaded(WB_OBJ_TEXT, TextData(kBlue, INT32_MIN + 1, 0, 0, 100, 100, "x"));
    Paint(*huge, 400, 100, 50, 50);
}

TEST(DrawObjPaint, HandlesInvertTheirSquares)
{
    auto line = Loaded(WB_OBJ_LINE, LineData(kBlue, 5, 1, 20, 20, 100, 20));
    App();
    QImage image = WhiteImage(200, 200);
    QPainter p(&image);
    line->DrawHandles(p);
    p.end();
    EXPECT_EQ(image.pixel(20, 20), qRgb(0, 0, 0));
    EXPECT_EQ(InkBounds(image), QRect(15, 15, 86 + 4, 10));
}

TEST(DrawObjPaint, ScratchBufferOnlyGrows)
{
    TWBScratchBuffer& scratch = TWBScratchBuffer::Instance();
    auto lock = scratch.Lock();
    const size_t before = scratch.Capacity();
    QPoint* big = scratch.Reserve(before + 100);
    EXPECT_EQ(scratch.Capacity(), before + 100);
    EXPECT_EQ(scratch.Reserve(3), big);
    EXPECT_EQ(scratch.Capacity(), before + 100);
}

} // namespace

namespace {

TEST(DrawObjPaint, IconOneThirtySixIsThirtyTwoPixelsAndOtherIdsDrawNothing)
{
    App();
    auto icon = Loaded(WB_OBJ_ICON, IconData(TIconObj::kIconId, 10, 20));
    ASSERT_TRUE(static_cast<TIconObj&>(*icon).HasPicture());
    EXPECT_EQ(InkBounds(Paint(*icon, 100, 100)), QRect(10, 20, 32, 32));
    EXPECT_EQ(InkBounds(Paint(*icon, 200, 100)), QRect(20, 40, 64, 64));
    EXPECT_EQ(icon->GetRect(), (WBRect{9, 19, 43, 53}));
    auto other = Loaded(WB_OBJ_ICON, IconData(137, 10, 20));
    EXPECT_FALSE(static_cast<TIconObj&>(*other).HasPicture());
    EXPECT_EQ(InkBounds(Paint(*other, 100, 100)), QRect());
}

} // namespace

namespace {

TEST(DrawObj, HitTestsAtTheEdgeOfTheRangeAndOfHugePolygons)
{
    auto line = Loaded(WB_OBJ_LINE, LineData(kBlue, 0, 255, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    EXPECT_EQ(line->HitHandle({INT32_MIN, INT32_MIN}), 0);
    EXPECT_EQ(line->HitHandle({INT32_MAX, INT32_MAX}), -1) << "the square's right edge lies outside it";
    EXPECT_TRUE(line->HitTest({0, 0}));
    // A region of this polygon would take billions of rows; the path answers at once.
    auto poly =
        Loaded(WB_OBJ_POLY,
               PolyData(kBlue, 0, 1, {{INT32_MIN, INT32_MIN}, {INT32_MAX, 0}, {0, INT32_MAX}, {-5, 3}}));
    EXPECT_TRUE(poly->HitTest({100, 100}));
    EXPECT_FALSE(poly->HitTest({-1000000000, 1000000000}));
}

} // namespace

namespace {

TEST(DrawObj, CopyFromTakesEverythingButTheId)
{
    auto text = Loaded(WB_OBJ_TEXT, TextData(kBlue, -18, 10, 20, 110, 70, "copy"), 3);
    auto copy = TDrawObj::Create(WB_OBJ_TEXT, 4);
    copy->CopyFrom(*text);
    EXPECT_EQ(copy->GetId(), 4u);
    EXPECT_EQ(copy->GetText(), "copy");
    EXPECT_EQ(copy->GetFont(), text->GetFont());
    EXPECT_EQ(copy->Points(), text->Points());
    EXPECT_EQ(Saved(*copy), Saved(*text));
}

} // namespace
