#pragma once
#include <cstdint>

struct BITMAPINFOHEADER;

// A colour-space code: the low 21 bits name the format (one bit), the top four
// bits are flags.
namespace csp {

inline constexpr uint32_t kYV12 = 0x1;
inline constexpr uint32_t k422P = 0x2;
inline constexpr uint32_t k444P = 0x4;
inline constexpr uint32_t k411P = 0x8;
inline constexpr uint32_t k410P = 0x10;
inline constexpr uint32_t kYUY2 = 0x20;
inline constexpr uint32_t kUYVY = 0x40;
inline constexpr uint32_t kYVYU = 0x80;
inline constexpr uint32_t kABGR = 0x100;
inline constexpr uint32_t kRGBA = 0x200;
inline constexpr uint32_t kBGR32 = 0x400;
inline constexpr uint32_t kBGR24 = 0x800;
inline constexpr uint32_t kBGR15 = 0x1000;
inline constexpr uint32_t kBGR16 = 0x2000;
inline constexpr uint32_t kRGB32 = 0x4000;  // bytes B, G, R, X in memory: the Windows 32-bit DIB
inline constexpr uint32_t kRGB24 = 0x8000;  // bytes B, G, R: the Windows 24-bit DIB
inline constexpr uint32_t kRGB15 = 0x10000; // little-endian 16-bit words, x-R5-G5-B5
inline constexpr uint32_t kRGB16 = 0x20000; // little-endian 16-bit words, R5-G6-B5
inline constexpr uint32_t kPal8 = 0x40000;
inline constexpr uint32_t kCljr = 0x80000;

inline constexpr uint32_t kFormatMask = 0x1FFFFF;
inline constexpr uint32_t kPlanarYuvMask = 0x1F; // what every image filter asks for
inline constexpr uint32_t kFlagMask = 0xF0000000;

inline constexpr uint32_t kVerticalFlip = 0x80000000; // rows stored bottom-up
inline constexpr uint32_t kInterlaced = 0x40000000;
inline constexpr uint32_t kConsecutive = 0x20000000; // chroma planes follow plane 0 in one buffer
inline constexpr uint32_t kSwapped = 0x10000000;     // U before V, as in I420

constexpr uint32_t Format(uint32_t code)
{
    return code & kFormatMask;
}
constexpr bool IsPlanarYuv(uint32_t code)
{
    return (code & kPlanarYuvMask) != 0;
}
// 0x100 to 0x20000: the formats whose rows are padded to 4 bytes in a bitmap.
constexpr bool IsRgbType(uint32_t code)
{
    return Format(code) >= kABGR && Format(code) <= kRGB16;
}

} // namespace csp

struct ColorSpaceInfo
{
    uint32_t format;
    const char* name;
    int bytesPerPixel; // of plane 0
    int bitsPerPixel;
    int planes;
    int shiftX[4];
    int shiftY[4];
    uint32_t black[4]; // per plane; for packed YUV a 16-bit word
    uint32_t fourcc;
};

// The row of a code, or null when it names no format of the table.
const ColorSpaceInfo* GetColorSpaceInfo(uint32_t code);

// The code itself when its format is in the mask, else the first format of
// its preference list that is, with the code's flags; 0 when none is.
uint32_t ColorSpaceMatch(uint32_t code, uint32_t mask);

// The code and plane-0 stride of a bitmap format; 0 (and code 0) for a format
// outside the mapping.
int FormatToColorSpace(const BITMAPINFOHEADER& format, uint32_t& code, int strides[4]);

// libpostproc's picture format bits for a planar code (0 for the others).
int PostProcFormat(uint32_t code);
