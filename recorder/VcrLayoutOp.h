#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// Layout ops: the payload of a command-stream record. The first byte is the op,
// then its u32 id or ids, then its u8 value where it has one.
enum VcrCommandOp : uint8_t
{
    VCR_CMD_ADDVIDEO = 1,
    VCR_CMD_DELVIDEO = 2,
    VCR_CMD_FLOATVIDEO = 3,
    VCR_CMD_MAINVIDEO = 4,
    VCR_CMD_FULLVIDEO = 5,
    VCR_CMD_SWAPVIDEO = 6,
    VCR_CMD_LASTVIDEO = 7,
    VCR_CMD_SPLITVIDEOWND = 16,
    VCR_CMD_SHOWVIDEOWND = 17,
    VCR_CMD_SHOWBOARDWND = 18,
    VCR_CMD_SHOWCHATWND = 19,
    VCR_CMD_ADDAUDIO = 20,
    VCR_CMD_DELAUDIO = 21,
};

struct VcrLayoutOp
{
    static constexpr size_t kMaxSize = 9;

    uint8_t op = 0;
    uint32_t id = 0;      // video id (ops 1-7), source id (20, 21)
    uint32_t otherId = 0; // the second video id of VCR_CMD_SWAPVIDEO
    uint8_t value = 0;    // on flag (5, 17-19) or wall mode (16)

    // Bytes of the op's record; 0 for a byte that is no op.
    static size_t SizeOf(uint8_t op);

    // The record bytes at the front of `out`; 0 (nothing written) for an
    // unknown op or an `out` too short for the record.
    size_t Encode(std::span<uint8_t> out) const;
    // False for an unknown op or a record shorter than its op needs.
    static bool Decode(std::span<const uint8_t> data, VcrLayoutOp& op);
};
static_assert(VcrLayoutOp::kMaxSize == 1 + 4 + 4);
