#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "VcrFormat.h"

class CRawFile;

// Loading an index chain trusts nothing in the file: each page must lie inside
// the file, after the header and after the page before it (so a chain can only
// move forward and cannot loop), hold at most 1024 entries, and each entry must
// point inside the file. At the first fault the entries read before it are kept
// and the damage is reported.
class CIndexChainReader
{
public:
    virtual ~CIndexChainReader() = default;

    // False only when the file could not be read at all.
    bool Load(const CRawFile& file, uint64_t fileLength, uint32_t firstPage);
    bool Damaged() const { return !m_damage.empty(); }
    const std::string& Damage() const { return m_damage; }

protected:
    virtual void Clear() = 0;
    // Takes one entry; false (with the reason) when it does not fit the file.
    virtual bool Take(std::span<const uint8_t> entry, uint64_t fileLength, std::string& why) = 0;

private:
    std::string m_damage;
};

class CBlockIndex : public CIndexChainReader
{
public:
    const std::vector<VCRBLOCKENTRY>& Entries() const { return m_entries; }
    // The blocks to play of one stream: its entries in index order, each one
    // taken when its time is not below the time of the block taken before it.
    std::vector<VCRBLOCKENTRY> SelectStream(uint32_t streamType) const;

protected:
    void Clear() override { m_entries.clear(); }
    bool Take(std::span<const uint8_t> entry, uint64_t fileLength, std::string& why) override;

private:
    std::vector<VCRBLOCKENTRY> m_entries;
};

class CFileIndex : public CIndexChainReader
{
public:
    const std::vector<VCRFILEENTRY>& Entries() const { return m_entries; }
    // The first entry with both ids; null when there is none.
    const VCRFILEENTRY* Find(uint32_t id1, uint32_t id2) const;

protected:
    void Clear() override { m_entries.clear(); }
    bool Take(std::span<const uint8_t> entry, uint64_t fileLength, std::string& why) override;

private:
    std::vector<VCRFILEENTRY> m_entries;
};
