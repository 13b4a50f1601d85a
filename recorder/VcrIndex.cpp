#include "VcrIndex.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "RawFile.h"

namespace {
std::string Describe(const char* format, uint32_t a, uint32_t b = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(a), static_cast<unsigned>(b));
    return text;
}

bool InsideFile(uint32_t offset, uint32_t length, uint64_t fileLength)
{
    return offset >= VCRHEADER::kSize && uint64_t{offset} + length <= fileLength;
}
} // namespace

void CIndexChainReader::NoteDamage(const std::string& what)
{
    m_damage = m_damage.empty() ? what : m_damage + "; " + what;
}

bool CIndexChainReader::Load(const CRawFile& file, uint64_t fileLength, uint32_t firstPage)
{
    Clear();
    m_damage.clear();
    m_keptDamage = false;
    m_skipped = 0;
    const bool read = ReadChain(file, fileLength, firstPage);
    if (m_skipped > 1)
        NoteDamage(Describe("%u entries skipped in all", m_skipped));
    return read;
}

bool CIndexChainReader::ReadChain(const CRawFile& file, uint64_t fileLength, uint32_t firstPage)
{
    std::vector<uint8_t> page(VCRINDEXPAGE::kSize);
    uint64_t earliest = VCRHEADER::kSize; // where the next page may start at the soonest
    for (uint32_t offset = firstPage; offset != kVcrNoOffset;) {
        if (offset < earliest) {
            NoteDamage(Describe(offset < VCRHEADER::kSize ? "index page at %u overlaps the header"
                                                          : "index page at %u goes back in the file (a loop)",
                                offset));
            return true;
        }
        if (uint64_t{offset} + VCRINDEXPAGE::kHeadSize > fileLength) {
            NoteDamage(Describe("index page at %u lies past the end of the file", offset));
            return true;
        }
        const size_t want = static_cast<size_t>(std::min<uint64_t>(VCRINDEXPAGE::kSize, fileLength - offset));
        const int64_t got = file.ReadAt(offset, page.data(), want);
        if (got < 0) {
            NoteDamage(Describe("index page at %u cannot be read", offset));
            return false;
        }
        if (static_cast<size_t>(got) < VCRINDEXPAGE::kHeadSize) {
            NoteDamage(Describe("index page at %u lies past the end of the file", offset));
            return true;
        }
        const std::span<const uint8_t> read(page.data(), static_cast<size_t>(got));
        const VCRINDEXPAGE head = VCRINDEXPAGE::Read(read);
        if (head.count > VCRINDEXPAGE::kEntries) {
            NoteDamage(Describe("index page at %u claims %u entries", offset, head.count));
            return true;
        }
        const size_t whole = (static_cast<size_t>(got) - VCRINDEXPAGE::kHeadSize) / VCRINDEXPAGE::kEntrySize;
        for (uint32_t i = 0; i < head.count; ++i) {
            if (i >= whole) {
                NoteDamage(Describe("index page at %u ends past the end of the file", offset));
                return true;
            }
            std::string why;
            const Taken taken =
                Take(read.subspan(VCRINDEXPAGE::SlotOffset(i), VCRINDEXPAGE::kEntrySize), fileLength, why);
            // The first entry of each kind of damage tells what happened; a cut
            // or hostile file has many.
            const bool first = taken == Taken::Skipped ? m_skipped++ == 0
                                                       : taken == Taken::KeptDamaged && !std::exchange(m_keptDamage, true);
            if (first)
                NoteDamage(Describe("index page at %u, entry %u: ", offset, i) + why);
        }
        earliest = uint64_t{offset} + VCRINDEXPAGE::kSize;
        offset = head.next;
    }
    return true;
}

CIndexChainReader::Taken CBlockIndex::Take(std::span<const uint8_t> bytes, uint64_t fileLength,
                                           std::string& why)
{
    const VCRBLOCKENTRY entry = VCRBLOCKENTRY::Read(bytes);
    if (!IsVcrStreamType(entry.streamType)) {
        why = Describe("unknown stream type %u", entry.streamType);
        return Taken::Skipped;
    }
    if (entry.offset < VCRHEADER::kSize) {
        why = Describe("block at %u of %u bytes overlaps the header", entry.offset, entry.length);
        return Taken::Skipped;
    }
    if (entry.offset >= fileLength) {
        why = Describe("block at %u of %u bytes lies past the end of the file", entry.offset, entry.length);
        return Taken::Skipped;
    }
    if (entry.length == 0 || entry.length > kVcrStreams[entry.streamType - 1].bufferSize) {
        why = Describe("block at %u of %u bytes is empty or longer than its stream's buffer", entry.offset,
                       entry.length);
        return Taken::Skipped;
    }
    // The bytes of the block that are there; an entry naming any of them
    // again, in the same block or overlapping it, is left out.
    const uint64_t start = entry.offset;
    const uint64_t end = std::min<uint64_t>(start + entry.length, fileLength);
    auto next = m_named.upper_bound(start);
    if ((next != m_named.end() && next->first < end) ||
        (next != m_named.begin() && std::prev(next)->second > start)) {
        why = Describe("block at %u of %u bytes names bytes of a block before it", entry.offset, entry.length);
        return Taken::Skipped;
    }
    m_named.emplace_hint(next, start, end);
    m_entries.push_back(entry);
    if (end < start + entry.length) {
        why = Describe("block at %u of %u bytes runs past the end of the file", entry.offset, entry.length);
        return Taken::KeptDamaged;
    }
    return Taken::Kept;
}

std::vector<VCRBLOCKENTRY> CBlockIndex::SelectStream(uint32_t streamType) const
{
    // One pass: blocks of a stream are written in time order, and one that
    // would go back in time cannot be merged with the others and is left out.
    // Blocks with equal times are all kept.
    std::vector<VCRBLOCKENTRY> blocks;
    for (const VCRBLOCKENTRY& entry : m_entries) {
        if (entry.streamType != streamType)
            continue;
        if (!blocks.empty() && entry.blockTime < blocks.back().blockTime)
            continue;
        blocks.push_back(entry);
    }
    return blocks;
}

CIndexChainReader::Taken CFileIndex::Take(std::span<const uint8_t> bytes, uint64_t fileLength,
                                          std::string& why)
{
    const VCRFILEENTRY entry = VCRFILEENTRY::Read(bytes);
    if (!InsideFile(entry.offset, entry.length, fileLength)) {
        why = Describe("embedded file at %u of %u bytes lies outside the file", entry.offset, entry.length);
        return Taken::Skipped;
    }
    m_entries.push_back(entry);
    return Taken::Kept;
}

const VCRFILEENTRY* CFileIndex::Find(uint32_t id1, uint32_t id2) const
{
    for (const VCRFILEENTRY& entry : m_entries) {
        if (entry.id1 == id1 && entry.id2 == id2)
            return &entry;
    }
    return nullptr;
}
