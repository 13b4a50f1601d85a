#pragma once
#include <cstddef>

// Stacks for threads that come and go by the thousand, such as a server's
// threads per connection. The system maps a thread's stack when the thread
// starts and unmaps it when it ends; with thousands of threads in a process
// each unmapping holds the process's memory map and makes every core flush
// its address cache, one after another, and thousands of threads ending at
// once took seconds. A stack given back here is kept for the next thread
// instead: the memory a peak of threads touched stays with the process, as
// the objects of a pool do.
namespace ThreadStackPool {
struct Stack
{
    // The usable bytes; an inaccessible guard page lies just below `base`.
    void* base = nullptr;
    size_t size = 0;
};

// A kept stack of `size` bytes, or a new one: at most two memory maps of the
// process, one for the usable bytes and one for the guard page, where the
// kernel cannot mark the guard page inside the first (before Linux 6.13). A
// null base when none can be made, with errno telling why (ENOMEM: no
// memory, or the process holds as many maps as vm.max_map_count allows).
Stack Take(size_t size);
// The size stacks are rounded up to.
size_t PageSize();
// Keeps `stack` (from Take) for the next thread; it must not be in use.
void Give(Stack stack) noexcept;
} // namespace ThreadStackPool
