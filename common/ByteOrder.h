#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// Little- and big-endian fields at fixed offsets of a byte span: the one way
// wire and file records are read and written, so that our own structs never
// meet the wire or the disk. Every access is bounds-checked: a field that does
// not lie wholly inside the span reads as 0, and a write of it changes nothing
// and returns false. Records check their lengths first; the checks here keep a
// forgotten one from touching memory outside the record.
namespace byteorder {

inline constexpr bool Fits(size_t size, size_t at, size_t count)
{
    return at <= size && count <= size - at;
}

namespace detail {
template <class T, bool Big> constexpr T Load(std::span<const uint8_t> b, size_t at)
{
    if (!Fits(b.size(), at, sizeof(T)))
        return 0;
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        const size_t shift = 8 * (Big ? sizeof(T) - 1 - i : i);
        v = static_cast<T>(v | (static_cast<T>(b[at + i]) << shift));
    }
    return v;
}

template <class T, bool Big> constexpr bool Store(std::span<uint8_t> b, size_t at, T v)
{
    if (!Fits(b.size(), at, sizeof(T)))
        return false;
    for (size_t i = 0; i < sizeof(T); ++i) {
        const size_t shift = 8 * (Big ? sizeof(T) - 1 - i : i);
        b[at + i] = static_cast<uint8_t>(v >> shift);
    }
    return true;
}
} // namespace detail

constexpr uint8_t U8(std::span<const uint8_t> b, size_t at) { return detail::Load<uint8_t, false>(b, at); }
constexpr uint16_t Le16(std::span<const uint8_t> b, size_t at) { return detail::Load<uint16_t, false>(b, at); }
constexpr uint32_t Le32(std::span<const uint8_t> b, size_t at) { return detail::Load<uint32_t, false>(b, at); }
constexpr uint64_t Le64(std::span<const uint8_t> b, size_t at) { return detail::Load<uint64_t, false>(b, at); }
constexpr uint16_t Be16(std::span<const uint8_t> b, size_t at) { return detail::Load<uint16_t, true>(b, at); }
constexpr uint32_t Be32(std::span<const uint8_t> b, size_t at) { return detail::Load<uint32_t, true>(b, at); }
constexpr uint64_t Be64(std::span<const uint8_t> b, size_t at) { return detail::Load<uint64_t, true>(b, at); }

constexpr bool PutU8(std::span<uint8_t> b, size_t at, uint8_t v) { return detail::Store<uint8_t, false>(b, at, v); }
constexpr bool PutLe16(std::span<uint8_t> b, size_t at, uint16_t v) { return detail::Store<uint16_t, false>(b, at, v); }
constexpr bool PutLe32(std::span<uint8_t> b, size_t at, uint32_t v) { return detail::Store<uint32_t, false>(b, at, v); }
constexpr bool PutLe64(std::span<uint8_t> b, size_t at, uint64_t v) { return detail::Store<uint64_t, false>(b, at, v); }
constexpr bool PutBe16(std::span<uint8_t> b, size_t at, uint16_t v) { return detail::Store<uint16_t, true>(b, at, v); }
constexpr bool PutBe32(std::span<uint8_t> b, size_t at, uint32_t v) { return detail::Store<uint32_t, true>(b, at, v); }
constexpr bool PutBe64(std::span<uint8_t> b, size_t at, uint64_t v) { return detail::Store<uint64_t, true>(b, at, v); }

} // namespace byteorder
