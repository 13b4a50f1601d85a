// Developer tool for scripts/screenshots.sh: the test-pattern camera's preview
// beside a render of the frames its capture-and-encode object delivers, each
// encoded frame handed to the render table as a received frame would be.
//   video_demo loop <out.png>   (also writes <out>-later.png a second later)
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdio>

#include "DSCapture.h"
#include "QtVideoWindowHost.h"
#include "SessionBus.h"
#include "VideoCapEncDS.h"
#include "VideoRenderManager.h"

namespace {

struct Loop
{
    VideoRenderManager* renders = nullptr;
    std::atomic<uint32_t> render{0};

    static int32_t OnFrame(void* user, unsigned char* frame, unsigned long length, unsigned char)
    {
        auto* loop = static_cast<Loop*>(user);
        if (const uint32_t id = loop->render.load())
            loop->renders->Write(id, frame, static_cast<uint32_t>(length));
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || QString(argv[1]) != "loop") {
        std::fprintf(stderr, "usage: %s loop out.png\n", argv[0]);
        return 2;
    }
    SessionBus::KeepAbsent();
    QApplication app(argc, argv);
    QtVideoWindowHost host;
    SetVideoWindowHost(&host);

    QWidget window;
    window.setWindowTitle("Quillon video loop");
    auto* layout = new QGridLayout(&window);
    auto* preview = new VideoWidget(host);
    auto* decoded = new VideoWidget(host);
    preview->setFixedSize(352, 288);
    decoded->setFixedSize(352, 288);
    layout->addWidget(new QLabel("Camera preview (test pattern, I420 352x288, 25 fps)"), 0, 0);
    layout->addWidget(new QLabel("Render of its MPEG-4 frames (352x288)"), 0, 1);
    layout->addWidget(preview, 1, 0);
    layout->addWidget(decoded, 1, 1);
    window.move(10, 10);
    window.show();

    Loop loop;
    VideoRenderManager renders;
    loop.renders = &renders;
    const uint32_t render = renders.Create(decoded->Id());
    if (render == 0) {
        std::fprintf(stderr, "video_demo: no render for the window\n");
        return 1;
    }
    loop.render = render;

    CVideoCapEncDS capture(&loop, &Loop::OnFrame);
    VIDEO_CAPENC_PARAM param;
    // The test-pattern camera is the last device; its formats are pixel
    // format row (YUY2, I420, RGB24) * 18 + size row * 3 + rate row.
    param.unDevice = static_cast<int32_t>(CDSCapture::GetDevicesCount()) - 1;
    param.unFormat = 1 * 18 + 2 * 3 + 1;
    param.nWidth = 352;
    param.nHeight = 288;
    param.unEncoder = 1;
    param.nFrameRate = 25;
    param.nQualityLevel = 60;
    param.nBitRate = 512000;
    param.nKeyFrameInterval = 50;
    capture.EnableDataCallback(1);
    if (capture.StartCaptureEncode(param) != 1) {
        std::fprintf(stderr, "video_demo: the test-pattern camera did not start\n");
        return 1;
    }
    // A preview is made for the capture's format, so only once it runs.
    const uint32_t previewId = capture.AddRender(preview->Id());
    if (previewId == 0) {
        std::fprintf(stderr, "video_demo: no preview for the window\n");
        return 1;
    }
    // A preview draws into the rectangle its owner gives it.
    capture.SetRenderPos(previewId, {0, 0, 352, 288});

    // Two pictures a second apart, the second beside the first as <out>-later.png,
    // so that the pattern is seen to move on both sides.
    const QString out = argv[2];
    QString later = out;
    later.insert(out.endsWith(".png") ? out.size() - 4 : out.size(), "-later");
    int result = 0;
    const auto grab = [&](const QString& file) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QPixmap shot =
            QGuiApplication::platformName() == "xcb" && screen ? screen->grabWindow(0) : window.grab();
        if (!shot.save(file))
            result = 1;
    };
    QTimer::singleShot(2000, [&] { grab(out); });
    QTimer::singleShot(3000, [&] {
        grab(later);
        app.quit();
    });
    app.exec();
    capture.StopCapture();
    loop.render = 0;
    renders.Destroy(render);
    SetVideoWindowHost(nullptr);
    return result;
}
