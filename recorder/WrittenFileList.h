#pragma once
#include <cstdint>
#include <set>
#include <utility>

// The (id1, id2) pairs already queued for embedding in the current recording.
class CWrittenFileList
{
public:
    // False when the pair was there already.
    bool Add(uint32_t id1, uint32_t id2) { return m_pairs.emplace(id1, id2).second; }
    void Clear() { m_pairs.clear(); }

private:
    std::set<std::pair<uint32_t, uint32_t>> m_pairs;
};
