#include "VcrLayoutOp.h"

#include "ByteOrder.h"

size_t VcrLayoutOp::SizeOf(uint8_t op)
{
    switch (op) {
    case VCR_CMD_ADDVIDEO:
    case VCR_CMD_DELVIDEO:
    case VCR_CMD_FLOATVIDEO:
    case VCR_CMD_MAINVIDEO:
    case VCR_CMD_LASTVIDEO:
    case VCR_CMD_ADDAUDIO:
    case VCR_CMD_DELAUDIO:
        return 5;
    case VCR_CMD_FULLVIDEO:
        return 6;
    case VCR_CMD_SWAPVIDEO:
        return 9;
    case VCR_CMD_SPLITVIDEOWND:
    case VCR_CMD_SHOWVIDEOWND:
    case VCR_CMD_SHOWBOARDWND:
    case VCR_CMD_SHOWCHATWND:
        return 2;
    default:
        return 0;
    }
}

size_t VcrLayoutOp::Encode(std::span<uint8_t> out) const
{
    using namespace byteorder;
    const size_t size = SizeOf(op);
    if (size == 0 || out.size() < size)
        return 0;
    PutU8(out, 0, op);
    if (size == 2) {
        PutU8(out, 1, value);
        return size;
    }
    PutLe32(out, 1, id);
    if (op == VCR_CMD_FULLVIDEO)
        PutU8(out, 5, value);
    else if (op == VCR_CMD_SWAPVIDEO)
        PutLe32(out, 5, otherId);
    return size;
}

bool VcrLayoutOp::Decode(std::span<const uint8_t> data, VcrLayoutOp& result)
{
    using namespace byteorder;
    if (data.empty())
        return false;
    const size_t size = SizeOf(U8(data, 0));
    if (size == 0 || data.size() < size)
        return false;
    result = VcrLayoutOp{};
    result.op = U8(data, 0);
    if (size == 2) {
        result.value = U8(data, 1);
        return true;
    }
    result.id = Le32(data, 1);
    if (result.op == VCR_CMD_FULLVIDEO)
        result.value = U8(data, 5);
    else if (result.op == VCR_CMD_SWAPVIDEO)
        result.otherId = Le32(data, 5);
    return true;
}
