#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// One record of a block: {u32 time, u32 length} and then length bytes (the
// stream's prefix followed by the payload).
struct VCRRECORD
{
    static constexpr size_t kHeadSize = 8;

    uint32_t time = 0;
    uint32_t length = 0;

    // The head at the front of `out`; nothing when `out` is shorter than kHeadSize.
    void WriteHead(std::span<uint8_t> out) const;
    // A field past the end of `in` reads as 0.
    static VCRRECORD ReadHead(std::span<const uint8_t> in);
};
static_assert(VCRRECORD::kHeadSize == 2 * 4);

struct VcrRecordView
{
    uint32_t time = 0;
    const uint8_t* data = nullptr; // prefix and payload, inside the block
    uint32_t length = 0;
};

// Walks the records of one block by their length fields. A record whose head
// or body runs past the end of the block, or whose time lies past `lastTime`
// (the recording's duration, when the caller knows it), ends the walk there
// and marks the block broken; the records before it stay good.
class CVcrRecordWalker
{
public:
    CVcrRecordWalker(const uint8_t* block, size_t size, uint32_t lastTime = 0xFFFFFFFF)
        : m_block(block, size), m_lastTime(lastTime)
    {}

    bool Next(VcrRecordView& record);
    bool Broken() const { return m_broken; }
    size_t Position() const { return m_pos; }

private:
    std::span<const uint8_t> m_block;
    uint32_t m_lastTime;
    size_t m_pos = 0;
    bool m_broken = false;
};
