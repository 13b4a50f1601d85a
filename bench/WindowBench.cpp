// The banner's scrolling step: drawing the background and the 60-pixel text
// into the strip of a 1920-pixel work area (1620 x 60) and handing the picture
// over, beside a plain fill and copy of a picture of the same size. The
// worker runs one step every 10 ms, so a step must take well under that.
#include "DlgBanner.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_window";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

void BM_BannerStep(benchmark::State& state)
{
    App();
    CDlgBanner banner;
    banner.CreateIn(QRect(0, 0, 1920, 1080));
    banner.SetStepInterval(kInfinite); // the benchmark runs the steps
    banner.Show("欢迎参加 Quillon 视频会议 Welcome to the conference", 800000);
    for (auto _ : state)
        banner.Step();
    banner.Hide();
    state.counters["width"] = banner.ClientSize().width();
}
BENCHMARK(BM_BannerStep)->Unit(benchmark::kMicrosecond);

// Reference: fill a picture of the strip's size and copy it into another.
void BM_PlainFillAndCopyReference(benchmark::State& state)
{
    QImage drawing(1620, 60, QImage::Format_RGB32);
    QImage finished(1620, 60, QImage::Format_RGB32);
    for (auto _ : state) {
        drawing.fill(QColor(31, 79, 138));
        QPainter p(&finished);
        p.drawImage(0, 0, drawing);
        benchmark::DoNotOptimize(finished.constBits());
    }
}
BENCHMARK(BM_PlainFillAndCopyReference)->Unit(benchmark::kMicrosecond);

} // namespace
