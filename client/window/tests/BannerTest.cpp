#include "BmpButton.h"
#include "ClientSettings.h"
#include "ColourButton.h"
#include "DlgBanner.h"
#include "DlgBannerSet.h"
#include "WaitUntil.h"
#include "WindowTestApp.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QRect kWorkArea(0, 0, 1000, 700);

// Runs the posted events the worker sent (frame ready, passes done).
void Drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

struct Banner : ::testing::Test
{
    QApplication& app = WindowTestApp();
    CDlgBanner banner;

    Banner()
    {
        banner.CreateIn(kWorkArea);
        // The test moves the text itself; the worker only waits to be stopped.
        banner.SetStepInterval(kInfinite);
    }
    int TextWidth(const QString& text) const
    {
        return QFontMetrics(banner.TextFont()).horizontalAdvance(text);
    }
    // Steps until the passes drop; the number of steps taken.
    int StepsForOnePass()
    {
        const int before = banner.PassesLeft();
        int steps = 0;
        while (banner.PassesLeft() == before && steps < 100000) {
            banner.Step();
            ++steps;
        }
        return steps;
    }
};

TEST(BannerRule, TextMovesTwoPixelsAndReentersAtTheRightEdgeOncePastTheMargin)
{
    struct Case
    {
        int position, passes, textWidth, clientWidth;
        int wantPosition, wantPasses;
    } cases[] = {
        {700, 5, 300, 700, 698, 5},   // first step from the right edge
        {-308, 5, 300, 700, -310, 5}, // -310 is not below -10 - 300
        {-309, 5, 300, 700, 700, 4},  // -311 is: back to the right edge, one pass used
        {-310, 1, 300, 700, 700, 0},  // the last pass
        {0, 3, 0, 50, -2, 3},         // empty width: leaves once below -10
        {-9, 3, 0, 50, 50, 2},
    };
    for (const Case& c : cases) {
        int position = c.position, passes = c.passes;
        CDlgBanner::MoveText(position, passes, c.textWidth, c.clientWidth);
        EXPECT_EQ(position, c.wantPosition) << "from " << c.position;
        EXPECT_EQ(passes, c.wantPasses) << "from " << c.position;
    }
}

TEST_F(Banner, SitsOnTheBottom60PixelsOfTheWorkAreaLess150OnEachSide)
{
    EXPECT_EQ(banner.geometry(), QRect(150, 640, 700, 60));
    EXPECT_TRUE(banner.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(banner.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(banner.isVisible());
}

TEST_F(Banner, FivePassesEachEnteringAtTheRightEdgeThenHidden)
{
    const std::string text = "Quillon 会议";
    banner.Show(text, 5);
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.TextPosition(), 700);
    const int width = TextWidth(QString::fromStdString(text));
    // Each pass: from 700 down to below -10 - width, 2 pixels a step.
    const int expectedSteps = (700 + 10 + width) / 2 + 1;
    for (int pass = 5; pass >= 1; --pass) {
        EXPECT_EQ(banner.PassesLeft(), pass);
        EXPECT_EQ(StepsForOnePass(), expectedSteps) << "pass " << pass;
        EXPECT_EQ(banner.TextPosition(), 700);
        Drain();
        EXPECT_TRUE(banner.isVisible()) << "pass " << pass;
    }
    EXPECT_EQ(banner.PassesLeft(), 0);
    banner.Step(); // asks the window to hide
    Drain();
    EXPECT_FALSE(banner.isVisible());
    EXPECT_FALSE(banner.IsScrolling());
}

TEST_F(Banner, ANewTextMidScrollRestartsAtTheRightEdgeWithItsPassesAndColour)
{
    banner.SetTextColor(0x0000FF); // red
    banner.Show("first", 800000);
    for (int i = 0; i < 100; ++i)
        banner.Step();
    EXPECT_EQ(banner.TextPosition(), 500);
    banner.SetTextColor(0xFF0000); // blue
    banner.Show("second", 8);
    EXPECT_EQ(banner.TextPosition(), 700);
    EXPECT_EQ(banner.PassesLeft(), 8);
    // Ten steps: the text's left edge last drawn at x = 682, in the new colour.
    for (int i = 0; i < 10; ++i)
        banner.Step();
    EXPECT_EQ(banner.TextPosition(), 680);
    const QImage picture = banner.FinishedPicture();
    bool blue = false, red = false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 682; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            blue |= c.blue() > 200 && c.red() < 60 && c.green() < 60;
            red |= c.red() > 200 && c.blue() < 60 && c.green() < 60;
        }
    EXPECT_TRUE(blue);
    EXPECT_FALSE(red);
}

TEST(BannerSkin, WithoutItsPictureTheStripIsPlainBehindTheText)
{
    WindowTestApp();
    QTemporaryDir empty;
    SetSkinProgramFolder(empty.path());
    CDlgBanner banner;
    SetSkinProgramFolder(QStringLiteral(QUILLON_DIST_FOLDER));
    banner.CreateIn(kWorkArea);
    banner.SetStepInterval(kInfinite);
    banner.Show("x", 1);
    banner.Step();
    const QImage picture = banner.FinishedPicture();
    ASSERT_EQ(picture.size(), QSize(700, 60));
    EXPECT_EQ(picture.pixel(0, 0), CDlgBanner::kPlainBackground);
    EXPECT_EQ(picture.pixel(350, 59), CDlgBanner::kPlainBackground);
}

TEST_F(Banner, AnEmptyTextChangesNothing)
{
    banner.Show("x", 5);
    banner.Step();
    banner.Show("", 8);
    EXPECT_EQ(banner.PassesLeft(), 5);
    EXPECT_EQ(banner.TextPosition(), 698);
    EXPECT_TRUE(banner.IsScrolling());
}

TEST_F(Banner, AClickHidesTheStripAndStopsTheWorker)
{
    banner.Show("click me", 5);
    ASSERT_TRUE(banner.IsScrolling());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(160, 650), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&banner, &press);
    EXPECT_FALSE(banner.isVisible());
    EXPECT_FALSE(banner.IsScrolling());
}

TEST(BannerWorker, HideEndsTheRunningWorkerWithinAStep)
{
    WindowTestApp();
    CDlgBanner banner;
    banner.CreateIn(kWorkArea);
    banner.Show("running", 800000);
    // The real worker moves the text on its own.
    ASSERT_TRUE(WaitUntil([&] { return banner.TextPosition() < 690; }));
    const auto start = std::chrono::steady_clock::now();
    banner.Hide();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(banner.IsScrolling());
    // One 10 ms step and its drawing; the bound only catches a worker that ignores the stop.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    const int at = banner.TextPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(banner.TextPosition(), at);
}

// Show, Hide, painting and the worker's steps at once: AddressSanitizer and
// ThreadSanitizer builds see every shared access.
TEST(BannerWorker, ShowHideAndPaintingTogetherStayClean)
{
    WindowTestApp();
    CDlgBanner banner;
    banner.CreateIn(kWorkArea);
    banner.SetStepInterval(1);
    for (int round = 0; round < 60; ++round) {
        banner.SetTextColor(uint32_t(round * 0x010203));
        banner.Show(round % 2 ? "短文本" : "a somewhat longer banner text that crosses", 1 + round % 3);
        for (int i = 0; i < 3; ++i) {
            banner.repaint();
            Drain();
            (void)banner.FinishedPicture();
        }
        if (round % 3 == 0)
            banner.Hide();
    }
    banner.Hide();
    EXPECT_FALSE(banner.IsScrolling());
}

// ---- Banner settings ------------------------------------------------------

TEST(BannerSettings, RadioMappingBothWays)
{
    const std::pair<int, int> toRadio[] = {{5, 0}, {8, 1}, {800000, 2}, {0, 0}, {7, 0}, {-8, 0}, {800001, 0}};
    for (auto [passes, radio] : toRadio)
        EXPECT_EQ(CDlgBannerSet::RadioForPasses(passes), radio) << passes;
    EXPECT_EQ(CDlgBannerSet::PassesForRadio(0), 5);
    EXPECT_EQ(CDlgBannerSet::PassesForRadio(1), 8);
    EXPECT_EQ(CDlgBannerSet::PassesForRadio(2), 800000);
}

struct BannerSettingsDialog : ::testing::Test
{
    QApplication& app = WindowTestApp();
    PackSelection pack{1252};
    ClientSettings settings;

    // Runs the dialog modally; `act` runs once it shows.
    template <class F> int Run(CDlgBannerSet& dialog, F act)
    {
        QTimer::singleShot(0, &dialog, [&] { act(); });
        return dialog.DoModal();
    }
};

TEST_F(BannerSettingsDialog, OpensOnTheRememberedPassesAndStoredColour)
{
    settings.ColorBannerFont = 0x00336699;
    CDlgBannerSet dialog(800000, settings);
    Run(dialog, [&] {
        EXPECT_TRUE(dialog.Radio(2)->isChecked());
        EXPECT_EQ(dialog.ColourPicker()->Colour(), QColor(0x99, 0x66, 0x33));
        EXPECT_EQ(dialog.TextEdit()->maxLength(), 100);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Banner"));
        dialog.reject();
    });
}

TEST_F(BannerSettingsDialog, OkStoresTheColourAndReturnsTextAndPasses)
{
    CDlgBannerSet dialog(5, settings);
    const int result = Run(dialog, [&] {
        dialog.TextEdit()->setText(QStringLiteral("Welcome 欢迎"));
        dialog.Radio(1)->setChecked(true);
        dialog.ColourPicker()->Pick(QColor(1, 2, 3));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &enter);
    });
    EXPECT_EQ(result, CDBDialog::kIdOk);
    EXPECT_EQ(dialog.Text(), "Welcome 欢迎");
    EXPECT_EQ(dialog.Passes(), 8);
    EXPECT_EQ(dialog.Colour(), 0x030201u);
    EXPECT_EQ(settings.ColorBannerFont, 0x030201u);
}

TEST_F(BannerSettingsDialog, AnEmptyTextIsReturnedAllTheSame)
{
    CDlgBannerSet dialog(8, settings);
    const int result = Run(dialog, [&] { dialog.OkButton()->click(); });
    EXPECT_EQ(result, CDBDialog::kIdOk);
    EXPECT_EQ(dialog.Text(), "");
    EXPECT_EQ(dialog.Passes(), 8);
}

TEST_F(BannerSettingsDialog, CancelLeavesTheStoredColour)
{
    settings.ColorBannerFont = 0x123456;
    CDlgBannerSet dialog(5, settings);
    const int result = Run(dialog, [&] {
        dialog.ColourPicker()->Pick(QColor(9, 9, 9));
        dialog.reject();
    });
    EXPECT_EQ(result, CDBDialog::kIdCancel);
    EXPECT_EQ(settings.ColorBannerFont, 0x123456u);
}

} // namespace
