#pragma once
#include <cstdint>
#include <span>

#include "VcrFormat.h"

class CRawFile;

// Appends entries to one index chain of a recording file as it grows. A page
// is written whole at the end of the file before the header field or the
// previous page links to it, and an entry is written into its slot before the
// page's count takes it in, so the file is consistent after every single write.
class CIndexChainWriter
{
public:
    explicit CIndexChainWriter(uint32_t headerField) : m_headerField(headerField) {}

    // Whether the next entry starts a new page of VCRINDEXPAGE::kSize bytes.
    bool NeedsNewPage() const
    {
        return m_pageOffset == kVcrNoOffset || m_head.count == VCRINDEXPAGE::kEntries;
    }
    // Adds a 20-byte entry. `end` is the file's length; a new page moves it.
    // On failure the chain keeps its previous state.
    bool Add(CRawFile& file, uint64_t& end, std::span<const uint8_t, VCRINDEXPAGE::kEntrySize> entry);

    uint32_t PageOffset() const { return m_pageOffset; }
    uint32_t PageCount() const { return m_head.count; }

private:
    uint32_t m_headerField;
    uint32_t m_pageOffset = kVcrNoOffset;
    VCRINDEXPAGE m_head;
};

class CBlockIndexWriter : public CIndexChainWriter
{
public:
    CBlockIndexWriter() : CIndexChainWriter(VCRHEADER::kBlockIndexOffset) {}
    bool Add(CRawFile& file, uint64_t& end, const VCRBLOCKENTRY& entry);
};

class CFileIndexWriter : public CIndexChainWriter
{
public:
    CFileIndexWriter() : CIndexChainWriter(VCRHEADER::kFileIndexOffset) {}
    bool Add(CRawFile& file, uint64_t& end, const VCRFILEENTRY& entry);
};
