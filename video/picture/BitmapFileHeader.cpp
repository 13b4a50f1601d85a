#include "BitmapFileHeader.h"

#include "ByteOrder.h"

bool BITMAPFILEHEADER::Read(std::span<const uint8_t> bytes, BITMAPFILEHEADER& header)
{
    using namespace byteorder;
    if (bytes.size() < kSize)
        return false;
    header.bfType = Le16(bytes, 0);
    header.bfSize = Le32(bytes, 2);
    header.bfReserved1 = Le16(bytes, 6);
    header.bfReserved2 = Le16(bytes, 8);
    header.bfOffBits = Le32(bytes, 10);
    return true;
}

bool BITMAPFILEHEADER::Write(std::span<uint8_t> bytes) const
{
    using namespace byteorder;
    return bytes.size() >= kSize && PutLe16(bytes, 0, bfType) && PutLe32(bytes, 2, bfSize) &&
           PutLe16(bytes, 6, bfReserved1) && PutLe16(bytes, 8, bfReserved2) && PutLe32(bytes, 10, bfOffBits);
}
