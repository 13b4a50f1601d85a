#pragma once
#include <cstdlib>
#include <new>

// Puts the test program's own global operator new and delete in place of the
// library's, so that the program decides which allocation fails or counts
// them. It defines the operators: include it in exactly one source file of a
// program, and define the hook there.
//
// The nothrow forms are what the programs differ in, so each says which it
// wants by defining, before the include, at most one of:
//   REPLACED_NEW_NOTHROW_ASKS     the nothrow forms ask the hook as well;
//   REPLACED_NEW_NOTHROW_GRANTED  the nothrow forms are replaced but never fail;
// with neither, the library's nothrow forms stay.

// True to fail this allocation. A program that only counts returns false
// after counting.
bool AllocationRefused(std::size_t size) noexcept;

void* operator new(std::size_t size)
{
    if (AllocationRefused(size))
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}

#if defined(REPLACED_NEW_NOTHROW_ASKS) && defined(REPLACED_NEW_NOTHROW_GRANTED)
#error "REPLACED_NEW_NOTHROW_ASKS and REPLACED_NEW_NOTHROW_GRANTED exclude each other"
#endif
#if defined(REPLACED_NEW_NOTHROW_ASKS) || defined(REPLACED_NEW_NOTHROW_GRANTED)
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
#ifdef REPLACED_NEW_NOTHROW_ASKS
    if (AllocationRefused(size))
        return nullptr;
#endif
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
#endif

// The replaced operator new takes its memory from malloc: free gives it back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
// A nothrow new whose constructor throws gives its memory back here: paired
// with the nothrow forms above, so a library nothrow new keeps its own.
#if defined(REPLACED_NEW_NOTHROW_ASKS) || defined(REPLACED_NEW_NOTHROW_GRANTED)
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
#endif
#pragma GCC diagnostic pop
