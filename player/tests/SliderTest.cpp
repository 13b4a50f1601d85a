#include "DBSliderCtrl.h"
#include "PlayerSkin.h"
#include "TestApp.h"

#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

using ostrel::CDBSliderCtrl;
using ostrel::CSliderNotifyEvent;

namespace {

// The main dialog's side: every scroll call and the posted notification, in
// the order they were sent. A scroll call first delivers what is already
// posted, so that a notification posted before the call logs before it.
class SliderParent : public QWidget, public ostrel::ISliderScrollListener
{
public:
    SliderParent() { resize(400, 60); }
    void OnSliderScroll(CDBSliderCtrl& slider, int code, int position) override
    {
        QCoreApplication::sendPostedEvents(this, CDBSliderCtrl::kSeekNotify);
        log.push_back(code);
        positions.push_back(position);
    }
    bool event(QEvent* e) override
    {
        if (e->type() == CDBSliderCtrl::kSeekNotify) {
            log.push_back(100);
            notifiedSlider = static_cast<CSliderNotifyEvent*>(e)->Slider();
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<int> log;
    std::vector<int> positions;
    CDBSliderCtrl* notifiedSlider = nullptr;
};

// A slider 209 pixels wide: with its 9-pixel thumb the channel has 200
// pixels of travel, so over 0..1000 a pointer at x stands for 5 x (x - 4).
struct SliderFixture
{
    SliderFixture()
    {
        EXPECT_TRUE(slider->Create(224, 226, 225, QRect(0, 10, 209, 19), &parent, 0, true));
        slider->SetNotifyMessage(CDBSliderCtrl::kSeekNotify);
        slider->SetRange(0, 1000, false);
        parent.show();
    }
    void Mouse(QEvent::Type type, int x, int y = 9)
    {
        const QPoint at(x, y);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonPress || (type == QEvent::MouseMove && pressed)
                ? Qt::MouseButtons(Qt::LeftButton)
                : Qt::MouseButtons(Qt::NoButton);
        pressed = type == QEvent::MouseButtonPress     ? true
                  : type == QEvent::MouseButtonRelease ? false
                                                       : pressed;
        QMouseEvent event(type, at, slider->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &event);
    }
    QApplication& app = TestApp(); // before the first widget
    SliderParent parent;
    CDBSliderCtrl* slider = new CDBSliderCtrl;
    bool pressed = false;
};

} // namespace

TEST(SeekSlider, ThumbPositionIsHeldAtTheChannelEnds)
{
    // Channel 200 wide, thumb 9 x 19: centre = 4 + 191 x f, held in [4, 196].
    const QRect channel(0, 0, 200, 19);
    const struct
    {
        int lower, upper, position, left;
    } cases[] = {
        {0, 100, 0, 0},           {0, 100, 50, 95},
        {0, 100, 100, 191},       {0, 100, 150, 192},
        {0, 100, -50, 0},         {30, 30, 30, 0},
        {30, 30, 80, 0},          {100, 0, 25, 143},
        {0, 100, INT32_MAX, 192}, {INT32_MIN, INT32_MAX, 0, 95},
    };
    for (const auto& c : cases) {
        const QRect thumb = CDBSliderCtrl::ThumbRectFor(channel, QSize(9, 19), c.lower, c.upper, c.position);
        EXPECT_EQ(thumb, QRect(c.left, 0, 9, 19)) << c.lower << ".." << c.upper << " at " << c.position;
    }
    // The channel is as high as the played part, centred in the client.
    EXPECT_EQ(CDBSliderCtrl::ChannelRectFor(QRect(0, 0, 200, 40), 19), QRect(0, 10, 200, 19));
    EXPECT_EQ(CDBSliderCtrl::ThumbRectFor(QRect(0, 10, 200, 19), QSize(9, 19), 0, 100, 0).top(), 10);
}

TEST(SeekSlider, PointerToPositionClampsAndHoldsAnHourAt600Pixels)
{
    // Travel = channel width - 9-pixel thumb; the pointer is measured from x = 4.
    const struct
    {
        int width, lower, upper, x, position;
    } cases[] = {
        {200, 0, 100, 4, 0},
        {200, 0, 100, 195, 100},
        {200, 0, 100, 99, 49},    // 100 x 95 / 191, truncated
        {200, 0, 100, -20, 0},    // left of the channel
        {200, 0, 100, 5000, 100}, // far right
        {200, 100, 0, 4, 100},    // a reversed range clamps between its bounds
        {200, 100, 0, 195, 0},
        {200, -50, 50, 99, -1}, // -50 + 9500 / 191 (49): the quotient is truncated
        {9, 7, 20, 5, 7},       // no wider than the thumb: the lower bound
        {5, 7, 20, 5, 7},
        {609, 0, 3600000, 604, 3600000},
        {609, 0, 3600000, 304, 1800000},
        {609, 0, 3600000, 603, 3594000},
        {609, INT32_MIN, INT32_MAX, 604, INT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDBSliderCtrl::PositionForPoint(QRect(0, 0, c.width, 19), 9, c.lower, c.upper, c.x),
                  c.position)
            << c.width << " px, " << c.lower << ".." << c.upper << " at " << c.x;
}

TEST(SeekSlider, PaintsPlayedPartLeftOfTheThumbAndTheRestRight)
{
    SliderFixture f;
    f.slider->SetPos(500); // thumb centre at 104
    EXPECT_EQ(f.slider->ThumbSize(), QSize(9, 19));
    const QImage shot = f.slider->grab().toImage().convertToFormat(QImage::Format_RGB32);
    CSkinBitmap played, remaining;
    played.Attach(ostrel::LoadPlayerBitmap(224), 10, 20, true);
    remaining.Attach(ostrel::LoadPlayerBitmap(226), 10, 20, true);
    const QImage playedBar = played.ComposeBar(209).convertToFormat(QImage::Format_RGB32);
    const QImage restBar = remaining.ComposeBar(209).convertToFormat(QImage::Format_RGB32);
    for (int x : {2, 50, 98})
        EXPECT_EQ(shot.pixel(x, 9), playedBar.pixel(x, 9)) << x;
    for (int x : {110, 150, 206})
        EXPECT_EQ(shot.pixel(x, 9), restBar.pixel(x, 9)) << x;
    const QImage thumb = ostrel::LoadPlayerBitmap(225).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(104, 9), thumb.pixel(4, 9)) << "normal thumb";
    f.slider->setEnabled(false);
    EXPECT_EQ(f.slider->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(104, 9),
              thumb.pixel(27 + 4, 9))
        << "disabled thumb";
}

TEST(SeekSlider, ClickOnTheChannelMovesAtOnceAndNotifiesOnRelease)
{
    SliderFixture f;
    f.Mouse(QEvent::MouseButtonPress, 104);
    EXPECT_EQ(f.slider->GetPos(), 500);
    EXPECT_EQ(f.slider->ThumbRect().left(), 100);
    EXPECT_EQ(f.slider->GetState(), CDBSliderCtrl::kDragging);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.parent.log.empty()) << "nothing before the release";
    f.Mouse(QEvent::MouseButtonRelease, 104);
    EXPECT_FALSE(f.slider->IsDragging());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.parent.log,
              (std::vector<int>{100, CDBSliderCtrl::kThumbPosition, CDBSliderCtrl::kEndScroll}));
    EXPECT_EQ(f.parent.positions, (std::vector<int>{500, 0}));
    EXPECT_EQ(f.parent.notifiedSlider, f.slider);
}

TEST(SeekSlider, DragTracksAndClampsThenReleasesOffTheThumb)
{
    SliderFixture f;
    f.Mouse(QEvent::MouseButtonPress, 4); // on the thumb at position 0
    EXPECT_EQ(f.slider->GetPos(), 0);
    EXPECT_TRUE(f.slider->IsDragging());
    for (int x : {54, 900, -100, 24})
        f.Mouse(QEvent::MouseMove, x);
    EXPECT_EQ(f.parent.positions, (std::vector<int>{250, 1000, 0, 100}));
    f.Mouse(QEvent::MouseButtonRelease, 150);
    EXPECT_EQ(f.slider->GetState(), CDBSliderCtrl::kNormal);
    EXPECT_FALSE(f.slider->HasCapture());
    QCoreApplication::processEvents();
    const int track = CDBSliderCtrl::kThumbTrack;
    EXPECT_EQ(f.parent.log, (std::vector<int>{track, track, track, track, 100, CDBSliderCtrl::kThumbPosition,
                                              CDBSliderCtrl::kEndScroll}));
    EXPECT_EQ(f.slider->GetPos(), 100);
}

TEST(SeekSlider, DragEndingOnTheThumbKeepsHoverUntilThePointerLeaves)
{
    SliderFixture f;
    f.Mouse(QEvent::MouseButtonPress, 4);
    f.Mouse(QEvent::MouseMove, 54);
    f.Mouse(QEvent::MouseButtonRelease, 54);
    EXPECT_EQ(f.slider->GetState(), CDBSliderCtrl::kHover);
    EXPECT_TRUE(f.slider->HasCapture());
    f.Mouse(QEvent::MouseMove, 56); // still on the thumb (50..58)
    EXPECT_TRUE(f.slider->HasCapture());
    f.Mouse(QEvent::MouseMove, 150);
    EXPECT_EQ(f.slider->GetState(), CDBSliderCtrl::kNormal);
    EXPECT_FALSE(f.slider->HasCapture());
    // A plain move onto the thumb shows the hover picture and holds the mouse again.
    f.Mouse(QEvent::MouseMove, 52);
    EXPECT_EQ(f.slider->GetState(), CDBSliderCtrl::kHover);
    EXPECT_TRUE(f.slider->HasCapture());
    f.Mouse(QEvent::MouseMove, 0, 100);
    EXPECT_FALSE(f.slider->HasCapture());
}

TEST(SeekSlider, DisabledSliderIgnoresTheMouse)
{
    SliderFixture f;
    f.slider->SetPos(200);
    f.slider->setEnabled(false);
    EXPECT_EQ(f.slider->GetState(), CDBSliderCtrl::kDisabled);
    f.Mouse(QEvent::MouseButtonPress, 150);
    f.Mouse(QEvent::MouseMove, 160);
    f.Mouse(QEvent::MouseButtonRelease, 160);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.slider->GetPos(), 200);
    EXPECT_FALSE(f.slider->IsDragging());
    EXPECT_TRUE(f.parent.log.empty());
    f.slider->setEnabled(true);
    EXPECT_EQ(f.slider->GetState(), CDBSliderCtrl::kNormal);
}

TEST(SeekSlider, DisabledWhileDraggingLetsTheMouseGo)
{
    SliderFixture f;
    f.Mouse(QEvent::MouseButtonPress, 4);
    EXPECT_TRUE(f.slider->HasCapture());
    f.slider->setEnabled(false);
    EXPECT_FALSE(f.slider->IsDragging());
    EXPECT_FALSE(f.slider->HasCapture());
}
