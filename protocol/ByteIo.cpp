#include "ByteIo.h"

#include <algorithm>
#include <cstring>

std::string_view CutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void ByteWriter::Bytes(size_t at, std::span<const uint8_t> data)
{
    if (data.empty())
        return;
    if (at >= m_into.size())
        return;
    const size_t count = std::min(data.size(), m_into.size() - at);
    std::copy_n(data.begin(), count, m_into.begin() + static_cast<ptrdiff_t>(at));
}

void ByteWriter::Text(size_t at, size_t width, std::string_view text, bool mayFill)
{
    const std::string_view cut = CutUtf8(text, mayFill ? width : width - 1);
    Bytes(at, {reinterpret_cast<const uint8_t*>(cut.data()), cut.size()});
}

std::span<const uint8_t> ByteReader::Bytes(size_t at, size_t count) const
{
    if (at >= m_bytes.size())
        return {};
    return m_bytes.subspan(at, std::min(count, m_bytes.size() - at));
}

std::string ByteReader::Text(size_t at, size_t width) const
{
    const std::span<const uint8_t> field = Bytes(at, width);
    const auto nul = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string(field.begin(), nul);
}
