#include "BitmapInfoHeader.h"

#include "ByteOrder.h"

namespace {
enum Offset : size_t
{
    kSizeAt = 0,
    kWidthAt = 4,
    kHeightAt = 8,
    kPlanesAt = 12,
    kBitCountAt = 14,
    kCompressionAt = 16,
    kSizeImageAt = 20,
    kXPelsAt = 24,
    kYPelsAt = 28,
    kClrUsedAt = 32,
    kClrImportantAt = 36,
    kEnd = 40,
};
static_assert(kEnd == BITMAPINFOHEADER::kSize);
} // namespace

bool BITMAPINFOHEADER::Read(std::span<const uint8_t> b, BITMAPINFOHEADER& h)
{
    using namespace byteorder;
    if (b.size() < kSize)
        return false;
    h.biSize = Le32(b, kSizeAt);
    h.biWidth = static_cast<int32_t>(Le32(b, kWidthAt));
    h.biHeight = static_cast<int32_t>(Le32(b, kHeightAt));
    h.biPlanes = Le16(b, kPlanesAt);
    h.biBitCount = Le16(b, kBitCountAt);
    h.biCompression = Le32(b, kCompressionAt);
    h.biSizeImage = Le32(b, kSizeImageAt);
    h.biXPelsPerMeter = static_cast<int32_t>(Le32(b, kXPelsAt));
    h.biYPelsPerMeter = static_cast<int32_t>(Le32(b, kYPelsAt));
    h.biClrUsed = Le32(b, kClrUsedAt);
    h.biClrImportant = Le32(b, kClrImportantAt);
    return true;
}

bool BITMAPINFOHEADER::Write(std::span<uint8_t> b) const
{
    using namespace byteorder;
    if (b.size() < kSize)
        return false;
    PutLe32(b, kSizeAt, biSize);
    PutLe32(b, kWidthAt, static_cast<uint32_t>(biWidth));
    PutLe32(b, kHeightAt, static_cast<uint32_t>(biHeight));
    PutLe16(b, kPlanesAt, biPlanes);
    PutLe16(b, kBitCountAt, biBitCount);
    PutLe32(b, kCompressionAt, biCompression);
    PutLe32(b, kSizeImageAt, biSizeImage);
    PutLe32(b, kXPelsAt, static_cast<uint32_t>(biXPelsPerMeter));
    PutLe32(b, kYPelsAt, static_cast<uint32_t>(biYPelsPerMeter));
    PutLe32(b, kClrUsedAt, biClrUsed);
    PutLe32(b, kClrImportantAt, biClrImportant);
    return true;
}
