#include "CpuFeatures.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "Logger.h"

namespace cpu {

uint32_t FeatureWord(const CpuFlags& flags)
{
    uint32_t word = 0;
    if (flags.tsc)
        word |= kTsc;
    if (flags.mmx)
        word |= kMmx;
    // SSE brings the integer SSE instructions with it.
    if (flags.sse)
        word |= kMmxExt | kSse;
    if (flags.sse2)
        word |= kSse2;
    if (flags.amd) {
        if (flags.amd3dNow)
            word |= k3dNow;
        if (flags.amd3dNowExt)
            word |= k3dNowExt;
        if (flags.amdMmxExt)
            word |= kMmxExt;
    }
    return word;
}

namespace {
CpuFlags Detect()
{
    CpuFlags flags;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    flags.mmx = __builtin_cpu_supports("mmx");
    flags.sse = __builtin_cpu_supports("sse");
    flags.sse2 = __builtin_cpu_supports("sse2");
    // The builtin names neither the time-stamp counter nor AMD's extended bits.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d))
        flags.tsc = (d >> 4) & 1;
    char vendor[13] = {};
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        std::memcpy(vendor, &b, 4);
        std::memcpy(vendor + 4, &d, 4);
        std::memcpy(vendor + 8, &c, 4);
    }
    if (std::strcmp(vendor, "AuthenticAMD") == 0 && __get_cpuid_max(0x80000000, nullptr) > 0x80000000 &&
        __get_cpuid(0x80000001, &a, &b, &c, &d)) {
        flags.amd = true;
        flags.amd3dNow = (d >> 31) & 1;
        flags.amd3dNowExt = (d >> 30) & 1;
        flags.amdMmxExt = (d >> 22) & 1;
    }
#endif
    return flags;
}
} // namespace

uint32_t Features()
{
    static const uint32_t word = FeatureWord(Detect());
    return word;
}

uint32_t Capabilities(uint32_t features)
{
    uint32_t caps = 0;
    if (features & kMmx)
        caps |= 0x80000000u;
    if (features & kMmxExt)
        caps |= 0x20000000u;
    if (features & k3dNow)
        caps |= 0x40000000u;
    return caps;
}

void LogFeatures(Logger* log)
{
    if (log)
        log->Print(1, "CPU features 0x%02x, capabilities 0x%08x\n", Features(), Capabilities(Features()));
}

size_t FastCopy(void* destination, const void* source, size_t bytes)
{
    if (bytes)
        std::memcpy(destination, source, bytes);
    return bytes;
}

void CopyPlane(uint8_t* destination, int destinationStride, const uint8_t* source, int sourceStride,
               int rowBytes, int rows)
{
    if (rowBytes <= 0 || rows <= 0)
        return;
    if (destinationStride == rowBytes && sourceStride == rowBytes) {
        std::memcpy(destination, source, static_cast<size_t>(rowBytes) * static_cast<size_t>(rows));
        return;
    }
    for (int y = 0; y < rows; ++y) {
        std::memcpy(destination, source, static_cast<size_t>(rowBytes));
        destination += destinationStride;
        source += sourceStride;
    }
}

void* Fill(void* destination, uint32_t value, size_t bytes)
{
    auto* out = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        std::memcpy(out + i, &value, 4);
    return destination;
}

void* AlignedAlloc(size_t size, size_t alignment)
{
    if (alignment == 0)
        alignment = 256;
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size ? size : 1) != 0)
        return nullptr;
    return block;
}

void* AlignedCalloc(size_t elementSize, size_t count, size_t alignment)
{
    if (elementSize && count > SIZE_MAX / elementSize)
        return nullptr;
    void* block = AlignedAlloc(elementSize * count, alignment);
    if (block)
        std::memset(block, 0, elementSize * count);
    return block;
}

void AlignedFree(void* block)
{
    std::free(block);
}

} // namespace cpu

bool AlignedBuffer::Reserve(size_t size)
{
    if (m_data && m_size >= size)
        return true;
    Release();
    m_data = static_cast<uint8_t*>(cpu::AlignedAlloc(size, 0));
    if (!m_data)
        return false;
    m_size = size;
    return true;
}

void AlignedBuffer::Release()
{
    cpu::AlignedFree(m_data);
    m_data = nullptr;
    m_size = 0;
}
