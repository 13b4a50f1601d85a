#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The document requests a participant sends and the reply to an add. Each is
// read or written only here; a request whose fields do not lie wholly inside
// its bytes reads as nothing.

enum class DocumentKind : uint8_t
{
    kShared = 0,
    kWhiteboard = 1,
};

// Offsets 16 kind, 17 Type, 20 ParentID, 24 CompressType/UrlFlag, 26
// FileCount, 28 PicWidth, 30 PicHeight, 32 u8 a, 34 u16 b, 36 u16 c; from 40
// the name, file path and address, back to back.
struct DocumentAddRequest
{
    static constexpr size_t kTextsAt = 40;
    static constexpr size_t kMaxText = 255;

    DocumentKind kind = DocumentKind::kShared;
    uint8_t Type = 0;
    uint32_t ParentID = 0;
    uint8_t flag = 0; // CompressType (whiteboard) or UrlFlag (shared)
    uint16_t FileCount = 0;
    uint16_t PicWidth = 0;
    uint16_t PicHeight = 0;
    // The bytes as sent; each at most kMaxText.
    std::string name;
    std::string filePath;
    std::string address;

    // Nothing when the kind is neither 0 nor 1, the name is empty, a text is
    // longer than kMaxText or the texts run past the request.
    static std::optional<DocumentAddRequest> Read(std::span<const uint8_t> request);
};

// Delete, rename and move: 16 u32 DocID, 20 u8 kind; rename: from 24 the new
// name, NUL-terminated inside the request; move: 28 u32 new ParentID.
struct DocumentRequest
{
    static constexpr size_t kNameAt = 24;
    static constexpr size_t kMaxName = 255;

    DocumentKind kind = DocumentKind::kShared;
    uint32_t DocID = 0;

    static std::optional<DocumentRequest> Read(std::span<const uint8_t> request);
    // The new name of a rename; nothing when it has no NUL inside the
    // request or is longer than kMaxName.
    static std::optional<std::string> ReadNewName(std::span<const uint8_t> request);
    // The new ParentID of a move; nothing when the request is too short.
    static std::optional<uint32_t> ReadNewParent(std::span<const uint8_t> request);
};

// The answer to an add (command 2095): 16 u16 flag (0 added, 1 failed), 20
// DocID, 24 kind, 25 Type, 28 ParentID, 32 CompressType/UrlFlag, 34
// FileCount, 36 PicWidth, 38 PicHeight, 40 u8 a, 41 u8 16, 42 u16 the count
// of the last text; from 44 the name, the 16-byte group address text, then
// the file path (whiteboard) or the address (shared).
struct DocumentAddedReply
{
    static constexpr size_t kGroupAddressBytes = 16;
    static constexpr uint16_t kAdded = 0;
    static constexpr uint16_t kFailed = 1;

    uint32_t userID = 0;
    uint32_t mcuNo = 0;
    uint16_t flag = kAdded;
    uint32_t DocID = 0;
    const DocumentAddRequest* request = nullptr;
    std::string groupAddress; // up to kGroupAddressBytes, zero-padded

    std::vector<uint8_t> Encode() const;
};
