#include "ColorConvert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

extern "C" {
#include <libswscale/swscale.h>
}
#include <xvid.h>

#include "ColorSpace.h"

namespace {
using namespace csp;

inline uint8_t Avg(int a, int b)
{
    return static_cast<uint8_t>((a + b + 1) >> 1);
}
// Three quarters a, one quarter b, as two rounded averages.
inline uint8_t Mix31(int a, int b)
{
    return Avg(a, Avg(a, b));
}
inline uint8_t Clamp255(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline uint8_t* Row(uint8_t* plane, int stride, int y)
{
    return plane + static_cast<ptrdiff_t>(stride) * y;
}

constexpr uint32_t kScalerFormats = kPlanarYuvMask | kYUY2 | kUYVY | kYVYU | kABGR | kRGBA | kBGR15 | kBGR16 |
                                    kBGR24 | kBGR32 | kRGB15 | kRGB16 | kRGB24 | kRGB32;
constexpr uint32_t kXvidOutputs = kUYVY | kYVYU | kABGR | kRGBA | kRGB15 | kRGB16 | kRGB24 | kRGB32 | kYV12;
constexpr uint32_t kToPlanarInputs =
    kUYVY | kYVYU | kYUY2 | kABGR | kRGBA | kRGB15 | kRGB16 | kRGB24 | kRGB32;
constexpr uint32_t kPaletteOutputs = kBGR32 | kBGR24 | kBGR15 | kBGR16 | kRGB32 | kRGB24 | kRGB15 | kRGB16;

// --- YV12 and YUY2 kernels -------------------------------------------------

void Yuy2ToYv12(const uint8_t* in, int inStride, uint8_t* const out[3], const int outStride[3], int width,
                int height, bool interlaced)
{
    const int pairs = width / 2;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = in + static_cast<ptrdiff_t>(inStride) * y;
        uint8_t* luma = Row(out[0], outStride[0], y);
        for (int x = 0; x < pairs * 2; ++x)
            luma[x] = src[2 * x];
    }
    const int groups = interlaced ? height / 4 : 0;
    for (int c = 0; c < height / 2; ++c) {
        const uint8_t* a;
        const uint8_t* b;
        bool weighted = false;
        if (c / 2 < groups) {
            // Each field keeps its own chroma: rows 4m and 4m+2 give chroma row
            // 2m, rows 4m+1 and 4m+3 chroma row 2m+1, the nearer row weighing 3/4.
            const int m = c / 2;
            if (c % 2 == 0) {
                a = in + static_cast<ptrdiff_t>(inStride) * (4 * m);
                b = in + static_cast<ptrdiff_t>(inStride) * (4 * m + 2);
            } else {
                a = in + static_cast<ptrdiff_t>(inStride) * (4 * m + 3);
                b = in + static_cast<ptrdiff_t>(inStride) * (4 * m + 1);
            }
            weighted = true;
        } else {
            a = in + static_cast<ptrdiff_t>(inStride) * (2 * c);
            b = in + static_cast<ptrdiff_t>(inStride) * (2 * c + 1);
        }
        uint8_t* u = Row(out[1], outStride[1], c);
        uint8_t* v = Row(out[2], outStride[2], c);
        for (int x = 0; x < pairs; ++x) {
            u[x] = weighted ? Mix31(a[4 * x + 1], b[4 * x + 1]) : Avg(a[4 * x + 1], b[4 * x + 1]);
            v[x] = weighted ? Mix31(a[4 * x + 3], b[4 * x + 3]) : Avg(a[4 * x + 3], b[4 * x + 3]);
        }
    }
}

void Yv12ToYuy2(const uint8_t* const in[3], const int inStride[3], uint8_t* out, int outStride, int width,
                int height, bool interlaced)
{
    const int pairs = width / 2;
    const int chromaRows = height / 2;
    for (int y = 0; y < height; ++y) {
        // Chroma row c and the neighbour n it is mixed with (n == c: none).
        int c, n;
        if (!interlaced) {
            c = y / 2;
            n = (y % 2 == 0) ? c - 1 : c + 1;
            if (y < 2 || y >= height - 2)
                n = c;
        } else {
            // The same within each field: field f's chroma rows are 2i + f.
            const int f = y & 1;
            const int j = y >> 1;
            const int fieldRows = (height - f + 1) / 2;
            const int fieldChroma = (chromaRows - f + 1) / 2;
            int i = std::min(j / 2, fieldChroma - 1);
            int k = (j % 2 == 0) ? i - 1 : i + 1;
            if (j < 2 || j >= fieldRows - 2 || k < 0 || k >= fieldChroma)
                k = i;
            c = 2 * i + f;
            n = 2 * k + f;
        }
        c = std::clamp(c, 0, chromaRows - 1);
        n = std::clamp(n, 0, chromaRows - 1);
        const uint8_t* luma = in[0] + static_cast<ptrdiff_t>(inStride[0]) * y;
        const uint8_t* u0 = in[1] + static_cast<ptrdiff_t>(inStride[1]) * c;
        const uint8_t* v0 = in[2] + static_cast<ptrdiff_t>(inStride[2]) * c;
        const uint8_t* u1 = in[1] + static_cast<ptrdiff_t>(inStride[1]) * n;
        const uint8_t* v1 = in[2] + static_cast<ptrdiff_t>(inStride[2]) * n;
        uint8_t* dst = Row(out, outStride, y);
        for (int x = 0; x < pairs; ++x) {
            dst[4 * x] = luma[2 * x];
            dst[4 * x + 1] = n == c ? u0[x] : Mix31(u0[x], u1[x]);
            dst[4 * x + 2] = luma[2 * x + 1];
            dst[4 * x + 3] = n == c ? v0[x] : Mix31(v0[x], v1[x]);
        }
    }
}

// --- Built-in BT.601 studio-range conversions -----------------------------

// Y, U, V to B, G, R bytes: luma 19077 / 16384, chroma 13075, -3209, -6660 and 16525 / 8192.
inline void YuvToBgr(int y, int u, int v, uint8_t* bgr)
{
    const int l = 19077 * (y - 16) + 8192;
    u -= 128;
    v -= 128;
    bgr[0] = Clamp255((l + 2 * 16525 * u) >> 14);
    bgr[1] = Clamp255((l - 2 * 3209 * u - 2 * 6660 * v) >> 14);
    bgr[2] = Clamp255((l + 2 * 13075 * v) >> 14);
}

void PackedYuvToRgb(uint32_t input, const uint8_t* in, int inStride, uint32_t output, uint8_t* out,
                    int outStride, int width, int height)
{
    const bool uyvy = Format(input) == kUYVY;
    const int yAt = uyvy ? 1 : 0;
    const int uAt = uyvy ? 0 : 1;
    const int vAt = uyvy ? 2 : 3;
    const int bytes = Format(output) == kRGB32 ? 4 : 3;
    const int pairs = width / 2;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = in + static_cast<ptrdiff_t>(inStride) * y;
        uint8_t* dst = Row(out, outStride, y);
        for (int x = 0; x < pairs; ++x, src += 4, dst += 2 * bytes) {
            YuvToBgr(src[yAt], src[uAt], src[vAt], dst);
            YuvToBgr(src[yAt + 2], src[uAt], src[vAt], dst + bytes);
            if (bytes == 4)
                dst[3] = dst[7] = 0xFF;
        }
    }
}

// B, G, R bytes to YUY2: Y = 16 + (8414 R + 16519 G + 3208 B) / 32768, chroma
// from the pair's sums.
void RgbToYuy2(uint32_t input, const uint8_t* in, int inStride, uint8_t* out, int outStride, int width,
               int height)
{
    const int bytes = Format(input) == kRGB32 ? 4 : 3;
    const int pairs = width / 2;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = in + static_cast<ptrdiff_t>(inStride) * y;
        uint8_t* dst = Row(out, outStride, y);
        for (int x = 0; x < pairs; ++x, src += 2 * bytes, dst += 4) {
            const uint8_t* p0 = src;
            const uint8_t* p1 = src + bytes;
            dst[0] = Clamp255(16 + ((8414 * p0[2] + 16519 * p0[1] + 3208 * p0[0] + 16384) >> 15));
            dst[2] = Clamp255(16 + ((8414 * p1[2] + 16519 * p1[1] + 3208 * p1[0] + 16384) >> 15));
            const int r = p0[2] + p1[2];
            const int g = p0[1] + p1[1];
            const int b = p0[0] + p1[0];
            dst[1] = Clamp255(128 + ((-4850 * r - 9535 * g + 14385 * b + 32768) >> 16));
            dst[3] = Clamp255(128 + ((14385 * r - 12058 * g - 2327 * b + 32768) >> 16));
        }
    }
}

// --- CLJR -------------------------------------------------------------------

// Four 5-bit luma samples and two 6-bit chroma samples (Cb, Cr) in every 32
// bits, most significant bit first; two rows give one 4:2:0 chroma row.
void CljrToYv12(const uint8_t* in, int inStride, uint8_t* const out[3], const int outStride[3], int width,
                int height)
{
    const int groups = width / 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = in + static_cast<ptrdiff_t>(inStride) * y;
        uint8_t* luma = Row(out[0], outStride[0], y);
        for (int g = 0; g < groups; ++g) {
            const uint32_t word = static_cast<uint32_t>(src[4 * g]) << 24 |
                                  static_cast<uint32_t>(src[4 * g + 1]) << 16 |
                                  static_cast<uint32_t>(src[4 * g + 2]) << 8 | src[4 * g + 3];
            for (int i = 0; i < 4; ++i)
                luma[4 * g + i] = static_cast<uint8_t>(((word >> (27 - 5 * i)) & 0x1F) << 3);
        }
    }
    for (int c = 0; c < height / 2; ++c) {
        const uint8_t* r0 = in + static_cast<ptrdiff_t>(inStride) * (2 * c);
        const uint8_t* r1 = in + static_cast<ptrdiff_t>(inStride) * (2 * c + 1);
        uint8_t* u = Row(out[1], outStride[1], c);
        uint8_t* v = Row(out[2], outStride[2], c);
        for (int g = 0; g < groups; ++g) {
            // The low 12 bits of each word: Cb in bits 11-6, Cr in bits 5-0.
            const int w0 = r0[4 * g + 2] << 8 | r0[4 * g + 3];
            const int w1 = r1[4 * g + 2] << 8 | r1[4 * g + 3];
            const uint8_t cb = Avg(((w0 >> 6) & 0x3F) << 2, ((w1 >> 6) & 0x3F) << 2);
            const uint8_t cr = Avg((w0 & 0x3F) << 2, (w1 & 0x3F) << 2);
            u[2 * g] = u[2 * g + 1] = cb;
            v[2 * g] = v[2 * g + 1] = cr;
        }
    }
}

// --- Plane normalisation ------------------------------------------------------

// Applies the consecutive-planes, swapped and flip flags to the planes and
// returns the code without them.
uint32_t Normalise(uint32_t code, int height, uint8_t* plane[4], int stride[4])
{
    const ColorSpaceInfo* info = GetColorSpaceInfo(code);
    if (!info)
        return 0;
    if ((code & kConsecutive) && IsPlanarYuv(code)) {
        plane[2] = plane[0] + static_cast<ptrdiff_t>(height >> info->shiftY[0]) * stride[0];
        stride[1] = stride[0] >> info->shiftX[1];
        plane[1] = plane[2] + static_cast<ptrdiff_t>(height >> info->shiftY[1]) * stride[1];
        stride[2] = stride[0] >> info->shiftX[2];
    }
    if ((code & kSwapped) && IsPlanarYuv(code)) {
        std::swap(plane[1], plane[2]);
        std::swap(stride[1], stride[2]);
    }
    if (code & kVerticalFlip) {
        for (int i = 0; i < info->planes; ++i) {
            const int rows = height >> info->shiftY[i];
            if (rows > 0)
                plane[i] += static_cast<ptrdiff_t>(rows - 1) * stride[i];
            stride[i] = -stride[i];
        }
    }
    return code & ~(kConsecutive | kSwapped | kVerticalFlip);
}

std::once_flag g_xvidOnce;
bool g_xvidReady = false;

void InitXvid()
{
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    init.cpu_flags = 0; // xvidcore detects the processor itself
    g_xvidReady = xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) >= 0;
}

int XvidFormat(uint32_t code)
{
    switch (Format(code)) {
    case kYV12:
        return XVID_CSP_PLANAR;
    case kUYVY:
        return XVID_CSP_UYVY;
    case kYVYU:
        return XVID_CSP_YVYU;
    case kABGR:
        return XVID_CSP_ABGR;
    case kRGBA:
        return XVID_CSP_RGBA;
    case kRGB15:
        return XVID_CSP_RGB555;
    case kRGB16:
        return XVID_CSP_RGB565;
    case kRGB24:
        return XVID_CSP_BGR;
    case kRGB32:
        return XVID_CSP_BGRA;
    default:
        return 0;
    }
}
} // namespace

ColorConvert::ColorConvert(int width, int height) : m_width(width), m_height(height & ~1)
{}

ColorConvert::~ColorConvert() = default;

ColorConvert::Method ColorConvert::DirectMethod(uint32_t input, uint32_t output, int width)
{
    const uint32_t in = Format(input);
    const uint32_t out = Format(output);
    if (!GetColorSpaceInfo(in) || !GetColorSpaceInfo(out))
        return Method::kNone;
    if (in == kYV12 && out == kYUY2)
        return Method::kYv12ToYuy2;
    // xvidcore's converters run whole 16-pixel blocks whenever the output rows
    // have room for them, reading and writing past a narrower picture's rows;
    // libswscale takes other widths.
    if (in == kYV12 && (out & kXvidOutputs))
        return width % 16 == 0 ? Method::kXvidOutput : Method::kScaler;
    if (in == kYUY2 && out == kYV12)
        return Method::kYuy2ToYv12;
    if ((in == kRGB32 || in == kRGB24) && out == kYUY2)
        return Method::kRgbToYuy2;
    if ((in == kYUY2 || in == kUYVY) && (out == kRGB32 || out == kRGB24))
        return Method::kPackedYuvToRgb;
    if (in == kPal8 && (out & kPaletteOutputs))
        return Method::kPalette;
    if (in == kCljr && out == kYV12)
        return Method::kCljr;
    // xvidcore offers no conversion into planar 4:2:0 through its public
    // interface; libswscale does those, ABGR and RGBA included.
    if ((in & kToPlanarInputs) && out == kYV12)
        return Method::kScaler;
    if ((in & kScalerFormats) && (out & kScalerFormats))
        return Method::kScaler;
    return Method::kNone;
}

void ColorConvert::FreeWork()
{
    m_scaler.Release();
    m_xvidInput.Release();
    m_intermediateBuffer.Release();
    m_intermediate = 0;
    m_first.reset();
    m_second.reset();
}

void ColorConvert::Choose(uint32_t input, uint32_t output)
{
    FreeWork();
    ++m_choices;
    m_method = DirectMethod(input, output, m_width);
    if (m_method == Method::kScaler && !m_scaler.Init(m_width, m_height, input, output))
        m_method = Method::kNone;
    if (m_method == Method::kXvidOutput) {
        std::call_once(g_xvidOnce, InitXvid);
        if (!g_xvidReady)
            m_method = Method::kNone;
    }
    if (m_method != Method::kNone || !GetColorSpaceInfo(input) || !GetColorSpaceInfo(output))
        return;

    // Two steps, through planar 4:2:0, or 32-bit RGB for a palette picture;
    // each step must have a method of its own.
    const uint32_t interlaced = (input | output) & kInterlaced;
    m_intermediate = (Format(input) == kPal8 ? kRGB32 : kYV12) | interlaced;
    if (Format(m_intermediate) == Format(input) || Format(m_intermediate) == Format(output) ||
        DirectMethod(input, m_intermediate, m_width) == Method::kNone ||
        DirectMethod(m_intermediate, output, m_width) == Method::kNone) {
        m_intermediate = 0;
        return;
    }
    Planes& mid = m_intermediatePlanes;
    mid = {};
    size_t size;
    if (Format(m_intermediate) == kRGB32) {
        mid.stride[0] = (m_width / 16 + 2) * 64;
        size = static_cast<size_t>(mid.stride[0]) * static_cast<size_t>(m_height);
    } else {
        mid.stride[0] = (m_width / 16 + 2) * 16;
        mid.stride[1] = mid.stride[2] = mid.stride[0] / 2;
        size = static_cast<size_t>(mid.stride[0]) * static_cast<size_t>(m_height) * 3 / 2;
    }
    if (m_width <= 0 || m_height <= 0 || !m_intermediateBuffer.Reserve(size)) {
        m_intermediate = 0;
        return;
    }
    mid.plane[0] = m_intermediateBuffer.Data();
    if (Format(m_intermediate) == kYV12) {
        mid.plane[1] = mid.plane[0] + static_cast<size_t>(mid.stride[0]) * static_cast<size_t>(m_height);
        mid.plane[2] = mid.plane[1] + static_cast<size_t>(mid.stride[1]) * static_cast<size_t>(m_height / 2);
    }
    m_first = std::make_unique<ColorConvert>(m_width, m_height);
    m_second = std::make_unique<ColorConvert>(m_width, m_height);
    m_method = Method::kTwoStep;
}

int ColorConvert::Convert(uint32_t inputCode, const uint8_t* const inputPlanes[4], const int inputStrides[4],
                          uint32_t outputCode, uint8_t* const outputPlanes[4], const int outputStrides[4])
{
    if (m_width <= 0 || m_height <= 0)
        return 0;
    Planes in{}, out{};
    for (int i = 0; i < 4; ++i) {
        in.plane[i] = const_cast<uint8_t*>(inputPlanes[i]);
        in.stride[i] = inputStrides[i];
        out.plane[i] = outputPlanes[i];
        out.stride[i] = outputStrides[i];
    }
    // A palette rides in plane 1 and is not a picture plane.
    const uint32_t input = Normalise(inputCode, m_height, in.plane, in.stride);
    const uint32_t output = Normalise(outputCode, m_height, out.plane, out.stride);

    if (!m_chosen || inputCode != m_lastInput || outputCode != m_lastOutput) {
        Choose(input, output);
        m_chosen = true;
        m_lastInput = inputCode;
        m_lastOutput = outputCode;
    }
    if (outputCode == 0 || !out.plane[0] || !in.plane[0])
        return 0;

    const bool interlaced = ((input | output) & kInterlaced) != 0;
    switch (m_method) {
    case Method::kNone:
        return 0;
    case Method::kYv12ToYuy2:
        Yv12ToYuy2(in.plane, in.stride, out.plane[0], out.stride[0], m_width, m_height, interlaced);
        return m_height;
    case Method::kYuy2ToYv12:
        Yuy2ToYv12(in.plane[0], in.stride[0], out.plane, out.stride, m_width, m_height, interlaced);
        return m_height;
    case Method::kXvidOutput:
        return RunXvid(in, output, out, interlaced) ? m_height : 0;
    case Method::kRgbToYuy2:
        RgbToYuy2(input, in.plane[0], in.stride[0], out.plane[0], out.stride[0], m_width, m_height);
        return m_height;
    case Method::kPackedYuvToRgb:
        PackedYuvToRgb(input, in.plane[0], in.stride[0], output, out.plane[0], out.stride[0], m_width,
                       m_height);
        return m_height;
    case Method::kPalette:
        return RunPalette(in, output, out) ? m_height : 0;
    case Method::kCljr:
        CljrToYv12(in.plane[0], in.stride[0], out.plane, out.stride, m_width, m_height);
        return m_height;
    case Method::kScaler:
        return m_scaler.Convert(in.plane, in.stride, out.plane, out.stride) ? m_height : 0;
    case Method::kTwoStep:
        return RunTwoStep(input, in, output, out);
    }
    return 0;
}

bool ColorConvert::RunXvid(const Planes& in, uint32_t output, const Planes& out, bool interlaced)
{
    // xvidcore reads planar 4:2:0 only as one tight buffer: luma rows of the
    // picture's width, then V, then U.
    const int w = m_width;
    const int h = m_height;
    const int cw = w / 2;
    const int ch = h / 2;
    const uint8_t* tight = in.plane[0];
    const bool isTight = in.stride[0] == w && in.stride[1] == cw && in.stride[2] == cw &&
                         in.plane[2] == in.plane[0] + static_cast<ptrdiff_t>(w) * h &&
                         in.plane[1] == in.plane[2] + static_cast<ptrdiff_t>(cw) * ch;
    if (!isTight) {
        if (!m_xvidInput.Reserve(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch))
            return false;
        uint8_t* y = m_xvidInput.Data();
        uint8_t* v = y + static_cast<size_t>(w) * h;
        uint8_t* u = v + static_cast<size_t>(cw) * ch;
        cpu::CopyPlane(y, w, in.plane[0], in.stride[0], w, h);
        cpu::CopyPlane(v, cw, in.plane[2], in.stride[2], cw, ch);
        cpu::CopyPlane(u, cw, in.plane[1], in.stride[1], cw, ch);
        tight = y;
    }
    xvid_gbl_convert_t convert{};
    convert.version = XVID_VERSION;
    convert.input.csp = XVID_CSP_YV12;
    convert.input.plane[0] = const_cast<uint8_t*>(tight);
    convert.input.stride[0] = w;
    convert.width = w;
    convert.height = h;
    convert.interlacing = interlaced ? 1 : 0;
    int format = XvidFormat(output);
    const int planes = Format(output) == kYV12 ? 3 : 1;
    const bool flip = out.stride[0] < 0;
    for (int i = 0; i < planes; ++i) {
        // A flipped output goes to xvidcore as its top row in memory and the flip flag.
        const int rows = i == 0 ? h : ch;
        uint8_t* plane = out.plane[i];
        int stride = out.stride[i];
        if (flip) {
            plane += static_cast<ptrdiff_t>(rows - 1) * stride;
            stride = -stride;
        }
        convert.output.plane[i] = plane;
        convert.output.stride[i] = stride;
    }
    if (flip)
        format |= static_cast<int>(XVID_CSP_VFLIP);
    convert.output.csp = format;
    return xvid_global(nullptr, XVID_GBL_CONVERT, &convert, nullptr) >= 0;
}

bool ColorConvert::RunPalette(const Planes& in, uint32_t output, const Planes& out)
{
    const uint8_t* palette = in.plane[1];
    if (!palette)
        return false;
    const uint32_t format = Format(output);
    uint8_t entries[256 * 4];
    std::memcpy(entries, palette, sizeof(entries));
    if (format == kBGR32 || format == kBGR24) {
        for (int i = 0; i < 256; ++i)
            std::swap(entries[4 * i], entries[4 * i + 2]);
    }
    if (format == kRGB32 || format == kBGR32 || format == kRGB24 || format == kBGR24) {
        const bool wide = format == kRGB32 || format == kBGR32;
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* src = in.plane[0] + static_cast<ptrdiff_t>(in.stride[0]) * y;
            uint8_t* dst = Row(out.plane[0], out.stride[0], y);
            if (wide)
                sws_convertPalette8ToPacked32(src, dst, m_width, entries);
            else
                sws_convertPalette8ToPacked24(src, dst, m_width, entries);
        }
        return true;
    }
    // 15- and 16-bit targets: the palette as little-endian words.
    uint16_t words[256];
    for (int i = 0; i < 256; ++i) {
        const int b = entries[4 * i];
        const int g = entries[4 * i + 1];
        const int r = entries[4 * i + 2];
        const int hi = (format == kRGB15 || format == kRGB16) ? r : b;
        const int lo = (format == kRGB15 || format == kRGB16) ? b : r;
        words[i] = (format == kRGB15 || format == kBGR15)
                       ? static_cast<uint16_t>((hi >> 3) << 10 | (g >> 3) << 5 | (lo >> 3))
                       : static_cast<uint16_t>((hi >> 3) << 11 | (g >> 2) << 5 | (lo >> 3));
    }
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* src = in.plane[0] + static_cast<ptrdiff_t>(in.stride[0]) * y;
        uint8_t* dst = Row(out.plane[0], out.stride[0], y);
        for (int x = 0; x < m_width; ++x) {
            dst[2 * x] = static_cast<uint8_t>(words[src[x]]);
            dst[2 * x + 1] = static_cast<uint8_t>(words[src[x]] >> 8);
        }
    }
    return true;
}

int ColorConvert::RunTwoStep(uint32_t input, const Planes& in, uint32_t output, const Planes& out)
{
    const Planes& mid = m_intermediatePlanes;
    if (!m_first->Convert(input, in.plane, in.stride, m_intermediate, mid.plane, mid.stride))
        return 0;
    return m_second->Convert(m_intermediate, mid.plane, mid.stride, output, out.plane, out.stride);
}
