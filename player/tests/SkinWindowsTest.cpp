#include "DBPopupDialog.h"
#include "DBTitledDialog.h"
#include "PlayerSkin.h"
#include "SkinBitmap.h"
#include "TestApp.h"

#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

using ostrel::CDBTitledDialog;
using ostrel::LoadPlayerBitmap;
using ostrel::PlayerPopupMetrics;

namespace {

// A player popup dialog that counts the caption buttons' commands.
class CountingPopup : public CDBPopupDialog
{
public:
    explicit CountingPopup(unsigned style) : CDBPopupDialog("CTest", style, nullptr, PlayerPopupMetrics())
    {
        resize(400, 300);
    }
    void OnCommand(unsigned id) override { commands.push_back(id); }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(this, &event);
        QCoreApplication::processEvents();
    }
    std::vector<unsigned> commands;
};

} // namespace

TEST(PlayerSkin, PicturesAreCompiledInAtTheirSizes)
{
    TestApp();
    const struct
    {
        int id, w, h;
    } pictures[] = {{227, 1024, 38}, {214, 8, 730}, {215, 9, 730}, {213, 1008, 7}, {216, 164, 32},
                    {220, 132, 32},  {499, 9, 26},  {500, 45, 26}, {503, 6, 13},   {508, 5, 4},
                    {510, 21, 4},    {504, 18, 5},  {509, 7, 9},   {223, 132, 33}, {224, 562, 19},
                    {226, 562, 19},  {225, 36, 19}, {501, 69, 23}, {502, 69, 23}};
    for (const auto& p : pictures)
        EXPECT_EQ(LoadPlayerBitmap(p.id).size(), QSize(p.w, p.h)) << p.id;
    EXPECT_TRUE(LoadPlayerBitmap(12345).isNull());
    EXPECT_TRUE(LoadPlayerBitmap(-1).isNull());
}

TEST(PlayerSkin, ShortBarShowsTheWholeTailAndTheHeadOverTheLeftHalf)
{
    TestApp();
    // Head [0, 10), middle [10, 20), tail [20, 40): every column its own colour.
    QImage source(40, 4, QImage::Format_RGB32);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 4; ++y)
            source.setPixel(x, y, qRgb(x * 6, 100, 200));
    CSkinBitmap bar;
    bar.Attach(source, 10, 20, true);
    // 16 is under twice the shorter end part (10): the 20-wide tail at 16 - 20
    // = -4, so columns 4..19 of it, then the head over x < 8.
    QImage out(16, 4, QImage::Format_RGB32);
    QPainter p(&out);
    bar.Draw(p, 0, 0, 16, 4);
    p.end();
    for (int x = 0; x < 16; ++x) {
        const int column = x < 8 ? x : 20 + x + 4;
        EXPECT_EQ(out.pixel(x, 2), source.pixel(column, 2)) << x;
    }
}

TEST(PlayerSkin, PopupDialogFrameAndOutline)
{
    TestApp();
    CountingPopup dialog(kStyleSysMenu | kStyleMinimizeBox);
    dialog.show();
    EXPECT_EQ(dialog.CaptionHeight(), 38);
    EXPECT_EQ(dialog.ClientRect(), QRect(7, 38, 400 - 16, 300 - 46));
    EXPECT_EQ(dialog.CaptionStrip(), QRect(7, 0, 400 - 16, 38));
    EXPECT_EQ(dialog.Buttons().CloseButton().HitRect(), QRect(400 - 38, 8, 25, 25));
    EXPECT_EQ(dialog.Buttons().MinButton().HitRect(), QRect(400 - 63, 8, 25, 25));
    EXPECT_EQ(dialog.ToolTipFor(kCmdClose), QStringLiteral("关闭"));
    EXPECT_EQ(dialog.ToolTipFor(kCmdMinimize), QStringLiteral("最小化窗口"));
    EXPECT_FALSE(dialog.Buttons().HasMax());
    const QImage shot = dialog.grab().toImage();
    EXPECT_EQ(shot.pixel(200, 150), 0xFFC0C0C0u) << "grey face";
    EXPECT_EQ(shot.pixel(200, 10), LoadPlayerBitmap(227).pixel(664, 10)) << "caption tail, head on top";
    EXPECT_FALSE(dialog.mask().contains(QPoint(1, 1))) << "40 x 40 rounded corners";
    EXPECT_FALSE(dialog.mask().contains(QPoint(5, 5)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(20, 20)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(200, 0)));
}

TEST(PlayerSkin, PopupWithoutSystemMenuHasNoCaptionButtons)
{
    TestApp();
    CountingPopup dialog(kStyleMinimizeBox | kStyleMaximizeBox);
    dialog.show();
    EXPECT_FALSE(dialog.Buttons().HasClose());
    EXPECT_FALSE(dialog.Buttons().HasMaxMin());
    for (QPoint at : {QPoint(400 - 25, 20), QPoint(400 - 50, 20)}) {
        dialog.Mouse(QEvent::MouseMove, at);
        dialog.Mouse(QEvent::MouseButtonPress, at);
        EXPECT_EQ(CSysButton::CapturedButton(), nullptr);
        dialog.Mouse(QEvent::MouseButtonRelease, at);
    }
    EXPECT_TRUE(dialog.commands.empty());
    EXPECT_EQ(dialog.Buttons().MinButton().GetState(), CSysButton::Normal);
}

TEST(PlayerSkin, MinimiseButtonOfAMaximiseOnlyStyleIsDisabledAndDeaf)
{
    TestApp();
    CountingPopup dialog(kStyleSysMenu | kStyleMaximizeBox);
    dialog.show();
    CSysButton& minimise = dialog.Buttons().MinButton();
    ASSERT_EQ(minimise.GetCommandId(), kCmdMinimize);
    EXPECT_EQ(minimise.GetState(), CSysButton::Disabled);
    const QPoint at(400 - 50, 20);
    dialog.Mouse(QEvent::MouseMove, at);
    dialog.Mouse(QEvent::MouseButtonPress, at);
    dialog.Mouse(QEvent::MouseButtonRelease, at);
    EXPECT_EQ(minimise.GetState(), CSysButton::Disabled);
    EXPECT_TRUE(dialog.commands.empty());
}

TEST(PlayerSkin, CloseButtonCommandsOnlyOnReleaseInside)
{
    TestApp();
    CountingPopup dialog(kStyleSysMenu | kStyleMinimizeBox);
    dialog.show();
    CSysButton& close = dialog.Buttons().CloseButton();
    const QPoint inside(400 - 25, 20), outside(200, 150);
    dialog.Mouse(QEvent::MouseMove, inside);
    dialog.Mouse(QEvent::MouseButtonPress, inside);
    EXPECT_EQ(close.GetState(), CSysButton::Pressed);
    dialog.Mouse(QEvent::MouseMove, outside);
    dialog.Mouse(QEvent::MouseButtonRelease, outside);
    EXPECT_TRUE(dialog.commands.empty()) << "released outside: no command";
    EXPECT_EQ(close.GetState(), CSysButton::Normal);

    dialog.Mouse(QEvent::MouseMove, inside);
    dialog.Mouse(QEvent::MouseButtonPress, inside);
    dialog.Mouse(QEvent::MouseButtonRelease, inside);
    EXPECT_EQ(dialog.commands, std::vector<unsigned>{kCmdClose});
    EXPECT_EQ(close.GetState(), CSysButton::Hover) << "the hover picture stays";
    dialog.Mouse(QEvent::MouseMove, outside);
    EXPECT_EQ(CSysButton::CapturedButton(), nullptr);
}

TEST(PlayerSkin, TitledDialogDragBandAndBackground)
{
    TestApp();
    CDBTitledDialog dialog("CMessageBox");
    dialog.resize(300, 120);
    EXPECT_TRUE(dialog.InDragBand(QPoint(10, 27)));
    EXPECT_FALSE(dialog.InDragBand(QPoint(10, 28)));
    EXPECT_FALSE(dialog.InDragBand(QPoint(300, 5))) << "outside the client width";

    QImage shot(300, 120, QImage::Format_RGB32);
    QPainter p(&shot);
    dialog.PaintBackground(p);
    p.end();
    const QImage band = LoadPlayerBitmap(499), end = LoadPlayerBitmap(500);
    EXPECT_EQ(shot.pixel(150, 60), CDBTitledDialog::kFace);
    EXPECT_EQ(shot.pixel(9 * 3 + 2, 12), band.pixel(2, 12)) << "title band tiled";
    EXPECT_EQ(shot.pixel(300 - 45 + 40, 12), end.pixel(40, 12)) << "its right end";
    EXPECT_EQ(shot.pixel(2, 26 + 13 + 3), LoadPlayerBitmap(503).pixel(2, 3)) << "left border";
    EXPECT_EQ(shot.pixel(300 - 3, 60), LoadPlayerBitmap(508).pixel(2, 2)) << "right border";
    EXPECT_EQ(shot.pixel(21 + 5, 118), LoadPlayerBitmap(510).pixel(5, 2)) << "bottom border";
    EXPECT_EQ(shot.pixel(300 - 10, 118), LoadPlayerBitmap(510).pixel(290 % 21, 2))
        << "tiled up to the corner, no gap";
    EXPECT_EQ(shot.pixel(3, 117), LoadPlayerBitmap(504).pixel(3, 2)) << "bottom-left corner";
    EXPECT_EQ(shot.pixel(300 - 2, 119), LoadPlayerBitmap(509).pixel(5, 8)) << "bottom-right corner";
}
