// Developer tool for scripts/screenshots.sh: the test-pattern camera's picture
// in a video window and one of its device pages over it, saved as a PNG.
//   device_pages_demo controls|formats|inputs <out.png>
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DSCapture.h"
#include "QtVideoWindowHost.h"
#include "SessionBus.h"
#include "TestPatternCamera.h"

namespace {

// Keeps the latest picture, turned top-down for the window host.
class PreviewCapture : public CDSCapture
{
public:
    ~PreviewCapture() override { StopCapture(); }
    void OnCaptureData(double, uint8_t* buffer, int32_t length) override
    {
        const BITMAPINFOHEADER& format = GetCaptureFormat();
        const size_t stride = (static_cast<size_t>(format.biWidth) * 3 + 3) & ~size_t{3};
        const size_t rows = static_cast<size_t>(format.biHeight);
        if (static_cast<size_t>(length) < stride * rows)
            return;
        picture.resize(stride * rows);
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(&picture[y * stride], buffer + (rows - 1 - y) * stride, stride);
    }
    std::vector<uint8_t> picture;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s controls|formats|inputs out.png\n", argv[0]);
        return 2;
    }
    SessionBus::KeepAbsent();
    QApplication app(argc, argv);
    QtVideoWindowHost host;
    SetVideoWindowHost(&host);

    // A still picture: the camera steps once, at its 42nd picture.
    TestPatternCamera::SetStepMode(true);
    PreviewCapture capture;
    const int32_t rgb24Cif25 = 2 * 18 + 2 * 3 + 1;
    if (!capture.StartCapture({static_cast<int32_t>(CDSCapture::GetDevicesCount()) - 1, rgb24Cif25, 1}))
        return 1;
    for (int i = 0; i < 42; ++i)
        capture.StepCapture();

    VideoWidget window(host);
    window.setWindowTitle("Local video");
    window.resize(352, 288);
    window.move(20, 20);
    window.show();
    PictureFormat format;
    format.header = capture.GetCaptureFormat();
    host.Present(window.Id(), capture.picture.data(), format, {0, 0, 352, 288}, {0, 0, 352, 288});

    const QString scene = argv[1], out = argv[2];
    int result = 1;
    // Beside the video window, so that both show.
    QTimer::singleShot(200, [] {
        if (QWidget* dialog = QApplication::activeModalWidget())
            dialog->move(390, 20);
    });
    QTimer::singleShot(800, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog) {
            QScreen* screen = QGuiApplication::primaryScreen();
            const QPixmap shot =
                QGuiApplication::platformName() == "xcb" && screen ? screen->grabWindow(0) : dialog->grab();
            result = shot.save(out) ? 0 : 1;
            dialog->close();
        }
    });
    if (scene == "controls")
        capture.ShowPropertyPage(window.Id());
    else if (scene == "formats")
        capture.ShowConfigPage(window.Id());
    else if (scene == "inputs")
        capture.ShowCrossBar(window.Id());
    capture.StopCapture();
    SetVideoWindowHost(nullptr);
    return result;
}
