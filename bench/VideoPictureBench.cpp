// Picture conversion and the default filter chain, each beside libswscale or
// libpostproc doing the same work in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libpostproc/postprocess.h>
#include <libswscale/swscale.h>
}

#include "ColorConvert.h"
#include "ColorSpace.h"
#include "ImgFilterChain.h"
#include "SameSizeConverter.h"

namespace {

struct Pair
{
    uint32_t from, to;
};
const Pair kPairs[] = {
    {csp::kYUY2, csp::kYV12},
    {csp::kYV12, csp::kRGB32},
    {csp::kRGB24, csp::kYUY2},
    {csp::kYV12, csp::kYUY2},
};

// A picture with every plane of a code, rows padded to 64 bytes.
struct Frame
{
    std::vector<uint8_t> data;
    uint8_t* planes[4] = {};
    int strides[4] = {};
    Frame(uint32_t code, int w, int h)
    {
        const ColorSpaceInfo* info = GetColorSpaceInfo(code);
        size_t at[4] = {}, total = 0;
        for (int i = 0; i < info->planes; ++i) {
            const int row = csp::IsPlanarYuv(code) ? w >> info->shiftX[i] : w * info->bytesPerPixel;
            strides[i] = (row + 63) & ~63;
            at[i] = total;
            total += static_cast<size_t>(strides[i]) * (h >> info->shiftY[i]);
        }
        data.resize(total + 64);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + i / 640);
        for (int i = 0; i < info->planes; ++i)
            planes[i] = data.data() + at[i];
    }
    const uint8_t* const* In() const { return const_cast<const uint8_t* const*>(planes); }
};

void SetPixels(benchmark::State& state, int w, int h)
{
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::string(GetColorSpaceInfo(kPairs[state.range(0)].from)->name) + "->" +
                   GetColorSpaceInfo(kPairs[state.range(0)].to)->name);
}

void BM_ColorConvert(benchmark::State& state)
{
    const Pair pair = kPairs[state.range(0)];
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    Frame in(pair.from, w, h), out(pair.to, w, h);
    ColorConvert convert(w, h);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            convert.Convert(pair.from, in.In(), in.strides, pair.to, out.planes, out.strides));
        benchmark::ClobberMemory();
    }
    SetPixels(state, w, h);
}

// The same pair straight through sws_scale, formats by byte order in memory.
void BM_SwsScale(benchmark::State& state)
{
    const Pair pair = kPairs[state.range(0)];
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    Frame in(pair.from, w, h), out(pair.to, w, h);
    SwsContext* sws =
        sws_getContext(w, h, static_cast<AVPixelFormat>(SameSizeConverter::PixelFormat(pair.from)), w, h,
                       static_cast<AVPixelFormat>(SameSizeConverter::PixelFormat(pair.to)), SWS_POINT,
                       nullptr, nullptr, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sws_scale(sws, in.In(), in.strides, 0, h, out.planes, out.strides));
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    SetPixels(state, w, h);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int pair = 0; pair < 4; ++pair)
        for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1280, 720}})
            b->Args({pair, w, h});
}
BENCHMARK(BM_ColorConvert)->Apply(Sizes);
BENCHMARK(BM_SwsScale)->Apply(Sizes);

// Milliseconds per frame in the time column.
// The default chain on a 640 x 480 YUY2 picture in a 640-pixel window:
// deblocking, sharpening and 3-D denoise, and the conversions around them.
void BM_DefaultChain(benchmark::State& state)
{
    const int w = 640, h = 480;
    BITMAPINFOHEADER format;
    format.biWidth = w;
    format.biHeight = h;
    format.biBitCount = 16;
    format.biCompression = MakeFourcc('Y', 'U', 'Y', '2');
    ImgFilterChain chain;
    chain.SetFormat(format, 0);
    ImgFilterSetting setting;
    GetDefaultFilterSetting(setting);
    chain.SetSetting(setting);
    chain.SetWidth(640);
    Frame frame(csp::kYUY2, w, h);
    std::vector<uint8_t> picture(frame.data.begin(), frame.data.begin() + w * h * 2);
    for (auto _ : state) {
        chain.Process(picture.data(), picture.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DefaultChain)->Unit(benchmark::kMillisecond);

// libpostproc's deblocking alone, as the chain runs it, on the 4:2:0 picture.
void BM_PostprocDeblockOnly(benchmark::State& state)
{
    const int w = 640, h = 480;
    Frame in(csp::kYV12, w, h), out(csp::kYV12, w, h);
    std::vector<int8_t> quantisers(256 * 192, 10);
    pp_context* context = pp_get_context(w, h, PP_CPU_CAPS_AUTO | PP_FORMAT_420);
    pp_mode* mode = pp_get_mode_by_name_and_quality("hb:32:39/vb:32:39/dr", PP_QUALITY_MAX);
    for (auto _ : state) {
        pp_postprocess(const_cast<const uint8_t**>(in.planes), in.strides, out.planes, out.strides, w, h,
                       quantisers.data(), 256, mode, context, 0);
        benchmark::ClobberMemory();
    }
    pp_free_mode(mode);
    pp_free_context(context);
}
BENCHMARK(BM_PostprocDeblockOnly)->Unit(benchmark::kMillisecond);

} // namespace
