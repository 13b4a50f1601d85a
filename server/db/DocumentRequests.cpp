#include "DocumentRequests.h"

#include <algorithm>
#include <cstring>

#include "ByteIo.h"
#include "CommandHeader.h"
#include "Commands.h"

namespace {
std::optional<DocumentKind> KindOf(uint8_t value)
{
    if (value == static_cast<uint8_t>(DocumentKind::kShared))
        return DocumentKind::kShared;
    if (value == static_cast<uint8_t>(DocumentKind::kWhiteboard))
        return DocumentKind::kWhiteboard;
    return std::nullopt;
}

std::string Take(const ByteReader& r, size_t at, size_t count)
{
    const auto bytes = r.Bytes(at, count);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
} // namespace

std::optional<DocumentAddRequest> DocumentAddRequest::Read(std::span<const uint8_t> request)
{
    const ByteReader r(request);
    if (r.Size() < kTextsAt)
        return std::nullopt;
    const auto kind = KindOf(r.U8(16));
    const size_t a = r.U8(32), b = r.U16(34), c = r.U16(36);
    if (!kind || a == 0 || a > kMaxText || b > kMaxText || c > kMaxText || r.Size() - kTextsAt < a + b + c)
        return std::nullopt;
    DocumentAddRequest out;
    out.kind = *kind;
    out.Type = r.U8(17);
    out.ParentID = r.U32(20);
    out.flag = r.U8(24);
    out.FileCount = r.U16(26);
    out.PicWidth = r.U16(28);
    out.PicHeight = r.U16(30);
    out.name = Take(r, kTextsAt, a);
    out.filePath = Take(r, kTextsAt + a, b);
    out.address = Take(r, kTextsAt + a + b, c);
    return out;
}

std::optional<DocumentRequest> DocumentRequest::Read(std::span<const uint8_t> request)
{
    const ByteReader r(request);
    if (r.Size() < 21)
        return std::nullopt;
    const auto kind = KindOf(r.U8(20));
    if (!kind)
        return std::nullopt;
    DocumentRequest out;
    out.DocID = r.U32(16);
    out.kind = *kind;
    return out;
}

std::optional<std::string> DocumentRequest::ReadNewName(std::span<const uint8_t> request)
{
    if (request.size() <= kNameAt)
        return std::nullopt;
    const auto tail = request.subspan(kNameAt);
    const auto end = std::find(tail.begin(), tail.end(), uint8_t{0});
    const size_t length = static_cast<size_t>(end - tail.begin());
    if (end == tail.end() || length > kMaxName)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(tail.data()), length);
}

std::optional<uint32_t> DocumentRequest::ReadNewParent(std::span<const uint8_t> request)
{
    const ByteReader r(request);
    if (r.Size() < 32)
        return std::nullopt;
    return r.U32(28);
}

std::vector<uint8_t> DocumentAddedReply::Encode() const
{
    const DocumentAddRequest& q = *request;
    const bool whiteboard = q.kind == DocumentKind::kWhiteboard;
    const std::string& last = whiteboard ? q.filePath : q.address;
    const size_t groupAt = 44 + q.name.size();
    const size_t lastAt = groupAt + kGroupAddressBytes;
    ByteWriter w(lastAt + last.size());
    CommandHeader header;
    header.id = kServerMessageId;
    header.userID = userID;
    header.mcuNo = mcuNo;
    header.Write(w);
    w.U16(16, flag);
    w.U32(20, DocID);
    w.U8(24, static_cast<uint8_t>(q.kind));
    w.U8(25, q.Type);
    w.U32(28, q.ParentID);
    w.U8(32, q.flag);
    w.U16(34, q.FileCount);
    w.U16(36, q.PicWidth);
    w.U16(38, q.PicHeight);
    w.U8(40, static_cast<uint8_t>(q.name.size()));
    w.U8(41, static_cast<uint8_t>(kGroupAddressBytes));
    w.U16(42, static_cast<uint16_t>(last.size()));
    auto bytes = [](const std::string& s) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    w.Bytes(44, bytes(q.name));
    w.Bytes(groupAt, bytes(groupAddress.substr(0, kGroupAddressBytes)));
    w.Bytes(lastAt, bytes(last));
    return w.Take();
}
