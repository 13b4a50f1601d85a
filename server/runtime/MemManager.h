#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// One block of the pool. Holders write Data() directly and keep their own
// length in m_usedLen; the block goes back with CMemManager::FreeMem.
class MemBlock
{
public:
    MemBlock(uint32_t classIndex, uint32_t capacity);
    virtual ~MemBlock();
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;

    uint8_t* Data() { return m_data.get(); }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t ClassIndex() const { return m_classIndex; }

    uint32_t m_usedLen = 0;

private:
    friend class CMemManager;
    // A lent block's link is its holder's queue's.
    friend class BlockQueue;
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_capacity;
    uint32_t m_classIndex;
    MemBlock* m_next = nullptr;
};

// The machine's memory status as the pool judges it: load in percent, and
// total and available physical memory, commit space and address space, in bytes.
struct MemoryStatus
{
    uint32_t memoryLoad = 0;
    uint64_t totalPhys = 0, availPhys = 0;
    uint64_t totalPageFile = 0, availPageFile = 0;
    uint64_t totalVirtual = 0, availVirtual = 0;
};
using MemoryStatusSource = std::function<MemoryStatus()>;
// From /proc/meminfo (commit space: RAM + swap) and the address-space limit.
MemoryStatus SystemMemoryStatus();

// The server's pool of blocks in power-of-two size classes. Blocks are made
// on demand in small batches while memory allows, are reused
// most-recently-freed first, and go back to the system only in FreeAll.
class CMemManager
{
public:
    // Classes for blocks of 1, 2, 4 ... bytes up to the power of two below
    // ceil(log2(size)) (0x20000: 17 classes, the largest 65536 bytes).
    explicit CMemManager(uint32_t size, MemoryStatusSource status = SystemMemoryStatus);
    virtual ~CMemManager();
    CMemManager(const CMemManager&) = delete;
    CMemManager& operator=(const CMemManager&) = delete;

    // A block of at least `size` bytes, or null for 0, for a size beyond the
    // largest class, or when memory is short.
    MemBlock* AllocMem(uint32_t size);
    void FreeMem(MemBlock* block);
    // Adds up to `count` blocks to the class of `size`; returns how many were made.
    uint16_t PreAllocMem(uint32_t size, uint16_t count);
    // Deletes every free block.
    void FreeAll();

    uint16_t ClassCount() const { return m_classCount; }
    uint32_t FreeCount(uint32_t classIndex) const;
    // ceil(log2(size)): a power of two maps to its own class.
    static uint32_t ClassOf(uint32_t size);

    static CMemManager* Process();
    static void SetProcess(CMemManager* pool);

private:
    // One cache line each, so threads working on neighbouring classes do not slow each other.
    struct alignas(64) SizeClass
    {
        mutable std::mutex lock;
        MemBlock* head = nullptr;
        uint32_t freeCount = 0;
    };
    uint16_t PreAllocLocked(SizeClass& sc, uint32_t classIndex, uint16_t count);

    uint16_t m_classCount;
    std::unique_ptr<SizeClass[]> m_classes;
    MemoryStatusSource m_status;
};
