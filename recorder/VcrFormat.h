#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The recording file (".vcr"): a fixed header, blocks of records of five streams,
// files embedded whole, and two chains of index pages. Every integer is a
// little-endian u32 read and written field by field through byteorder, never
// through a struct copy.
//
// Each record's Write fills its bytes at the front of `out` and writes nothing
// when `out` is too short for them; its Read takes the record from the front of
// `in`, a field past the end of `in` reading as 0.

enum VcrStreamType : uint32_t
{
    VCR_STREAM_AUDIO = 1,
    VCR_STREAM_VIDEO = 2,
    VCR_STREAM_BOARD = 3,
    VCR_STREAM_COMMAND = 4,
    VCR_STREAM_CHAT = 5,
};

inline constexpr uint32_t kVcrStreamCount = 5;
inline constexpr uint32_t kVcrVersion = 0x03050000;
inline constexpr char kVcrMagic[4] = {'O', 'B', 'M', 'R'};
// "No page" in the header's index fields and in a page's next field.
inline constexpr uint32_t kVcrNoOffset = 0xFFFFFFFF;
// Offsets are u32 and 0xFFFFFFFF means "none", so no byte may lie at or past it.
inline constexpr uint64_t kVcrMaxFileSize = 0xFFFFFFFFull;
// Embedded files are copied in pieces of this size.
inline constexpr uint32_t kVcrCopyPiece = 131072;

inline bool IsVcrStreamType(uint32_t type)
{
    return type >= VCR_STREAM_AUDIO && type <= VCR_STREAM_CHAT;
}

// The recorder's buffer of each stream and the prefix its records carry in
// front of their payload; a record with its 8-byte head fits the buffer.
struct VcrStreamSpec
{
    uint32_t type;
    uint32_t bufferSize;
    uint32_t prefixLength;
};
inline constexpr VcrStreamSpec kVcrStreams[kVcrStreamCount] = {
    {VCR_STREAM_AUDIO, 131072, 8},  {VCR_STREAM_VIDEO, 262144, 4}, {VCR_STREAM_BOARD, 65536, 0},
    {VCR_STREAM_COMMAND, 65536, 0}, {VCR_STREAM_CHAT, 65536, 4},
};

struct VCRSTREAMINFO
{
    uint32_t streamType = 0;
    uint32_t bufferSize = 0;
    uint32_t reserved = 0;

    static constexpr size_t kSize = 12;
    void Write(std::span<uint8_t> out) const;
    static VCRSTREAMINFO Read(std::span<const uint8_t> in);
};
static_assert(VCRSTREAMINFO::kSize == 3 * 4);

struct VCRHEADER
{
    static constexpr size_t kNameField = 64;
    static constexpr size_t kDurationOffset = 76;
    static constexpr size_t kBlockIndexOffset = 80;
    static constexpr size_t kFileIndexOffset = 84;
    static constexpr size_t kStreamTableOffset = 96;
    static constexpr size_t kSize = 156;

    uint32_t version = kVcrVersion;
    std::string meetingName; // up to 63 bytes are stored
    uint32_t startTime = 0;
    uint32_t duration = 0;
    uint32_t blockIndex = kVcrNoOffset;
    uint32_t fileIndex = kVcrNoOffset;
    uint32_t reserved = 0;
    uint32_t streamCount = kVcrStreamCount;
    VCRSTREAMINFO streams[kVcrStreamCount];

    // The header a new recording starts with: the five stream rows filled in.
    static VCRHEADER ForNewRecording(const std::string& meetingName, uint32_t startTime);

    void Write(std::span<uint8_t> out) const;
    // False, with the reason, for a file that is not a recording this reader
    // may read or for fewer than kSize bytes.
    static bool Read(std::span<const uint8_t> in, VCRHEADER& header, std::string& why);
};
static_assert(VCRHEADER::kNameField == 72 - 8);
static_assert(VCRHEADER::kStreamTableOffset == 4 + 4 + 64 + 4 + 4 + 4 + 4 + 4 + 4);
static_assert(VCRHEADER::kSize == VCRHEADER::kStreamTableOffset + kVcrStreamCount * VCRSTREAMINFO::kSize);

// The head of an index page; the page itself reserves room for every slot.
struct VCRINDEXPAGE
{
    static constexpr uint32_t kEntries = 1024;
    static constexpr size_t kEntrySize = 20;
    static constexpr size_t kHeadSize = 12;
    static constexpr size_t kCountOffset = 8;
    static constexpr size_t kSize = 20492;

    uint32_t next = kVcrNoOffset;
    uint32_t reserved = 0;
    uint32_t count = 0;

    // The head only: kHeadSize bytes.
    void Write(std::span<uint8_t> out) const;
    static VCRINDEXPAGE Read(std::span<const uint8_t> in);
    static constexpr size_t SlotOffset(uint32_t slot) { return kHeadSize + kEntrySize * slot; }
};
static_assert(VCRINDEXPAGE::kHeadSize == 3 * 4);
static_assert(VCRINDEXPAGE::kSize ==
              VCRINDEXPAGE::kHeadSize + VCRINDEXPAGE::kEntries * VCRINDEXPAGE::kEntrySize);

struct VCRBLOCKENTRY
{
    uint32_t streamType = 0;
    uint32_t blockTime = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t reserved = 0;

    static constexpr size_t kSize = 20;
    void Write(std::span<uint8_t> out) const;
    static VCRBLOCKENTRY Read(std::span<const uint8_t> in);
    bool operator==(const VCRBLOCKENTRY&) const = default;
};
static_assert(VCRBLOCKENTRY::kSize == 5 * 4 && VCRBLOCKENTRY::kSize == VCRINDEXPAGE::kEntrySize);

struct VCRFILEENTRY
{
    uint32_t id1 = 0;
    uint32_t id2 = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t reserved = 0;

    static constexpr size_t kSize = 20;
    void Write(std::span<uint8_t> out) const;
    static VCRFILEENTRY Read(std::span<const uint8_t> in);
    bool operator==(const VCRFILEENTRY&) const = default;
};
static_assert(VCRFILEENTRY::kSize == 5 * 4 && VCRFILEENTRY::kSize == VCRINDEXPAGE::kEntrySize);

// The meeting name as it fits the 64-byte field: at most 63 bytes, cut before a
// UTF-8 character that would not fit whole.
std::string FitMeetingName(const std::string& name);

// The start time as the player shows it: "%Y-%m-%d %H:%M" in local time.
std::string FormatMeetingDate(uint32_t startTime);
