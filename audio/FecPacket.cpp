#include "FecPacket.h"

#include <cstring>

#include "ByteOrder.h"

int BitLength(unsigned n)
{
    int bits = 0;
    while (n != 0) {
        ++bits;
        n >>= 1;
    }
    return bits;
}

FEC_PACKET_HEAD FEC_PACKET_HEAD::Make(int n, int k, uint16_t group, int index)
{
    const uint32_t indexMask = (1u << BitLength(static_cast<unsigned>(n))) - 1;
    uint32_t word = group;
    word |= ((static_cast<uint32_t>(index) & indexMask) & 0x3F) << 16;
    word |= (static_cast<uint32_t>(n - k - 1) & 0x1F) << 22;
    word |= (static_cast<uint32_t>(k - 1) & 0x1F) << 27;
    return {word};
}

FEC_PACKET_HEAD FEC_PACKET_HEAD::Read(std::span<const uint8_t> bytes)
{
    return {byteorder::Le32(bytes, 0)};
}

void FEC_PACKET_HEAD::Write(std::span<uint8_t> bytes) const
{
    byteorder::PutLe32(bytes, 0, word);
}

bool FEC_PACKET_HEAD::IsValid() const
{
    const int n = N();
    const int k = K();
    if (n - k < 1 || n - k > 32 || k < 1 || k > 32)
        return false;
    return Index() < (1 << BitLength(static_cast<unsigned>(n)));
}

FecPacket::FecPacket(uint32_t payloadCapacity)
    : m_payloadLength(payloadCapacity), m_data(payloadCapacity + FEC_PACKET_HEAD::kSize, 0)
{}

bool FecPacket::CopyFrom(const FecPacket& other)
{
    if (&other == this)
        return true;
    if (other.m_payloadLength > PayloadCapacity())
        return false;
    std::memcpy(m_data.data(), other.m_data.data(), other.Length());
    m_payloadLength = other.m_payloadLength;
    return true;
}

void FecPacket::SetHeader(int n, int k, uint16_t group, int index)
{
    FEC_PACKET_HEAD::Make(n, k, group, index).Write(m_data);
}

bool FecPacket::SetPayloadLength(uint32_t length)
{
    if (length > PayloadCapacity())
        return false;
    m_payloadLength = length;
    return true;
}
