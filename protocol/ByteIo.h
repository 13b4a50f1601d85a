#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ByteOrder.h"

// The command records' view of a record's bytes: little-endian fields at fixed
// offsets through byteorder, plus the text and raw-byte fields the records carry.

// Writes into a buffer of fixed size that starts zeroed, so reserved bytes
// and unused text padding go out as zero.
class ByteWriter
{
public:
    explicit ByteWriter(size_t size) : m_bytes(size, 0), m_into(m_bytes) {}
    // Writes over the caller's bytes as they are, allocating nothing: for a
    // header set on a packet on its way out, when memory may be short.
    explicit ByteWriter(std::span<uint8_t> into) : m_into(into) {}
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    // A field outside the record is dropped: the encoders size every record
    // before writing, so none is in practice.
    void U8(size_t at, uint8_t v) { byteorder::PutU8(m_into, at, v); }
    void U16(size_t at, uint16_t v) { byteorder::PutLe16(m_into, at, v); }
    void U32(size_t at, uint32_t v) { byteorder::PutLe32(m_into, at, v); }
    // Copies raw bytes; the caller sized the buffer for them.
    void Bytes(size_t at, std::span<const uint8_t> data);
    // A text field of `width` bytes: at most `width - 1` bytes of text (cut at
    // a UTF-8 character boundary) and a NUL, or all `width` bytes when
    // `mayFill` is set (the password field carries no NUL at full length).
    void Text(size_t at, size_t width, std::string_view text, bool mayFill = false);

    // The bytes written, of a writer that made its own; it is done then.
    std::vector<uint8_t> Take()
    {
        m_into = {};
        return std::move(m_bytes);
    }
    size_t Size() const { return m_into.size(); }

private:
    std::vector<uint8_t> m_bytes;
    // Where the fields go: m_bytes, or the caller's bytes.
    std::span<uint8_t> m_into;
};

// Reads a received record. Callers check the length first; a field that does
// not lie wholly inside the record reads as 0.
class ByteReader
{
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    size_t Size() const { return m_bytes.size(); }
    uint8_t U8(size_t at) const { return byteorder::U8(m_bytes, at); }
    uint16_t U16(size_t at) const { return byteorder::Le16(m_bytes, at); }
    uint32_t U32(size_t at) const { return byteorder::Le32(m_bytes, at); }
    // The bytes [at, at + count), clipped to the record.
    std::span<const uint8_t> Bytes(size_t at, size_t count) const;
    // A text field: its bytes up to the first NUL or the end of the field.
    std::string Text(size_t at, size_t width) const;

private:
    std::span<const uint8_t> m_bytes;
};

// The longest prefix of `text` of at most `maxBytes` bytes that does not
// split a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);
