// The played chat pane taking chat without line breaks: the time per message
// at 100, 1,000 and 3,000 messages of 57 bytes (it stays flat when a message
// costs only itself), and messages of 65,523 bytes, which the pane cuts.
#include "PlayChatWnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <string>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_play_chat";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

void AppendMessages(benchmark::State& state, const std::string& text)
{
    App();
    const auto count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        CPlayChatWnd pane(nullptr);
        pane.setGeometry(0, 0, 600, 78);
        pane.show();
        for (size_t i = 0; i < count; ++i)
            pane.PostAppend(text.data(), text.size(), 0x0000FF);
        while (pane.Queued() > 0)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(pane.verticalScrollBar()->maximum());
    }
    state.counters["per_message"] = benchmark::Counter(double(state.iterations() * count),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChatShortMessages(benchmark::State& state)
{
    AppendMessages(state, std::string(53, 'x'));
}
BENCHMARK(BM_ChatShortMessages)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_ChatLongMessages(benchmark::State& state)
{
    AppendMessages(state, std::string(65519, 'y'));
}
BENCHMARK(BM_ChatLongMessages)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
