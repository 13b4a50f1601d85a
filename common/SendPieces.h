#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/uio.h>

// After a gathering send took `taken` bytes of the pieces from `next` on (`left`
// of them): steps past the pieces sent whole, and a piece sent in part keeps
// its rest, so that the next send goes on where this one stopped.
inline void SkipSentBytes(iovec*& next, int& left, size_t taken)
{
    while (left > 0 && taken >= next->iov_len) {
        taken -= next->iov_len;
        ++next;
        --left;
    }
    if (left > 0) {
        next->iov_base = static_cast<uint8_t*>(next->iov_base) + taken;
        next->iov_len -= taken;
    }
}
