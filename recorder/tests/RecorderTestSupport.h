#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "VcrFileReader.h"
#include "VcrRecord.h"

// A record as read back from a recording.
struct ReadRecord
{
    uint32_t time = 0;
    std::vector<uint8_t> bytes; // prefix and payload
    uint32_t blockTime = 0;
};

// Every record of one stream in the order of the block index, which is the
// order the stream's blocks were queued in; false for a block that cannot be
// read or walked to its end.
inline bool ReadStream(const CVcrFileReader& reader, uint32_t streamType, std::vector<ReadRecord>& out)
{
    out.clear();
    std::vector<uint8_t> block;
    for (const VCRBLOCKENTRY& entry : reader.BlockIndex().Entries()) {
        if (entry.streamType != streamType)
            continue;
        if (!reader.ReadBlock(entry, block) || block.size() != entry.length)
            return false;
        CVcrRecordWalker walker(block.data(), block.size());
        VcrRecordView view;
        while (walker.Next(view))
            out.push_back(
                {view.time, std::vector<uint8_t>(view.data, view.data + view.length), entry.blockTime});
        if (walker.Broken() || walker.Position() != block.size())
            return false;
    }
    return true;
}

inline std::vector<uint8_t> Le32Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return out;
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
