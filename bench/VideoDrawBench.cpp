#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <string>
#include <vector>

#include "BitmapFileHeader.h"
#include "ImageOverlay.h"
#include "QtVideoWindowHost.h"
#include "TextOverlay.h"

namespace {

BITMAPINFOHEADER Rgb24(int width, int height)
{
    BITMAPINFOHEADER f;
    f.biWidth = width;
    f.biHeight = height;
    f.biBitCount = 24;
    return f;
}

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_video_draw";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A 64 x 32 logo, black-bordered so that the mask matters.
std::string LogoFile()
{
    const int w = 64, h = 32;
    const size_t stride = w * 3;
    std::vector<uint8_t> file(54 + stride * h, 0);
    BITMAPFILEHEADER head;
    head.bfSize = static_cast<uint32_t>(file.size());
    head.bfOffBits = 54;
    head.Write(file);
    BITMAPINFOHEADER info = Rgb24(w, h);
    info.Write(std::span<uint8_t>(file).subspan(14));
    for (int y = 4; y < h - 4; ++y)
        for (int x = 4; x < w - 4; ++x) {
            uint8_t* p = &file[54 + y * stride + x * 3];
            p[0] = 200;
            p[1] = static_cast<uint8_t>(x * 4);
            p[2] = static_cast<uint8_t>(y * 8);
        }
    const std::string path = "/tmp/bench_video_draw_logo.bmp";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return path;
}

void BM_CaptionOverlay640x480(benchmark::State& state)
{
    TextOverlay caption;
    caption.SetText("Local camera 1 - 2026-12-14 15:00:00");
    caption.SetFormat(Rgb24(640, 480));
    std::vector<uint8_t> picture(640 * 480 * 3, 0x80);
    for (auto _ : state) {
        caption.Draw(picture.data(), picture.size());
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_CaptionOverlay640x480);

void BM_BitmapOverlay640x480(benchmark::State& state)
{
    const std::string logo = LogoFile();
    ImageOverlay image;
    image.SetFormat(Rgb24(640, 480));
    image.SetImage(logo.c_str(), IMG_BOTTOMRIGHT);
    std::vector<uint8_t> picture(640 * 480 * 3, 0x80);
    for (auto _ : state) {
        image.Draw(picture.data(), picture.size());
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_BitmapOverlay640x480);

std::vector<uint8_t> Rgb32Picture(int width, int height)
{
    std::vector<uint8_t> picture(static_cast<size_t>(width * height * 4));
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 7);
    return picture;
}

// Present copies under the widget's lock; the paint scales into the widget.
void BM_QtHostPresentPaint(benchmark::State& state)
{
    App();
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    QtVideoWindowHost host;
    VideoWidget widget(host);
    widget.resize(width, height);
    QImage target(width, height, QImage::Format_RGB32);
    const auto picture = Rgb32Picture(width, height);
    PictureFormat format;
    format.header.biWidth = width;
    format.header.biHeight = -height;
    format.header.biBitCount = 32;
    for (auto _ : state) {
        host.Present(widget.Id(), picture.data(), format, {0, 0, width, height}, {0, 0, width, height});
        widget.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_QtHostPresentPaint)->Args({640, 480})->Args({1280, 720});

void BM_PlainQImageCopy(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const auto picture = Rgb32Picture(width, height);
    for (auto _ : state) {
        QImage copy = QImage(picture.data(), width, height, width * 4, QImage::Format_RGB32).copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}
BENCHMARK(BM_PlainQImageCopy)->Args({640, 480})->Args({1280, 720});

void BM_PlainQPainterDrawImage(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const auto picture = Rgb32Picture(width, height);
    const QImage source(picture.data(), width, height, width * 4, QImage::Format_RGB32);
    QImage target(width, height, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(QRect(0, 0, width, height), source);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PlainQPainterDrawImage)->Args({640, 480})->Args({1280, 720});

} // namespace
