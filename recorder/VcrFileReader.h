#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "RawFile.h"
#include "VcrFormat.h"
#include "VcrIndex.h"

// Opens a recording file: checks its header and loads both index chains. A
// damaged chain keeps the entries before the damage, and blocks that run past
// the end of the file are kept for the part that is there, so the recording
// plays what it still holds; Damaged() and DamageText() report the damage.
class CVcrFileReader
{
public:
    // False, with ErrorText(), when the file cannot be read or is no recording
    // this reader may read.
    bool Open(const std::string& path);
    void Close() { m_file.Close(); }

    // Reads only the header (the recording list and the total-time export need no more).
    static bool ReadHeader(const std::string& path, VCRHEADER& header, std::string& why);

    const VCRHEADER& Header() const { return m_header; }
    const CBlockIndex& BlockIndex() const { return m_blockIndex; }
    const CFileIndex& FileIndex() const { return m_fileIndex; }
    std::vector<VCRBLOCKENTRY> StreamBlocks(uint32_t streamType) const
    {
        return m_blockIndex.SelectStream(streamType);
    }

    bool Damaged() const { return m_blockIndex.Damaged() || m_fileIndex.Damaged(); }
    std::string DamageText() const;
    const std::string& ErrorText() const { return m_error; }

    // The block's bytes; fewer when the file ends inside the block.
    bool ReadBlock(const VCRBLOCKENTRY& entry, std::vector<uint8_t>& data) const;
    // The first embedded file with both ids; false when there is none or it cannot be read.
    bool ReadEmbeddedFile(uint32_t id1, uint32_t id2, std::vector<uint8_t>& data) const;

private:
    bool ReadAt(uint32_t offset, uint32_t length, std::vector<uint8_t>& data) const;

    CRawFile m_file;
    VCRHEADER m_header;
    CBlockIndex m_blockIndex;
    CFileIndex m_fileIndex;
    std::string m_error;
};
