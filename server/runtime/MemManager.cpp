#include "MemManager.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

#include "ServerLogger.h"

namespace {
constexpr uint16_t kMaxClasses = 50;
std::atomic<CMemManager*> g_process{nullptr};

uint16_t BatchFor(uint32_t size)
{
    if (size < 4096)
        return 8;
    if (size < 32768)
        return 4;
    if (size < 262144)
        return 2;
    return 1;
}

// At most 1 % of `total` left, or nothing to judge by.
bool Exhausted(uint64_t avail, uint64_t total)
{
    return total != 0 && avail * 100 <= total;
}
} // namespace

MemBlock::MemBlock(uint32_t classIndex, uint32_t capacity)
    : m_data(new (std::nothrow) uint8_t[capacity]), m_capacity(capacity), m_classIndex(classIndex)
{}

MemBlock::~MemBlock() = default;

MemoryStatus SystemMemoryStatus()
{
    MemoryStatus s;
    uint64_t memTotal = 0, memAvail = 0, swapTotal = 0, swapFree = 0;
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char key[64];
        unsigned long long kb = 0;
        while (std::fscanf(f, "%63s %llu kB\n", key, &kb) == 2) {
            if (!std::strcmp(key, "MemTotal:"))
                memTotal = kb * 1024;
            else if (!std::strcmp(key, "MemAvailable:"))
                memAvail = kb * 1024;
            else if (!std::strcmp(key, "SwapTotal:"))
                swapTotal = kb * 1024;
            else if (!std::strcmp(key, "SwapFree:"))
                swapFree = kb * 1024;
        }
        std::fclose(f);
    }
    s.totalPhys = memTotal;
    s.availPhys = memAvail;
    s.memoryLoad = memTotal ? static_cast<uint32_t>(100 - memAvail * 100 / memTotal) : 0;
    s.totalPageFile = memTotal + swapTotal;
    s.availPageFile = memAvail + swapFree;

    // Address space: the process limit, else the 47-bit user space of x86-64.
    struct rlimit limit = {};
    s.totalVirtual = (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
                         ? static_cast<uint64_t>(limit.rlim_cur)
                         : (uint64_t{1} << 47);
    uint64_t usedPages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long long pages = 0;
        if (std::fscanf(f, "%llu", &pages) == 1)
            usedPages = pages;
        std::fclose(f);
    }
    const uint64_t used = usedPages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    s.availVirtual = used < s.totalVirtual ? s.totalVirtual - used : 0;
    return s;
}

uint32_t CMemManager::ClassOf(uint32_t size)
{
    return size <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(size - 1));
}

CMemManager::CMemManager(uint32_t size, MemoryStatusSource status)
    : m_classCount(static_cast<uint16_t>(std::min<uint32_t>(ClassOf(size), kMaxClasses))),
      m_classes(new SizeClass[m_classCount]), m_status(std::move(status))
{}

CMemManager::~CMemManager()
{
    CMemManager* self = this;
    g_process.compare_exchange_strong(self, nullptr);
    FreeAll();
}

CMemManager* CMemManager::Process()
{
    return g_process.load();
}

void CMemManager::SetProcess(CMemManager* pool)
{
    g_process.store(pool);
}

uint32_t CMemManager::FreeCount(uint32_t classIndex) const
{
    if (classIndex >= m_classCount)
        return 0;
    std::lock_guard<std::mutex> lock(m_classes[classIndex].lock);
    return m_classes[classIndex].freeCount;
}

MemBlock* CMemManager::AllocMem(uint32_t size)
{
    if (size == 0)
        return nullptr;
    const uint32_t index = ClassOf(size);
    if (index >= m_classCount) {
        // No class holds it; refusing keeps every request inside the class table.
        SERVER_LOG(ServerLogger::kError, "CMemManager::AllocMem size %u exceeds the largest block (%u bytes)",
                   size, m_classCount ? 1u << (m_classCount - 1) : 0u);
        return nullptr;
    }
    SizeClass& sc = m_classes[index];
    std::lock_guard<std::mutex> lock(sc.lock);
    if (!sc.head)
        PreAllocLocked(sc, index, BatchFor(size));
    if (!sc.head) {
        SERVER_LOG(ServerLogger::kInfo, "CMemManager::AllocMem failed Index=%u,Count=%u", index,
                   sc.freeCount);
        return nullptr;
    }
    MemBlock* block = sc.head;
    sc.head = block->m_next;
    block->m_next = nullptr;
    --sc.freeCount;
    return block;
}

void CMemManager::FreeMem(MemBlock* block)
{
    if (!block || block->m_classIndex >= m_classCount)
        return;
    SizeClass& sc = m_classes[block->m_classIndex];
    std::lock_guard<std::mutex> lock(sc.lock);
    block->m_next = sc.head;
    sc.head = block;
    ++sc.freeCount;
}

uint16_t CMemManager::PreAllocMem(uint32_t size, uint16_t count)
{
    const uint32_t index = ClassOf(size);
    if (size == 0 || index >= m_classCount)
        return 0;
    SizeClass& sc = m_classes[index];
    std::lock_guard<std::mutex> lock(sc.lock);
    return PreAllocLocked(sc, index, count);
}

uint16_t CMemManager::PreAllocLocked(SizeClass& sc, uint32_t index, uint16_t count)
{
    uint16_t made = 0;
    MemoryStatus s;
    bool limited = false;
    for (; made < count; ++made) {
        s = m_status ? m_status() : MemoryStatus{};
        if (s.memoryLoad >= 99 || Exhausted(s.availPhys, s.totalPhys) ||
            Exhausted(s.availPageFile, s.totalPageFile) || Exhausted(s.availVirtual, s.totalVirtual)) {
            limited = true;
            break;
        }
        MemBlock* block = new (std::nothrow) MemBlock(index, 1u << index);
        if (!block || !block->Data()) {
            delete block;
            limited = true;
            break;
        }
        block->m_next = sc.head;
        sc.head = block;
        ++sc.freeCount;
    }
    if (limited)
        SERVER_LOG(
            ServerLogger::kInfo,
            "CMemManager::PreAllocMem memload(%u),phys(%llu%llu),pagefile(%llu,%llu),virtual(%llu,%llu),"
            "alloc failed",
            s.memoryLoad, static_cast<unsigned long long>(s.totalPhys),
            static_cast<unsigned long long>(s.availPhys), static_cast<unsigned long long>(s.totalPageFile),
            static_cast<unsigned long long>(s.availPageFile), static_cast<unsigned long long>(s.totalVirtual),
            static_cast<unsigned long long>(s.availVirtual));
    return made;
}

void CMemManager::FreeAll()
{
    for (uint16_t i = 0; i < m_classCount; ++i) {
        SizeClass& sc = m_classes[i];
        std::lock_guard<std::mutex> lock(sc.lock);
        while (MemBlock* block = sc.head) {
            sc.head = block->m_next;
            delete block;
        }
        sc.freeCount = 0;
    }
}
