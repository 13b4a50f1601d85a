#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The 32-bit little-endian word in front of every FEC packet:
// bits 0-15 group number, 16-21 index in the group, 22-26 n-k-1, 27-31 k-1.
struct FEC_PACKET_HEAD
{
    static constexpr size_t kSize = 4;
    uint32_t word = 0;

    static FEC_PACKET_HEAD Make(int n, int k, uint16_t group, int index);
    // A word past the end of `bytes` reads as 0 and is not written.
    static FEC_PACKET_HEAD Read(std::span<const uint8_t> bytes);
    void Write(std::span<uint8_t> bytes) const;

    uint16_t Group() const { return static_cast<uint16_t>(word & 0xFFFF); }
    int Index() const { return static_cast<int>((word >> 16) & 0x3F); }
    int K() const { return static_cast<int>(word >> 27) + 1; }
    int N() const { return static_cast<int>((word >> 22) & 0x1F) + static_cast<int>(word >> 27) + 2; }
    bool IsValid() const;
};
static_assert(sizeof(FEC_PACKET_HEAD) == FEC_PACKET_HEAD::kSize);

// Number of bits needed to write n (4 for 12, 5 for 24, 6 for 48, 7 for 64).
int BitLength(unsigned n);

// One FEC packet: the header followed by its payload, in one buffer that can
// be sent as it is.
class FecPacket
{
public:
    // Payload length starts equal to the capacity, the header zeroed.
    explicit FecPacket(uint32_t payloadCapacity);

    // Copies header and payload of another packet when its payload fits; false
    // (changing nothing) otherwise.
    bool CopyFrom(const FecPacket& other);
    void SetHeader(int n, int k, uint16_t group, int index);
    FEC_PACKET_HEAD Header() const { return FEC_PACKET_HEAD::Read(m_data); }
    bool IsValid() const { return Header().IsValid(); }

    uint32_t PayloadLength() const { return m_payloadLength; }
    // False when the length exceeds the payload capacity.
    bool SetPayloadLength(uint32_t length);
    uint32_t PayloadCapacity() const { return static_cast<uint32_t>(m_data.size() - FEC_PACKET_HEAD::kSize); }
    // Header plus payload capacity.
    uint32_t Capacity() const { return static_cast<uint32_t>(m_data.size()); }

    uint8_t* Payload() { return m_data.data() + FEC_PACKET_HEAD::kSize; }
    const uint8_t* Payload() const { return m_data.data() + FEC_PACKET_HEAD::kSize; }
    // Header followed by the payload: PayloadLength() + 4 bytes as they travel.
    uint8_t* Data() { return m_data.data(); }
    const uint8_t* Data() const { return m_data.data(); }
    uint32_t Length() const { return m_payloadLength + FEC_PACKET_HEAD::kSize; }

private:
    uint32_t m_payloadLength;
    std::vector<uint8_t> m_data;
};
