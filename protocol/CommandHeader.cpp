#include "CommandHeader.h"

namespace {
// Writes into bytes its caller holds, as ByteWriter writes into its own.
struct SpanWriter
{
    std::span<uint8_t> bytes;
    void U16(size_t at, uint16_t v) { byteorder::PutLe16(bytes, at, v); }
    void U32(size_t at, uint32_t v) { byteorder::PutLe32(bytes, at, v); }
};

template <class Writer> void WriteFields(const CommandHeader& header, Writer& w)
{
    w.U16(0, header.id);
    w.U16(2, 0);
    w.U32(4, header.sequence);
    w.U32(8, header.userID);
    w.U32(12, header.mcuNo);
}
} // namespace

void CommandHeader::Write(ByteWriter& w) const
{
    WriteFields(*this, w);
}

void CommandHeader::WriteInto(std::span<uint8_t> packet) const
{
    SpanWriter w{packet};
    WriteFields(*this, w);
}

bool CommandHeader::Read(std::span<const uint8_t> packet, CommandHeader& out)
{
    if (packet.size() < kSize)
        return false;
    const ByteReader r(packet);
    out.id = r.U16(0);
    out.sequence = r.U32(4);
    out.userID = r.U32(8);
    out.mcuNo = r.U32(12);
    return true;
}

std::vector<uint8_t> EncodeKeepAlive()
{
    ByteWriter w(kKeepAliveSize);
    w.U16(0, CMD_KEEPALIVE);
    return w.Take();
}

bool IsKeepAlive(std::span<const uint8_t> packet)
{
    return packet.size() == kKeepAliveSize && ByteReader(packet).U16(0) == CMD_KEEPALIVE;
}

uint16_t PacketCommandId(std::span<const uint8_t> packet)
{
    return packet.size() >= 2 ? ByteReader(packet).U16(0) : 0;
}
