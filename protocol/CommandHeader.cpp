#include "CommandHeader.h"

void CommandHeader::Write(ByteWriter& w) const
{
    w.U16(0, id);
    w.U32(4, sequence);
    w.U32(8, userID);
    w.U32(12, mcuNo);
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
