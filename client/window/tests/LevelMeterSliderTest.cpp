#include "DBProgressCtrl.h"
#include "DBSliderCtrl.h"
#include "SkinFiles.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "window_controls_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kGrey = 0xFF808080;

// ---- Level meter ----------------------------------------------------------

TEST(LevelMeter, FullMeterShowsGreenYellowRedSegmentsWithGaps)
{
    const QImage m = CDBProgressCtrl::Render(55, 5, 0, 100, 100);
    ASSERT_EQ(m.size(), QSize(55, 5));
    // Inner area x 1..53, y 1..3: segments 3 wide from x = 1 every 4 pixels.
    // Right edge of segment k (from the inner left) is 4k + 3 against W = 53:
    // green below 31.8, yellow below 42.4, red from there.
    for (int k = 0; k < 14; ++k) {
        const int right = 4 * k + 3;
        const QRgb expected = right * 10 < 53 * 6   ? CDBProgressCtrl::kGreen
                              : right * 10 < 53 * 8 ? CDBProgressCtrl::kYellow
                                                    : CDBProgressCtrl::kRed;
        for (int x = 1 + 4 * k; x < std::min(1 + 4 * k + 3, 54); ++x)
            for (int y = 1; y <= 3; ++y)
                ASSERT_EQ(m.pixel(x, y), expected) << "segment " << k << " at " << x << "," << y;
        if (4 * k + 4 < 53) {
            EXPECT_EQ(m.pixel(1 + 4 * k + 3, 2), kWhite) << "gap after segment " << k;
        }
    }
    // By hand: the last red and yellow segments and the last green one.
    EXPECT_EQ(m.pixel(53, 2), CDBProgressCtrl::kRed);
    EXPECT_EQ(m.pixel(41, 2), CDBProgressCtrl::kRed);
    EXPECT_EQ(m.pixel(39, 2), CDBProgressCtrl::kYellow);
    EXPECT_EQ(m.pixel(33, 2), CDBProgressCtrl::kYellow);
    EXPECT_EQ(m.pixel(31, 2), CDBProgressCtrl::kGreen);
    // Frame: grey top and left, white bottom and right.
    for (int x = 0; x < 54; ++x)
        EXPECT_EQ(m.pixel(x, 0), kGrey) << x;
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(m.pixel(0, y), kGrey) << y;
    for (int x = 0; x < 55; ++x)
        EXPECT_EQ(m.pixel(x, 4), kWhite) << x;
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(m.pixel(54, y), kWhite) << y;
}

TEST(LevelMeter, LitPartFollowsThePositionAndEmptyRangesShowNothing)
{
    // clang-format off
    const struct
    {
        int low, high, position;
        int litWidth; // pixels of the window the lit part reaches
    } cases[] = {
        {0, 100, 0, 0},
        {0, 100, 50, 27},   // 55 x 50 / 100 = 27.5, truncated
        {0, 100, 20, 11},
        {50, 50, 50, 0},    // high equals low: nothing lit
        {0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 55},
        {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0, 27},
    };
    // clang-format on
    for (const auto& c : cases) {
        const QImage m = CDBProgressCtrl::Render(55, 5, c.low, c.high, c.position);
        for (int x = 1; x < 54; ++x) {
            const bool inSegment = (x - 1) % 4 != 3;
            const bool lit = inSegment && x < c.litWidth;
            EXPECT_EQ(m.pixel(x, 2) != kWhite, lit)
                << c.low << ".." << c.high << " at " << c.position << ", x " << x;
        }
    }
}

TEST(LevelMeter, WidgetKeepsItsPositionInTheRangeAndPaintsIt)
{
    App();
    QWidget parent;
    CDBProgressCtrl meter;
    meter.Create(QRect(10, 10, 55, 5), &parent);
    meter.SetRange(0, 100);
    EXPECT_EQ(meter.SetPos(150), 0);
    EXPECT_EQ(meter.GetPos(), 100);
    meter.SetPos(-5);
    EXPECT_EQ(meter.GetPos(), 0);
    meter.SetPos(100);
    EXPECT_EQ(meter.grab().toImage().convertToFormat(QImage::Format_RGB32),
              CDBProgressCtrl::Render(55, 5, 0, 100, 100).convertToFormat(QImage::Format_RGB32));
    meter.SetPos(0);
    const QImage empty = meter.grab().toImage();
    for (int x = 1; x < 54; ++x)
        for (int y = 1; y < 4; ++y)
            ASSERT_EQ(empty.pixel(x, y), kWhite) << "only the white field and its frame at 0";
}

// ---- Slider geometry --------------------------------------------------------

TEST(SliderGeometry, ThumbCentreFromPosition)
{
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    // clang-format off
    const struct
    {
        int start, length, thumb, minimum, maximum, position, centre;
    } cases[] = {
        {0, 55, 10, 0, 100, 0, 5},
        {0, 55, 10, 0, 100, 100, 50},
        {0, 55, 10, 0, 100, 50, 27},   // 5 + 2250 / 100, truncated
        {0, 55, 10, 0, 100, 33, 19},   // 5 + 1485 / 100
        {0, 55, 10, 0, 100, -10, 5},   // clamped to the start
        {0, 55, 10, 0, 100, 150, 50},  // clamped to the end
        {0, 55, 11, 0, 100, 100, 49},  // odd thumb: 5 + 44 x 100 / 100
        {7, 55, 10, 0, 100, 0, 12},
        {0, 55, 10, 100, 0, 0, 50},    // reversed range
        {0, 55, 10, 40, 40, 40, 5},    // empty range: at the minimum
        {0, 8, 10, 0, 100, 100, 5},    // channel shorter than the thumb
        {0, 10, 10, 0, 100, 100, 5},   // channel as long as the thumb
        {0, 55, 10, kMin, kMax, kMax, 50},
        {0, 55, 10, kMin, kMax, 0, 27},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(CDBSliderCtrl::ThumbCentreFor(c.start, c.length, c.thumb, c.minimum, c.maximum, c.position),
                  c.centre)
            << c.start << "+" << c.length << " thumb " << c.thumb << " range " << c.minimum << ".."
            << c.maximum << " pos " << c.position;
}

TEST(SliderGeometry, PositionFromPointer)
{
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    // clang-format off
    const struct
    {
        int start, length, thumb, minimum, maximum, p, position;
    } cases[] = {
        {0, 55, 10, 0, 100, 5, 0},
        {0, 55, 10, 0, 100, 50, 100},
        {0, 55, 10, 0, 100, 27, 48},   // 2200 / 45 = 48.9, truncated
        {0, 55, 10, 0, 100, 28, 51},   // 2300 / 45 = 51.1
        {0, 55, 10, 0, 100, 0, 0},     // -11 clamped
        {0, 55, 10, 0, 100, 200, 100}, // clamped
        {0, 55, 10, 100, 0, 27, 52},   // 100 - 48.9 truncated toward zero
        {0, 55, 10, 100, 0, 0, 100},   // clamped into 0..100 the other way round
        {0, 55, 10, 40, 40, 30, 40},   // empty range
        {0, 8, 10, 0, 100, 4, 0},      // channel shorter than the thumb
        {0, 55, 10, kMin, kMax, 50, kMax},
        {0, 55, 10, kMin, kMax, 5, kMin},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(CDBSliderCtrl::PositionFor(c.start, c.length, c.thumb, c.minimum, c.maximum, c.p),
                  c.position)
            << "range " << c.minimum << ".." << c.maximum << " pointer " << c.p;
}

// ---- Slider behaviour -------------------------------------------------------

constexpr QRgb kFilled = 0xFF2F6FB5;
constexpr QRgb kEmpty = 0xFF9AA7B8;
constexpr QRgb kThumbFaces[4] = {0xFF101010, 0xFF202020, 0xFF303030, 0xFF404040};

// A program folder with the panel's slider pictures: channels 30 x 6 and a
// thumb strip of four 10 x 14 faces, one colour each.
class SliderTest : public ::testing::Test
{
protected:
    // The widgets below are members: the application must exist before them.
    static void SetUpTestSuite() { App(); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("Skins/Pavistra/DlgLeft");
        const QString p = dir.path() + "/Skins/Pavistra/DlgLeft/";
        QImage filled(30, 6, QImage::Format_RGB32), empty(30, 6, QImage::Format_RGB32);
        filled.fill(kFilled);
        empty.fill(kEmpty);
        QImage thumb(40, 14, QImage::Format_RGB32);
        for (int s = 0; s < 4; ++s)
            for (int x = 0; x < 10; ++x)
                for (int y = 0; y < 14; ++y)
                    thumb.setPixel(s * 10 + x, y, kThumbFaces[s]);
        ASSERT_TRUE(filled.save(p + "DBSliderCtrlChannelLeft.bmp", "BMP"));
        ASSERT_TRUE(empty.save(p + "DBSliderCtrlChannelRight.bmp", "BMP"));
        ASSERT_TRUE(thumb.save(p + "DBSliderCtrlThumb.bmp", "BMP"));
        SetSkinProgramFolder(dir.path());
        parent.resize(100, 40);
        ASSERT_TRUE(slider.Create("Skins\\Pavistra\\DlgLeft\\DBSliderCtrlChannelLeft.bmp",
                                  "Skins\\Pavistra\\DlgLeft\\DBSliderCtrlChannelRight.bmp",
                                  "Skins\\Pavistra\\DlgLeft\\DBSliderCtrlThumb.bmp", QRect(0, 0, 55, 14),
                                  &parent, 0, true));
        slider.SetRange(0, 100, true);
        slider.SetScrollHandler(
            [this](CDBSliderCtrl&, int code, int position) { heard.emplace_back(code, position); });
        parent.show();
    }
    void TearDown() override { SetSkinProgramFolder(QString()); }

    void Mouse(QEvent::Type type, int x, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF at(x, 7);
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button)
                                      : type == QEvent::MouseMove && slider.IsDragging()
                                          ? Qt::MouseButtons(Qt::LeftButton)
                                          : Qt::NoButton;
        QMouseEvent event(type, at, slider.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                          held, Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    }
    QImage Picture() { return slider.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QTemporaryDir dir;
    QWidget parent;
    CDBSliderCtrl slider;
    std::vector<std::pair<int, int>> heard;
};

TEST_F(SliderTest, PaintsFilledChannelBeforeTheThumbAndEmptyAfter)
{
    slider.SetPos(50);
    EXPECT_EQ(slider.ChannelRect(), QRect(0, 4, 55, 6));
    EXPECT_EQ(slider.ThumbRect(), QRect(22, 0, 10, 14));
    const QImage m = Picture();
    EXPECT_EQ(m.pixel(1, 1), QColor(239, 240, 244).rgb()) << "background";
    EXPECT_EQ(m.pixel(10, 5), kFilled);
    EXPECT_EQ(m.pixel(21, 9), kFilled);
    EXPECT_EQ(m.pixel(33, 5), kEmpty);
    EXPECT_EQ(m.pixel(54, 9), kEmpty);
    EXPECT_EQ(m.pixel(10, 3), QColor(239, 240, 244).rgb()) << "above the channel";
    EXPECT_EQ(m.pixel(26, 0), kThumbFaces[CDBSliderCtrl::StateNormal]);
    EXPECT_EQ(m.pixel(31, 13), kThumbFaces[CDBSliderCtrl::StateNormal]);
}

TEST_F(SliderTest, ClickOnTheChannelMovesTheThumbButTellsNothingUntilMoveOrRelease)
{
    Mouse(QEvent::MouseButtonPress, 40);
    EXPECT_EQ(slider.GetPos(), 77); // (40 - 5) x 100 / 45
    EXPECT_EQ(slider.GetState(), CDBSliderCtrl::StatePressed);
    EXPECT_TRUE(heard.empty()) << "no notification on a press";
    EXPECT_EQ(Picture().pixel(slider.ThumbRect().center()), kThumbFaces[CDBSliderCtrl::StatePressed]);

    Mouse(QEvent::MouseMove, 45);
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{5, 88}}));
    Mouse(QEvent::MouseMove, 90); // beyond the slider: clamped
    EXPECT_EQ(heard.back(), std::make_pair(5, 100));
    Mouse(QEvent::MouseMove, 45);
    heard.clear();

    // Released over the thumb (centre 5 + 88 x 45 / 100 = 44): it stays hot.
    Mouse(QEvent::MouseButtonRelease, 45);
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{4, 88}, {8, 0}}));
    EXPECT_EQ(slider.GetState(), CDBSliderCtrl::StateHot);
    EXPECT_FALSE(slider.IsDragging());
    EXPECT_EQ(Picture().pixel(slider.ThumbRect().center()), kThumbFaces[CDBSliderCtrl::StateHot]);

    // Hot until the pointer leaves the thumb.
    heard.clear();
    Mouse(QEvent::MouseMove, 46);
    EXPECT_EQ(slider.GetState(), CDBSliderCtrl::StateHot);
    Mouse(QEvent::MouseMove, 10);
    EXPECT_EQ(slider.GetState(), CDBSliderCtrl::StateNormal);
    EXPECT_TRUE(heard.empty()) << "hovering tells nothing";
}

TEST_F(SliderTest, ReleaseWithoutMoveReportsThePositionOnce)
{
    Mouse(QEvent::MouseButtonPress, 20);
    Mouse(QEvent::MouseButtonRelease, 50);
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{4, 33}, {8, 0}})); // (20 - 5) x 100 / 45
    EXPECT_EQ(slider.GetState(), CDBSliderCtrl::StateNormal) << "released away from the thumb";
}

TEST_F(SliderTest, PressOnTheThumbDragsFromWhereItIs)
{
    slider.SetPos(50);
    Mouse(QEvent::MouseButtonPress, 25);
    EXPECT_EQ(slider.GetPos(), 50) << "a press on the thumb does not move it";
    EXPECT_TRUE(slider.IsDragging());
    Mouse(QEvent::MouseMove, 5);
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{5, 0}}));
    // A right button neither starts nor ends a drag.
    Mouse(QEvent::MouseButtonRelease, 5, Qt::RightButton);
    EXPECT_TRUE(slider.IsDragging());
}

TEST_F(SliderTest, DisabledSliderDrawsTheFourthImageAndIgnoresTheMouse)
{
    slider.SetPos(30);
    slider.setEnabled(false);
    EXPECT_EQ(slider.GetState(), CDBSliderCtrl::StateDisabled);
    EXPECT_EQ(Picture().pixel(slider.ThumbRect().center()), kThumbFaces[CDBSliderCtrl::StateDisabled]);
    Mouse(QEvent::MouseButtonPress, 50);
    Mouse(QEvent::MouseMove, 40);
    Mouse(QEvent::MouseButtonRelease, 40);
    EXPECT_EQ(slider.GetPos(), 30);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(slider.GetState(), CDBSliderCtrl::StateDisabled);
    slider.setEnabled(true);
    EXPECT_EQ(slider.GetState(), CDBSliderCtrl::StateNormal);
}

TEST_F(SliderTest, SetPosNeitherClampsNorNotifies)
{
    slider.SetPos(250);
    EXPECT_EQ(slider.GetPos(), 250);
    EXPECT_EQ(slider.ThumbRect().left(), 45) << "drawn at the end";
    EXPECT_TRUE(heard.empty());
}

TEST(SliderCreate, DisabledParentGivesTheDisabledStateFromTheStart)
{
    App();
    QWidget parent;
    parent.setEnabled(false);
    CDBSliderCtrl slider;
    slider.Create("missing.bmp", "missing.bmp", "missing.bmp", QRect(0, 0, 55, 14), &parent, 0, true);
    EXPECT_EQ(slider.GetState(), CDBSliderCtrl::StateDisabled);
    parent.show();
    EXPECT_FALSE(slider.grab().isNull()) << "a slider without pictures still paints";
}

} // namespace
