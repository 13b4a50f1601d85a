#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

// A frame's bytes, copied once and never changed after, held by every queue
// that sends them: a frame for a hundred recipients costs one copy, and while
// memory is short, one allocation that fails before anything was queued.
class SharedFrame
{
public:
    // One allocation; throws std::bad_alloc when there is no memory for it.
    explicit SharedFrame(std::span<const uint8_t> bytes)
        : m_bytes(Copy(bytes)), m_length(static_cast<uint32_t>(bytes.size()))
    {}

    std::span<const uint8_t> Bytes() const { return {m_bytes.get(), m_length}; }
    uint32_t Size() const { return m_length; }

private:
    static std::shared_ptr<const uint8_t[]> Copy(std::span<const uint8_t> bytes)
    {
        std::shared_ptr<uint8_t[]> copy = std::make_shared_for_overwrite<uint8_t[]>(bytes.size());
        if (!bytes.empty())
            std::memcpy(copy.get(), bytes.data(), bytes.size());
        return copy;
    }

    std::shared_ptr<const uint8_t[]> m_bytes;
    uint32_t m_length;
};
