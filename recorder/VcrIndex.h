#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "VcrFormat.h"

class CRawFile;

// Loading an index chain trusts nothing in the file: each page must lie inside
// the file, after the header and after the page before it (so a chain can only
// move forward and cannot loop), and hold at most 1024 entries. At the first
// fault of a page the chain ends there, and the entries read before it are
// kept. One bad entry costs only itself: it is skipped and the chain goes on.
// An entry may also be kept although what it points at is damaged. Every
// damage is reported.
class CIndexChainReader
{
public:
    virtual ~CIndexChainReader() = default;

    // False only when the file could not be read at all.
    bool Load(const CRawFile& file, uint64_t fileLength, uint32_t firstPage);
    bool Damaged() const { return !m_damage.empty(); }
    const std::string& Damage() const { return m_damage; }

protected:
    enum class Taken
    {
        Kept,
        KeptDamaged, // kept, with the damage in `why`
        Skipped,     // left out, for the reason in `why`; the chain goes on
    };

    virtual void Clear() = 0;
    virtual Taken Take(std::span<const uint8_t> entry, uint64_t fileLength, std::string& why) = 0;

private:
    // Reads the pages from the first on; false when the file cannot be read.
    bool ReadChain(const CRawFile& file, uint64_t fileLength, uint32_t firstPage);
    void NoteDamage(const std::string& what);

    std::string m_damage;
    bool m_keptDamage = false; // an entry's damage is noted already
    uint32_t m_skipped = 0;
};

class CBlockIndex : public CIndexChainReader
{
public:
    const std::vector<VCRBLOCKENTRY>& Entries() const { return m_entries; }
    // The blocks to play of one stream: its entries in index order, each one
    // taken when its time is not below the time of the block taken before it.
    std::vector<VCRBLOCKENTRY> SelectStream(uint32_t streamType) const;

protected:
    void Clear() override
    {
        m_entries.clear();
        m_named.clear();
    }
    // Skipped: an unknown stream, a block inside the header or past the end of
    // the file, an empty block or one longer than its stream's buffer, and a
    // block naming bytes an entry before it names already, so that no byte of
    // the file is played twice. A block whose bytes run past the end of the
    // file is kept: its stream plays up to it, and the others play on.
    Taken Take(std::span<const uint8_t> entry, uint64_t fileLength, std::string& why) override;

private:
    std::vector<VCRBLOCKENTRY> m_entries;
    std::map<uint64_t, uint64_t> m_named; // the file bytes kept blocks name: start -> end
};

class CFileIndex : public CIndexChainReader
{
public:
    const std::vector<VCRFILEENTRY>& Entries() const { return m_entries; }
    // The first entry with both ids; null when there is none.
    const VCRFILEENTRY* Find(uint32_t id1, uint32_t id2) const;

protected:
    void Clear() override { m_entries.clear(); }
    Taken Take(std::span<const uint8_t> entry, uint64_t fileLength, std::string& why) override;

private:
    std::vector<VCRFILEENTRY> m_entries;
};
