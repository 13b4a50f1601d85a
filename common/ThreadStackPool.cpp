#include "ThreadStackPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace {
std::mutex g_lock;
// Kept stacks by size. Never freed: the process keeps what its busiest
// moment needed.
std::map<size_t, std::vector<void*>>& Kept()
{
    static auto* kept = new std::map<size_t, std::vector<void*>>;
    return *kept;
}

// MADV_GUARD_INSTALL (Linux 6.13 on), which the system's headers may not name yet.
constexpr int kGuardInstall = 102;
} // namespace

size_t ThreadStackPool::PageSize()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

ThreadStackPool::Stack ThreadStackPool::Take(size_t size)
{
    const size_t page = PageSize();
    size = (size + page - 1) / page * page;
    try {
        std::lock_guard<std::mutex> lock(g_lock);
        std::vector<void*>& kept = Kept()[size];
        if (!kept.empty()) {
            void* base = kept.back();
            kept.pop_back();
            return {base, size};
        }
    } catch (const std::bad_alloc&) {
        // No memory to look the kept ones up by: a new stack is mapped.
    }
    void* memory = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return {};
    // The lowest page faults at any access, so a thread that outgrows its
    // stack faults instead of writing over whatever lies below. A guard
    // marker costs no memory map of its own, and stacks side by side share
    // one; where the kernel is older or a sandbox refuses the call, the page
    // is made inaccessible instead, a second map.
    if (madvise(memory, page, kGuardInstall) != 0 && mprotect(memory, page, PROT_NONE) != 0) {
        const int error = errno;
        munmap(memory, size + page);
        errno = error;
        return {};
    }
    return {static_cast<char*>(memory) + page, size};
}

void ThreadStackPool::Give(Stack stack) noexcept
{
    if (!stack.base)
        return;
    // Called as a thread ends, where nothing may throw: a stack there is no
    // memory to keep goes back to the system instead.
    try {
        std::lock_guard<std::mutex> lock(g_lock);
        Kept()[stack.size].push_back(stack.base);
        return;
    } catch (const std::bad_alloc&) {
    }
    munmap(static_cast<char*>(stack.base) - PageSize(), stack.size + PageSize());
}
