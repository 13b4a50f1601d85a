#pragma once
#include <cstddef>
#include <cstdint>

class Logger;

// Processor features the picture code chooses its routines by, found once per
// process, and the small memory services built on them.
namespace cpu {

enum Feature : uint32_t
{
    kMmx = 0x01,
    kMmxExt = 0x02, // integer SSE
    kSse = 0x04,
    kSse2 = 0x08,
    k3dNow = 0x10,
    k3dNowExt = 0x20,
    kTsc = 0x40,
};

// What the processor reports, before it is folded into the feature word.
struct CpuFlags
{
    bool mmx = false;
    bool sse = false;
    bool sse2 = false;
    bool tsc = false;
    bool amd = false;         // vendor "AuthenticAMD" with extended function 0x80000001
    bool amdMmxExt = false;   // extended flags bit 22
    bool amd3dNow = false;    // extended flags bit 31
    bool amd3dNowExt = false; // extended flags bit 30
};

uint32_t FeatureWord(const CpuFlags& flags);
// The features of this processor, detected on the first call.
uint32_t Features();
// The capability bits libswscale and libpostproc once took for a feature word.
uint32_t Capabilities(uint32_t features);
void LogFeatures(Logger* log);

// Copies bytes and returns how many.
size_t FastCopy(void* destination, const void* source, size_t bytes);
void CopyPlane(uint8_t* destination, int destinationStride, const uint8_t* source, int sourceStride,
               int rowBytes, int rows);
// Writes the value into each whole 4-byte unit; a remainder of 1 to 3 bytes stays.
void* Fill(void* destination, uint32_t value, size_t bytes);

// Alignment 0 means 256. Null when the size overflows or memory runs out.
void* AlignedAlloc(size_t size, size_t alignment);
void* AlignedCalloc(size_t elementSize, size_t count, size_t alignment);
void AlignedFree(void* block);

} // namespace cpu

// An aligned block that grows only when a larger one is asked for.
class AlignedBuffer
{
public:
    AlignedBuffer() = default;
    ~AlignedBuffer() { cpu::AlignedFree(m_data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    // Keeps the block when it holds size bytes, else takes a new one; false (and
    // no block) when that fails.
    bool Reserve(size_t size);
    void Release();
    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};
