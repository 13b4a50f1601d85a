#include "CommonButton.h"
#include "ImageButton.h"
#include "PlayerSkin.h"
#include "TestApp.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using ostrel::CImageButton;
using ostrel::kHandCursor;

namespace {

void Click(QWidget* w, QEvent::Type type)
{
    const QPoint at(3, 3);
    const bool release = type == QEvent::MouseButtonRelease;
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, release ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

QString ToolTipAt(QWidget* w)
{
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(w, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// A picture on white: a black 4 x 4 square at (2, 2) in an 8 x 8 field.
QImage Square()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

} // namespace

TEST(PlayerButtons, StripButtonCaptionIsCutWithEllipsisAndOffersATooltip)
{
    TestApp();
    ostrel::CCommonButton button(223);
    EXPECT_EQ(button.size(), QSize(33, 33)) << "one picture of its 132 x 33 strip";

    button.resize(120, 33);
    button.setText("OK");
    button.show();
    button.grab();
    EXPECT_FALSE(button.IsTextCut());
    EXPECT_EQ(button.DisplayText(), QString("OK"));
    EXPECT_EQ(ToolTipAt(&button), QString()) << "a caption that fits has no tooltip";

    const QString longCaption = "Physically remove selected directory";
    button.setText(longCaption);
    button.grab();
    EXPECT_TRUE(button.IsTextCut());
    EXPECT_TRUE(button.DisplayText().endsWith(QChar(0x2026))) << qPrintable(button.DisplayText());
    EXPECT_LT(button.DisplayText().size(), longCaption.size());
    EXPECT_EQ(ToolTipAt(&button), longCaption);
    EXPECT_EQ(button.ToolTipText(), longCaption) << "no %s interpretation in the one-line caption";
    QToolTip::hideText();
}

TEST(PlayerButtons, SetCheckTwoTicksAnImageButtonButNotAStripButton)
{
    TestApp();
    ostrel::CCommonButton strip(223);
    strip.SetCheckMode(true);
    strip.SetCheck(1);
    EXPECT_EQ(strip.GetCheck(), 1);
    strip.SetCheck(2);
    EXPECT_EQ(strip.GetCheck(), 1) << "2 leaves the strip button as it was";
    strip.SetCheck(0);
    strip.SetCheck(2);
    EXPECT_EQ(strip.GetCheck(), 0);

    CImageButton image;
    image.SetCheckMode(true);
    image.SetCheck(2);
    EXPECT_EQ(image.GetCheck(), 1) << "2 ticks a picture button";
    image.SetCheck(7);
    EXPECT_EQ(image.GetCheck(), 0) << "anything but 1 and 2 clears";
    image.show();
    Click(&image, QEvent::MouseButtonPress);
    Click(&image, QEvent::MouseButtonRelease);
    EXPECT_EQ(image.GetCheck(), 1) << "a click toggles the tick";

    CImageButton plain;
    plain.SetCheck(1);
    EXPECT_EQ(plain.GetCheck(), 0) << "only in check-box mode";
}

TEST(PlayerButtons, ImageButtonPicturesAndResults)
{
    TestApp();
    CImageButton button;
    EXPECT_EQ(button.SetBitmaps(501, 0xFFFFFF, 502, 0xFFFFFF), CImageButton::kOk);
    button.SizeToContent();
    EXPECT_EQ(button.size(), QSize(69, 23));
    EXPECT_EQ(button.SetBitmaps(99999, 0xFFFFFF, 0, 0), CImageButton::kBadPicture);
    EXPECT_FALSE(button.HasInPicture()) << "a failed call keeps no picture";
    EXPECT_EQ(button.SetBitmaps(191, 0xFFFFFF, 99999, 0xFFFFFF), CImageButton::kBadPicture);
    EXPECT_FALSE(button.HasInPicture());
    EXPECT_EQ(button.SetBitmaps(191, 0xFFFFFF, CImageButton::kGreyCopy, 0), CImageButton::kOk);

    EXPECT_EQ(button.SetPressedStyle(0), CImageButton::kOk);
    EXPECT_EQ(button.PressedOffset(), QPoint(1, 1));
    EXPECT_EQ(button.SetPressedStyle(1), CImageButton::kOk);
    EXPECT_EQ(button.PressedOffset(), QPoint(0, 2));
    EXPECT_EQ(button.SetPressedStyle(3), CImageButton::kBadStyle);
    EXPECT_EQ(button.PressedOffset(), QPoint(0, 2));
    EXPECT_EQ(button.SetBtnCursor(kHandCursor), CImageButton::kOk);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button.SetBtnCursor(188), CImageButton::kBadPicture);

    // The "in" picture while pressed, moved by the pressed offset; the
    // background shows through its white.
    CImageButton square;
    ASSERT_EQ(square.SetBitmaps(Square(), 0xFFFFFF, QImage(), 0), CImageButton::kOk);
    square.resize(12, 12);
    square.SetPressedStyle(0);
    const QRgb face = square.palette().color(QPalette::Button).rgb();
    QImage idle = square.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(idle.pixel(0, 0), face);
    EXPECT_EQ(idle.pixel(2, 2), 0xFF000000u);
    square.setDown(true);
    QImage pressed = square.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(pressed.pixel(2, 2), face);
    EXPECT_EQ(pressed.pixel(3, 3), 0xFF000000u);
}

TEST(PlayerButtons, DisabledImageButtonIsEmbossedAndGivesUpTheFocus)
{
    TestApp();
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    auto* first = new CImageButton(&parent);
    auto* second = new CImageButton(&parent);
    layout->addWidget(first);
    layout->addWidget(second);
    parent.show();
    // The window's focus widget: offscreen windows are never active.
    first->setFocus();
    ASSERT_EQ(parent.focusWidget(), first);
    first->setEnabled(false);
    EXPECT_EQ(parent.focusWidget(), second) << "the focus moves on to the next button";

    CImageButton button;
    ASSERT_EQ(button.SetBitmaps(Square(), 0xFFFFFF, QImage(), 0), CImageButton::kOk);
    button.resize(12, 12);
    button.setEnabled(false);
    const QImage shot = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb light = button.palette().color(QPalette::Active, QPalette::Light).rgb();
    const QRgb dark = button.palette().color(QPalette::Active, QPalette::Dark).rgb();
    ASSERT_NE(light, dark);
    EXPECT_EQ(shot.pixel(2, 2), dark) << "the shadow in place";
    EXPECT_EQ(shot.pixel(5, 5), dark);
    EXPECT_EQ(shot.pixel(6, 6), light) << "the highlight one pixel down-right";
    EXPECT_EQ(shot.pixel(6, 3), light);
    EXPECT_EQ(shot.pixel(1, 1), button.palette().color(QPalette::Button).rgb());
}

TEST(PlayerButtons, DoubleClickGivesTwoClicks)
{
    TestApp();
    CImageButton button;
    button.resize(20, 20);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    Click(&button, QEvent::MouseButtonPress);
    Click(&button, QEvent::MouseButtonRelease);
    Click(&button, QEvent::MouseButtonDblClick);
    Click(&button, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks, 2);
}

TEST(PlayerButtons, MaskGreyAndDarkerCopiesFollowTheFormulas)
{
    TestApp();
    const QRgb key = 0xFF00FF;
    const struct
    {
        QRgb in, grey, darker;
    } table[] = {
        // grey = (299 R + 587 G + 114 B) / 1000, darker = c - c / 4 on each
        // channel, both truncated, worked out by hand.
        {qRgb(100, 100, 100), qRgb(100, 100, 100), qRgb(75, 75, 75)},
        {qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(191, 191, 191)},
        {qRgb(10, 20, 30), qRgb(18, 18, 18), qRgb(7, 15, 22)},
        {qRgb(255, 0, 0), qRgb(76, 76, 76), qRgb(191, 0, 0)},
        {qRgb(0, 255, 0), qRgb(149, 149, 149), qRgb(0, 191, 0)},
        {qRgb(0, 0, 255), qRgb(29, 29, 29), qRgb(0, 0, 191)},
        {qRgb(1, 3, 201), qRgb(24, 24, 24), qRgb(0, 2, 150)},
        {qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0)},
    };
    const int n = int(std::size(table));
    QImage picture(n + 1, 1, QImage::Format_RGB32);
    for (int i = 0; i < n; ++i)
        picture.setPixel(i, 0, table[i].in);
    picture.setPixel(n, 0, 0xFF000000 | key);

    const QImage grey = CImageButton::GreyCopy(picture, key);
    const QImage darker = CImageButton::DarkerCopy(picture, key);
    const QImage mask = CImageButton::MakeMask(picture, key);
    const QImage blackened = CImageButton::BlackenTransparent(picture, key);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(grey.pixel(i, 0), table[i].grey) << i;
        EXPECT_EQ(darker.pixel(i, 0), table[i].darker) << i;
        EXPECT_EQ(mask.pixel(i, 0), 0xFF000000u) << i;
        EXPECT_EQ(blackened.pixel(i, 0), table[i].in) << i;
    }
    EXPECT_EQ(grey.pixel(n, 0), 0xFF000000 | key) << "the transparent colour stays";
    EXPECT_EQ(darker.pixel(n, 0), 0xFF000000 | key);
    EXPECT_EQ(mask.pixel(n, 0), 0xFFFFFFFFu);
    EXPECT_EQ(blackened.pixel(n, 0), 0xFF000000u);
}
