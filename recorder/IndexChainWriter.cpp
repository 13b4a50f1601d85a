#include "IndexChainWriter.h"

#include <cerrno>
#include <vector>

#include "ByteOrder.h"
#include "RawFile.h"

bool CIndexChainWriter::Add(CRawFile& file, uint64_t& end,
                            std::span<const uint8_t, VCRINDEXPAGE::kEntrySize> entry)
{
    uint32_t pageOffset = m_pageOffset;
    VCRINDEXPAGE head = m_head;
    uint64_t newEnd = end;
    if (NeedsNewPage()) {
        if (end + VCRINDEXPAGE::kSize > kVcrMaxFileSize) {
            errno = EFBIG;
            return false;
        }
        // Zeros are written rather than the file merely extended, so that the
        // slots own their disk space and filling them later cannot run out of it.
        std::vector<uint8_t> page(VCRINDEXPAGE::kSize, 0);
        VCRINDEXPAGE{}.Write(page);
        if (!file.WriteAt(end, page.data(), page.size()))
            return false;
        pageOffset = static_cast<uint32_t>(end);
        newEnd = end + VCRINDEXPAGE::kSize;
        uint8_t link[4];
        byteorder::PutLe32(link, 0, pageOffset);
        const uint64_t linkAt = m_pageOffset == kVcrNoOffset ? m_headerField : m_pageOffset;
        if (!file.WriteAt(linkAt, link, sizeof link))
            return false;
        head = VCRINDEXPAGE{};
    }
    if (!file.WriteAt(uint64_t{pageOffset} + VCRINDEXPAGE::SlotOffset(head.count), entry.data(),
                      entry.size()))
        return false;
    ++head.count;
    uint8_t count[4];
    byteorder::PutLe32(count, 0, head.count);
    if (!file.WriteAt(uint64_t{pageOffset} + VCRINDEXPAGE::kCountOffset, count, sizeof count))
        return false;
    m_pageOffset = pageOffset;
    m_head = head;
    end = newEnd;
    return true;
}

bool CBlockIndexWriter::Add(CRawFile& file, uint64_t& end, const VCRBLOCKENTRY& entry)
{
    uint8_t bytes[VCRBLOCKENTRY::kSize];
    entry.Write(bytes);
    return CIndexChainWriter::Add(file, end, bytes);
}

bool CFileIndexWriter::Add(CRawFile& file, uint64_t& end, const VCRFILEENTRY& entry)
{
    uint8_t bytes[VCRFILEENTRY::kSize];
    entry.Write(bytes);
    return CIndexChainWriter::Add(file, end, bytes);
}
