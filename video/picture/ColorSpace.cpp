#include "ColorSpace.h"

#include <bit>

#include "BitmapInfoHeader.h"

namespace {
using namespace csp;

// clang-format off
const ColorSpaceInfo kTable[] = {
    {kYV12,  "YV12",  1, 12, 3, {0, 1, 1, 0}, {0, 1, 1, 0}, {0, 128, 128, 0}, MakeFourcc('Y', 'V', '1', '2')},
    {k422P,  "422P",  1, 18, 3, {0, 1, 1, 0}, {0, 0, 0, 0}, {0, 128, 128, 0}, MakeFourcc('Y', '4', '2', 'B')},
    {k444P,  "444P",  1, 24, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 128, 128, 0}, MakeFourcc('4', '4', '4', 'P')},
    {k411P,  "411P",  1, 17, 3, {0, 2, 2, 0}, {0, 0, 0, 0}, {0, 128, 128, 0}, MakeFourcc('Y', '4', '1', 'B')},
    {k410P,  "410P",  1, 10, 3, {0, 2, 2, 0}, {0, 2, 2, 0}, {0, 128, 128, 0}, MakeFourcc('Y', 'V', 'U', '9')},
    {kYUY2,  "YUY2",  2, 16, 1, {}, {}, {0x8000}, MakeFourcc('Y', 'U', 'Y', '2')},
    {kUYVY,  "UYVY",  2, 16, 1, {}, {}, {0x0080}, MakeFourcc('U', 'Y', 'V', 'Y')},
    {kYVYU,  "YVYU",  2, 16, 1, {}, {}, {0x8000}, MakeFourcc('Y', 'V', 'Y', 'U')},
    {kABGR,  "ABGR",  4, 32, 1, {}, {}, {0}, BI_RGB},
    {kRGBA,  "RGBA",  4, 32, 1, {}, {}, {0}, BI_RGB},
    {kBGR32, "BGR32", 4, 32, 1, {}, {}, {0}, BI_RGB},
    {kBGR24, "BGR24", 3, 24, 1, {}, {}, {0}, BI_RGB},
    {kBGR15, "BGR15", 2, 16, 1, {}, {}, {0}, BI_RGB},
    {kBGR16, "BGR16", 2, 16, 1, {}, {}, {0}, BI_BITFIELDS},
    {kRGB32, "RGB32", 4, 32, 1, {}, {}, {0}, BI_RGB},
    {kRGB24, "RGB24", 3, 24, 1, {}, {}, {0}, BI_RGB},
    {kRGB15, "RGB15", 2, 16, 1, {}, {}, {0}, BI_RGB},
    {kRGB16, "RGB16", 2, 16, 1, {}, {}, {0}, BI_BITFIELDS},
    {kPal8,  "pal8",  1, 8,  1, {}, {}, {0}, BI_RGB},
    {kCljr,  "cljr",  1, 16, 1, {}, {}, {0}, MakeFourcc('C', 'L', 'J', 'R')},
};
const ColorSpaceInfo kIyuv =
    {kYV12,  "YV12",  1, 12, 3, {0, 1, 1, 0}, {0, 1, 1, 0}, {0, 128, 128, 0}, MakeFourcc('I', 'Y', 'U', 'V')};
// clang-format on

constexpr uint32_t kEnd = 0;
#define YUV_CODES kYV12, k422P, k444P, k411P, k410P, kYUY2, kUYVY, kYVYU
#define RGB_FROM_ABGR kABGR, kRGBA, kBGR32, kRGB32, kBGR24, kRGB24, kBGR16, kRGB16, kBGR15, kRGB15

// clang-format off
const uint32_t kPrefYV12[] = {k422P, k444P, k411P, k410P, kYUY2, kUYVY, kYVYU, RGB_FROM_ABGR, kEnd};
const uint32_t kPref422P[] = {kYV12, k444P, k411P, k410P, kYUY2, kUYVY, kYVYU, RGB_FROM_ABGR, kEnd};
const uint32_t kPref444P[] = {kYV12, k422P, k411P, k410P, kYUY2, kUYVY, kYVYU, RGB_FROM_ABGR, kEnd};
const uint32_t kPref411P[] = {kYV12, k422P, k444P, k410P, kYUY2, kUYVY, kYVYU, RGB_FROM_ABGR, kEnd};
const uint32_t kPref410P[] = {kYV12, k422P, k444P, k411P, kYUY2, kUYVY, kYVYU, RGB_FROM_ABGR, kEnd};
const uint32_t kPrefYUY2[] = {kUYVY, kYVYU, kYV12, k422P, k444P, k411P, k410P, RGB_FROM_ABGR, kEnd};
const uint32_t kPrefUYVY[] = {kYUY2, kYVYU, kYV12, k422P, k444P, k411P, k410P, RGB_FROM_ABGR, kEnd};
const uint32_t kPrefYVYU[] = {kYUY2, kUYVY, kYV12, k422P, k444P, k411P, k410P, RGB_FROM_ABGR, kEnd};
const uint32_t kPrefABGR[] = {kRGBA, kBGR32, kRGB32, kBGR24, kRGB24, kBGR16, kRGB16, kBGR15, kRGB15, YUV_CODES, kEnd};
const uint32_t kPrefRGBA[] = {kABGR, kBGR32, kRGB32, kBGR24, kRGB24, kBGR16, kRGB16, kBGR15, kRGB15, YUV_CODES, kEnd};
const uint32_t kPrefBGR32[] = {kABGR, kRGBA, kRGB32, kBGR24, kRGB24, kBGR16, kRGB16, kBGR15, kRGB15, YUV_CODES, kEnd};
const uint32_t kPrefBGR24[] = {kRGB24, kBGR32, kABGR, kRGBA, kRGB32, kBGR16, kRGB16, kBGR15, kRGB15, YUV_CODES, kEnd};
const uint32_t kPrefBGR15[] = {kBGR32, kABGR, kRGBA, kBGR24, kBGR16, kRGB32, kRGB24, kRGB15, kRGB16, YUV_CODES, kEnd};
const uint32_t kPrefBGR16[] = {kBGR32, kBGR24, kBGR15, kABGR, kRGBA, kRGB32, kRGB24, kRGB15, kRGB16, YUV_CODES, kEnd};
const uint32_t kPrefRGB32[] = {kABGR, kRGBA, kBGR32, kBGR24, kRGB24, kBGR15, kBGR16, kRGB15, kRGB16, YUV_CODES, kEnd};
const uint32_t kPrefRGB24[] = {kBGR24, kABGR, kRGBA, kBGR32, kRGB32, kBGR15, kBGR16, kRGB15, kRGB16, YUV_CODES, kEnd};
const uint32_t kPrefRGB15[] = {kBGR15, kRGB32, kRGB24, kRGB16, kABGR, kRGBA, kBGR32, kBGR24, kBGR16, YUV_CODES, kEnd};
const uint32_t kPrefRGB16[] = {kRGB15, kRGB32, kRGB24, kABGR, kRGBA, kBGR32, kBGR24, kBGR15, kBGR16, YUV_CODES, kEnd};
const uint32_t kPrefPal8[] = {kRGB32, kBGR32, kRGB24, kBGR24, kRGB15, kBGR15, kRGB16, kBGR16, YUV_CODES, kEnd};
const uint32_t kPrefCljr[] = {kYV12, kEnd};
// clang-format on
#undef YUV_CODES
#undef RGB_FROM_ABGR

// In table order, one list per format.
const uint32_t* const kPreferences[] = {
    kPrefYV12,  kPref422P,  kPref444P,  kPref411P,  kPref410P,  kPrefYUY2,  kPrefUYVY,
    kPrefYVYU,  kPrefABGR,  kPrefRGBA,  kPrefBGR32, kPrefBGR24, kPrefBGR15, kPrefBGR16,
    kPrefRGB32, kPrefRGB24, kPrefRGB15, kPrefRGB16, kPrefPal8,  kPrefCljr,
};
constexpr int kFormats = sizeof(kTable) / sizeof(kTable[0]);
static_assert(sizeof(kPreferences) / sizeof(kPreferences[0]) == kFormats);

// Table index of the code's format, or -1.
int FormatIndex(uint32_t code)
{
    const uint32_t format = Format(code);
    if (format == 0 || !std::has_single_bit(format))
        return -1;
    const int index = std::countr_zero(format);
    return index < kFormats ? index : -1;
}
} // namespace

const ColorSpaceInfo* GetColorSpaceInfo(uint32_t code)
{
    const int index = FormatIndex(code);
    if (index < 0)
        return nullptr;
    if (Format(code) == kYV12 && (code & kSwapped) && !(code & kConsecutive))
        return &kIyuv;
    return &kTable[index];
}

uint32_t ColorSpaceMatch(uint32_t code, uint32_t mask)
{
    if (Format(code) & mask)
        return code;
    const int index = FormatIndex(code);
    if (index < 0)
        return 0;
    for (const uint32_t* entry = kPreferences[index]; *entry != kEnd; ++entry) {
        if (*entry & mask)
            return *entry | (code & kFlagMask);
    }
    return 0;
}

int FormatToColorSpace(const BITMAPINFOHEADER& format, uint32_t& code, int strides[4])
{
    code = 0;
    for (int i = 0; i < 4; ++i)
        strides[i] = 0;
    // A negative height is a top-down bitmap: its rows need no flip.
    const uint32_t flip = format.biHeight < 0 ? 0 : kVerticalFlip;
    switch (format.biCompression) {
    case BI_RGB:
    case BI_BITFIELDS:
        switch (format.biBitCount) {
        case 15:
            code = kRGB15 | flip;
            break;
        case 16:
            // Plain 16-bit bitmaps are 5-5-5; 5-6-5 comes with bit-field masks.
            code = (format.biCompression == BI_BITFIELDS ? kRGB16 : kRGB15) | flip;
            break;
        case 24:
            code = kRGB24 | flip;
            break;
        case 32:
            code = kRGB32 | flip;
            break;
        default:
            return 0;
        }
        break;
    case MakeFourcc('R', 'G', 'B', '5'):
        code = kRGB15 | flip;
        break;
    case MakeFourcc('R', 'G', 'B', '6'):
        code = kRGB16 | flip;
        break;
    case MakeFourcc('Y', 'V', '1', '2'):
        code = kYV12 | kConsecutive;
        break;
    case MakeFourcc('I', '4', '2', '0'):
    case MakeFourcc('I', 'Y', 'U', 'V'):
        code = kYV12 | kConsecutive | kSwapped;
        break;
    case MakeFourcc('Y', 'U', 'Y', '2'):
    case MakeFourcc('Y', 'U', 'Y', 'V'):
    case MakeFourcc('V', '4', '2', '2'):
        code = kYUY2;
        break;
    case MakeFourcc('U', 'Y', 'V', 'Y'):
        code = kUYVY;
        break;
    case MakeFourcc('Y', 'V', 'Y', 'U'):
        code = kYVYU;
        break;
    default:
        return 0;
    }
    const ColorSpaceInfo* info = GetColorSpaceInfo(code);
    const int64_t row = static_cast<int64_t>(info->bytesPerPixel) * format.biWidth;
    const int64_t stride = IsRgbType(code) ? (row + 3) & ~int64_t{3} : row;
    strides[0] = stride > 0 && stride <= INT32_MAX ? static_cast<int>(stride) : 0;
    return 1;
}

int PostProcFormat(uint32_t code)
{
    switch (Format(code)) {
    case kYV12:
        return 0x19;
    case k422P:
        return 0x09;
    case k444P:
        return 0x08;
    case k411P:
        return 0x0A;
    case k410P:
        return 0x2A;
    default:
        return 0;
    }
}
