#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QSlider>
#include <QTimer>
#include <functional>

#include "DSCapture.h"
#include "DevicePagesDialog.h"
#include "QtVideoWindowHost.h"
#include "TestPatternCamera.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "video_device_pages_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The test-pattern camera running in step mode, its pages shown by the Qt host.
struct Fixture
{
    Fixture()
    {
        TestPatternCamera::SetStepMode(true);
        SetVideoWindowHost(&host);
        owner.show();
        started = capture.StartCapture({static_cast<int32_t>(CDSCapture::GetDevicesCount()) - 1, 0, 0});
    }
    ~Fixture()
    {
        capture.StopCapture();
        SetVideoWindowHost(nullptr);
        TestPatternCamera::SetStepMode(false);
    }

    // Acts on the modal dialog once it is up, as a user would, then lets the
    // call that showed it return.
    void WhenShown(std::function<void(QDialog&)> act)
    {
        QTimer::singleShot(0, [act] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
    }

    int32_t Control(uint32_t id)
    {
        DeviceControl control;
        EXPECT_TRUE(capture.GetDevice()->QueryControl(id, control));
        return control.value;
    }

    QApplication& app = App(); // before any widget
    QtVideoWindowHost host;
    VideoWidget owner{host};
    CDSCapture capture;
    int started = 0;
};

void Key(QWidget* widget, Qt::Key key, int times)
{
    for (int i = 0; i < times; ++i) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    }
}

} // namespace

TEST(DevicePagesDialogTest, MovedSliderSetsTheControl)
{
    Fixture f;
    ASSERT_EQ(f.started, 1);
    QWidget* parent = nullptr;
    f.WhenShown([&](QDialog& dialog) {
        parent = dialog.parentWidget();
        auto* brightness = dialog.findChild<QSlider*>(QStringLiteral("control-%1").arg(V4L2_CID_BRIGHTNESS));
        auto* contrast = dialog.findChild<QSlider*>(QStringLiteral("control-%1").arg(V4L2_CID_CONTRAST));
        ASSERT_TRUE(brightness && contrast);
        EXPECT_EQ(brightness->minimum(), -100);
        EXPECT_EQ(brightness->maximum(), 100);
        EXPECT_EQ(contrast->value(), 100);
        Key(brightness, Qt::Key_Right, 5);  // five single steps up
        Key(contrast, Qt::Key_PageDown, 1); // one page (a tenth of the range) down
        dialog.reject();                    // the controls took effect as they moved
    });
    f.capture.ShowPropertyPage(f.owner.Id());
    EXPECT_EQ(parent, &f.owner);
    EXPECT_EQ(f.Control(V4L2_CID_BRIGHTNESS), 5);
    EXPECT_EQ(f.Control(V4L2_CID_CONTRAST), 80);
    long value = 0;
    ASSERT_EQ(f.capture.GetVideoColor(VIDEO_COLOR_CONTRAST, value), 1);
    EXPECT_EQ(value, 20);
}

TEST(DevicePagesDialogTest, AcceptedFormatRestartsTheCaptureInIt)
{
    Fixture f;
    ASSERT_EQ(f.started, 1);
    f.WhenShown([](QDialog& dialog) {
        auto* formats = dialog.findChild<QComboBox*>(QStringLiteral("formats"));
        ASSERT_NE(formats, nullptr);
        EXPECT_EQ(formats->count(), 54);
        EXPECT_EQ(formats->currentIndex(), 0);
        formats->setCurrentIndex(formats->findText(QStringLiteral("640x480 ,30 fps ,I420")));
        dialog.accept();
    });
    ASSERT_EQ(f.capture.ShowConfigPage(f.owner.Id()), 1);
    EXPECT_EQ(f.capture.GetCaptureFormat().biWidth, 640);
    EXPECT_EQ(f.capture.GetCaptureFormat().biHeight, 480);
    EXPECT_EQ(f.capture.GetCaptureFormat().biCompression, MakeFourcc('I', '4', '2', '0'));
    EXPECT_EQ(f.capture.StepCapture(), 1);

    // Cancel keeps the format in force.
    f.WhenShown([](QDialog& dialog) {
        dialog.findChild<QComboBox*>(QStringLiteral("formats"))->setCurrentIndex(0);
        dialog.reject();
    });
    ASSERT_EQ(f.capture.ShowConfigPage(f.owner.Id()), 1);
    EXPECT_EQ(f.capture.GetCaptureFormat().biWidth, 640);
}

TEST(DevicePagesDialogTest, ChosenInputIsRouted)
{
    Fixture f;
    ASSERT_EQ(f.started, 1);
    auto* camera = dynamic_cast<TestPatternCamera*>(f.capture.GetDevice());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->RoutedInput(), 0);
    f.WhenShown([](QDialog& dialog) {
        auto* inputs = dialog.findChild<QComboBox*>(QStringLiteral("inputs"));
        ASSERT_NE(inputs, nullptr);
        ASSERT_EQ(inputs->count(), 3);
        EXPECT_EQ(inputs->itemText(2), QStringLiteral("Video SVideo"));
        inputs->setCurrentIndex(2);
        dialog.accept();
    });
    f.capture.ShowCrossBar(f.owner.Id());
    EXPECT_EQ(camera->RoutedInput(), 2);
}
