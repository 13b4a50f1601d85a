#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <atomic>
#include <memory>
#include <thread>

#include "DDSDraw.h"
#include "QtVideoWindowHost.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "video_qthost_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void ProcessEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A 160 x 120 RGB32 picture, top-down: red left half, blue right half, with a
// green band over its top quarter.
std::vector<uint8_t> Quadrants()
{
    std::vector<uint8_t> picture(160 * 120 * 4);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            uint8_t* p = &picture[static_cast<size_t>((y * 160 + x) * 4)];
            const bool top = y < 30, left = x < 80;
            p[0] = !top && !left ? 255 : 0; // B
            p[1] = top ? 255 : 0;           // G
            p[2] = !top && left ? 255 : 0;  // R
            p[3] = 0;
        }
    return picture;
}

PictureFormat Rgb32(int width, int height)
{
    PictureFormat format;
    format.header.biWidth = width;
    format.header.biHeight = -height;
    format.header.biBitCount = 32;
    return format;
}

TEST(QtVideoWindowHostTest, PresentedPictureIsPaintedScaled)
{
    App();
    QtVideoWindowHost host;
    VideoWidget widget(host);
    widget.resize(320, 240);
    widget.show();
    ProcessEvents();
    VideoRect client;
    ASSERT_TRUE(host.ClientRect(widget.Id(), client));
    EXPECT_EQ(client, (VideoRect{0, 0, 320, 240}));
    VideoAcceptedFormats formats;
    ASSERT_TRUE(host.AcceptedFormats(widget.Id(), formats));
    EXPECT_EQ(formats.rgbDepth, 32);

    const auto picture = Quadrants();
    ASSERT_TRUE(
        host.Present(widget.Id(), picture.data(), Rgb32(160, 120), {0, 0, 160, 120}, {0, 0, 320, 240}));
    ProcessEvents();
    const QImage shown = widget.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(320, 240));
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(10, 200), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(300, 200), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(300, 50), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(300, 80), QColor(0, 0, 255));

    // 24-bit B, G, R pictures are taken too; YUV is not.
    PictureFormat bgr = Rgb32(2, 1);
    bgr.header.biBitCount = 24;
    const uint8_t two[8] = {0, 0, 255, 255, 0, 0, 0, 0};
    EXPECT_TRUE(host.Present(widget.Id(), two, bgr, {0, 0, 2, 1}, {0, 0, 320, 240}));
    ProcessEvents();
    const QImage second = widget.grab().toImage();
    EXPECT_EQ(second.pixelColor(10, 100), QColor(255, 0, 0));
    EXPECT_EQ(second.pixelColor(300, 100), QColor(0, 0, 255));
    PictureFormat yuy2 = bgr;
    yuy2.header.biBitCount = 16;
    yuy2.header.biCompression = MakeFourcc('Y', 'U', 'Y', '2');
    EXPECT_FALSE(host.Present(widget.Id(), two, yuy2, {0, 0, 2, 1}, {0, 0, 320, 240}));
}

// Renders sharing one window keep their own pictures; a picture overlapping
// kept ones replaces them, and pictures whose place is no longer used go.
TEST(QtVideoWindowHostTest, EachDestinationKeepsItsLastPicture)
{
    App();
    QtVideoWindowHost host;
    VideoWidget widget(host);
    widget.resize(200, 100);
    widget.show();
    ProcessEvents();
    PictureFormat bgr = Rgb32(1, 1);
    bgr.header.biBitCount = 24;
    const uint8_t red[4] = {0, 0, 255, 0}, blue[4] = {255, 0, 0, 0}, green[4] = {0, 255, 0, 0};
    const auto colourAt = [&](int x, int y) {
        ProcessEvents();
        return widget.grab().toImage().pixelColor(x, y);
    };
    ASSERT_TRUE(host.Present(widget.Id(), red, bgr, {0, 0, 1, 1}, {0, 0, 100, 100}));
    ASSERT_TRUE(host.Present(widget.Id(), blue, bgr, {0, 0, 1, 1}, {100, 0, 200, 100}));
    EXPECT_EQ(colourAt(50, 50), QColor(255, 0, 0));
    EXPECT_EQ(colourAt(150, 50), QColor(0, 0, 255));

    // A full-window picture covers both; the next tile picture replaces it.
    ASSERT_TRUE(host.Present(widget.Id(), green, bgr, {0, 0, 1, 1}, {0, 0, 200, 100}));
    EXPECT_EQ(colourAt(50, 50), QColor(0, 255, 0));
    EXPECT_EQ(colourAt(150, 50), QColor(0, 255, 0));
    ASSERT_TRUE(host.Present(widget.Id(), blue, bgr, {0, 0, 1, 1}, {100, 0, 200, 100}));
    EXPECT_EQ(colourAt(50, 50), QColor(0, 0, 0));
    EXPECT_EQ(colourAt(150, 50), QColor(0, 0, 255));

    ASSERT_TRUE(host.Present(widget.Id(), red, bgr, {0, 0, 1, 1}, {0, 0, 100, 100}));
    widget.KeepPictures({QRect(0, 0, 100, 100)});
    EXPECT_EQ(colourAt(50, 50), QColor(255, 0, 0));
    EXPECT_EQ(colourAt(150, 50), QColor(0, 0, 0));
}

TEST(QtVideoWindowHostTest, DrawerTakesTheWidgetsDepth)
{
    App();
    QtVideoWindowHost host;
    SetVideoWindowHost(&host);
    VideoWidget widget(host);
    widget.resize(64, 48);
    DDSDraw draw;
    PictureFormat wanted;
    wanted.header.biWidth = 64;
    wanted.header.biHeight = 48;
    ASSERT_EQ(draw.Create(widget.Id(), wanted), 1);
    PictureFormat out;
    draw.GetOutputFormat(out);
    EXPECT_EQ(out.header.biBitCount, 32);
    draw.ReleaseSurfaces();
    SetVideoWindowHost(nullptr);
}

TEST(QtVideoWindowHostTest, ClosingAWidgetWhileAThreadPresentsIsClean)
{
    App();
    QtVideoWindowHost host;
    auto widget = std::make_unique<VideoWidget>(host);
    widget->resize(320, 240);
    widget->show();
    const VideoWindowId id = widget->Id();
    const auto picture = Quadrants();
    std::atomic<bool> stop{false};
    std::atomic<int> presented{0};
    std::thread presenter([&] {
        while (!stop.load()) {
            host.Present(id, picture.data(), Rgb32(160, 120), {0, 0, 160, 120}, {0, 0, 320, 240});
            host.Notify(id, WM_USER + 3, 1, 2);
            ++presented;
        }
    });
    QElapsedTimer timer;
    timer.start();
    while (presented.load() < 50 && timer.elapsed() < 10000)
        ProcessEvents();
    widget.reset();
    const int after = presented.load();
    while (presented.load() < after + 50 && timer.elapsed() < 20000)
        ProcessEvents();
    stop = true;
    presenter.join();
    ProcessEvents();
    EXPECT_FALSE(host.Exists(id));
    EXPECT_FALSE(host.Present(id, picture.data(), Rgb32(160, 120), {0, 0, 160, 120}, {0, 0, 320, 240}));
}

TEST(QtVideoWindowHostTest, NotifyArrivesAsThePostedEvent)
{
    App();
    QtVideoWindowHost host;
    VideoWidget widget(host);
    uint32_t message = 0;
    quintptr wParam = 0;
    qintptr lParam = 0;
    QObject::connect(&widget, &VideoWidget::Notified, [&](uint32_t m, quintptr w, qintptr l) {
        message = m;
        wParam = w;
        lParam = l;
    });
    host.Notify(widget.Id(), WM_USER + 7, 11, -5);
    EXPECT_EQ(message, 0u); // posted, not sent
    ProcessEvents();
    EXPECT_EQ(message, WM_USER + 7);
    EXPECT_EQ(wParam, 11u);
    EXPECT_EQ(lParam, -5);

    // The event type is User + N.
    struct Filter : QObject
    {
        int type = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() >= QEvent::User)
                type = e->type();
            return false;
        }
    } filter;
    widget.installEventFilter(&filter);
    host.Notify(widget.Id(), WM_USER + 9, 0, 0);
    ProcessEvents();
    EXPECT_EQ(filter.type, QEvent::User + 9);
}

// Several renders share one panel: each keeps its last picture at its own
// cell, the owner paints each cell's picture where it chooses, a picture that
// moves over another cell replaces what was kept there, and notifications
// reach the owning widget.
TEST(QtVideoWindowHostTest, SharedWindowKeepsOnePicturePerCell)
{
    App();
    QtVideoWindowHost host;
    struct Panel : QWidget
    {
        int notified = 0;
        void customEvent(QEvent* e) override
        {
            if (e->type() == QEvent::User + 103)
                ++notified;
        }
    } panel;
    panel.resize(200, 100);
    VideoPictures pictures(host, panel);
    pictures.Resized(panel.size());
    VideoRect client;
    ASSERT_TRUE(host.ClientRect(pictures.Id(), client));
    EXPECT_EQ(client, (VideoRect{0, 0, 200, 100}));

    const uint32_t red = 0x00FF0000, blue = 0x000000FF;
    EXPECT_TRUE(host.Present(pictures.Id(), reinterpret_cast<const uint8_t*>(&red), Rgb32(1, 1), {0, 0, 1, 1},
                             {0, 0, 100, 100}));
    EXPECT_TRUE(host.Present(pictures.Id(), reinterpret_cast<const uint8_t*>(&blue), Rgb32(1, 1), {0, 0, 1, 1},
                             {100, 0, 200, 100}));
    EXPECT_EQ(pictures.Count(), 2);

    QImage canvas(200, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        pictures.Paint(painter, QRect(0, 0, 100, 100)); // the left cell only
    }
    EXPECT_EQ(canvas.pixelColor(50, 50), QColor(255, 0, 0));
    EXPECT_EQ(canvas.pixelColor(150, 50), QColor(Qt::white));

    // The red render moves to the right cell: the blue picture kept there goes.
    EXPECT_TRUE(host.Present(pictures.Id(), reinterpret_cast<const uint8_t*>(&red), Rgb32(1, 1), {0, 0, 1, 1},
                             {100, 0, 200, 100}));
    EXPECT_EQ(pictures.Count(), 2);
    pictures.Forget(QRect(0, 0, 100, 100));
    EXPECT_EQ(pictures.Count(), 1);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        pictures.Paint(painter, canvas.rect());
    }
    EXPECT_EQ(canvas.pixelColor(50, 50), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(150, 50), QColor(255, 0, 0));

    host.Notify(pictures.Id(), WM_USER + 103, 1, 0);
    ProcessEvents();
    EXPECT_EQ(panel.notified, 1);
}

} // namespace
