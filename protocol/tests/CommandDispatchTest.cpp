#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <typeinfo>
#include <vector>

#include "CommandDispatch.h"
#include "ProtocolTestUtil.h"

// Every record of both directions goes through the entry point the server's
// dispatch and the clients' receivers use: written, it is the shortest packet
// its length rule accepts (or longer where the rule says "at least"), it comes
// back as the same record, and one byte less is refused.
namespace {
const CommandHeader kHeader{0, 3, 7, 10000};

// A record whose fields all differ from zero, so a field written at one offset
// and read at another shows. Fixed records are read from a patterned packet.
template <class T> T Sample()
{
    if constexpr (requires { T::kSize; }) {
        std::vector<uint8_t> packet(T::kSize);
        for (size_t i = 0; i < packet.size(); ++i)
            packet[i] = static_cast<uint8_t>(0x11 + i);
        packet[0] = static_cast<uint8_t>(T::kId);
        packet[1] = static_cast<uint8_t>(T::kId >> 8);
        T record;
        record.Read(ByteReader(packet));
        return record;
    } else {
        T record;
        if constexpr (requires { record.text; })
            record.text = "h\xC3\xA9llo";
        if constexpr (requires { record.textColor; })
            record.textColor = 0x00336699;
        if constexpr (requires { record.data; })
            record.data = {1, 2, 3, 250};
        if constexpr (requires { record.extra; })
            record.extra = {9, 8, 7};
        if constexpr (requires { record.addressees; })
            record.addressees = {5, 6};
        if constexpr (requires { record.fileName; })
            record.fileName = "notes.txt";
        if constexpr (requires { record.rollTime; }) {
            record.rollTime = 40;
            record.fontColor = 0x00FF00;
        }
        if constexpr (requires { record.flag; })
            record.flag = 5;
        if constexpr (requires { record.secondText; }) {
            record.secondText = "ab";
            record.thirdText = "xyz";
        }
        return record;
    }
}

// A record as the checks below see it. The checks take this rather than the
// record's type, and the handlers are the same types for every record: each
// per-record type instantiates the dispatch over the whole set again, which
// cost minutes and gigabytes of compiling.
struct RecordCase
{
    const std::type_info* type;
    uint16_t id;
    std::vector<uint8_t> written;
    bool (*lengthOk)(std::span<const uint8_t>);
};

template <class T> RecordCase CaseOf()
{
    return {&typeid(T), T::kId, EncodeCommand(kHeader, Sample<T>()), &RecordLengthOk<T>};
}

struct EncodeBack
{
    const std::type_info* seen;
    std::vector<uint8_t>* bytes;

    template <class R> void operator()(const R& record)
    {
        seen = &typeid(R);
        *bytes = EncodeCommand(kHeader, record);
    }
};

struct IgnoreRecord
{
    template <class R> void operator()(const R&) const {}
};

struct NoteCall
{
    bool* called;

    template <class R> void operator()(const R&) const { *called = true; }
};

template <class Set> void CheckRecord(Set set, const RecordCase& record)
{
    SCOPED_TRACE(FindCommandRule(record.id) ? FindCommandRule(record.id)->name : "unknown id");
    const std::vector<uint8_t>& written = record.written;
    ASSERT_TRUE(record.lengthOk(written)) << Hex(written);

    // The shortest prefix the rule accepts.
    size_t shortest = written.size();
    for (size_t n = 0; n < written.size(); ++n)
        if (record.lengthOk(std::span(written).first(n))) {
            shortest = n;
            break;
        }
    if (!FindCommandRule(record.id)->atLeast)
        EXPECT_EQ(shortest, written.size()) << "a record of an exact rule is written at that length";

    std::vector<uint8_t> back;
    EncodeBack encodeBack{nullptr, &back};
    const auto result = DispatchCommand(set, written, encodeBack);
    EXPECT_EQ(result, DispatchResult::Handled);
    EXPECT_TRUE(encodeBack.seen && *encodeBack.seen == *record.type);
    EXPECT_EQ(Hex(back), Hex(written));

    EXPECT_EQ(DispatchCommand(set, std::span(written).first(shortest), IgnoreRecord{}), DispatchResult::Handled);
    // Where the id alone is enough, one byte less carries no id, so no record is asked.
    const DispatchResult refused = shortest > 2 ? DispatchResult::Malformed : DispatchResult::UnknownId;
    bool calledShort = false;
    EXPECT_EQ(DispatchCommand(set, std::span(written).first(shortest - 1), NoteCall{&calledShort}), refused);
    EXPECT_FALSE(calledShort);
}

template <class... Records> void CheckSet(CommandSet<Records...> set)
{
    for (const RecordCase& record : {CaseOf<Records>()...})
        CheckRecord(set, record);
}

template <class... Records> std::set<uint16_t> Ids(CommandSet<Records...>)
{
    return {Records::kId...};
}
} // namespace

TEST(CommandDispatchTest, EveryClientCommandRoundTripsAndOneByteShortIsRefused)
{
    CheckSet(ClientCommands{});
}

TEST(CommandDispatchTest, EveryServerCommandRoundTripsAndOneByteShortIsRefused)
{
    CheckSet(ServerCommands{});
}

TEST(CommandDispatchTest, EveryIdAClientMaySendHasItsRecord)
{
    const auto ids = Ids(ClientCommands{});
    for (const CommandRule& rule : CommandRules())
        if ((rule.directions & kClientToServer) && rule.id != CMD_KEEPALIVE)
            EXPECT_TRUE(ids.count(rule.id)) << rule.name << " " << rule.id;
    for (uint16_t id : ids)
        EXPECT_TRUE(IsClientToServerCommand(id)) << id;
}

TEST(CommandDispatchTest, EveryIdTheServerMaySendHasItsRecord)
{
    const auto ids = Ids(ServerCommands{});
    for (const CommandRule& rule : CommandRules()) {
        if (rule.directions & kServerToClient) {
            EXPECT_TRUE(ids.count(rule.id)) << rule.name << " " << rule.id;
        }
    }
    for (uint16_t id : ids) {
        const CommandRule* rule = FindCommandRule(id);
        EXPECT_TRUE(rule && (rule->directions & kServerToClient)) << id;
    }
}

TEST(CommandDispatchTest, UnknownIdsAndStrayBytesReachNoHandler)
{
    bool called = false;
    const auto handler = [&](const auto&) { called = true; };
    const std::vector<uint8_t> unknown(16, 0);
    EXPECT_EQ(DispatchCommand(ClientCommands{}, unknown, handler), DispatchResult::UnknownId);
    // A server-to-client id is not a client command, whatever its bytes.
    const auto banner = EncodeCommand(kHeader, Sample<Banner>());
    EXPECT_EQ(DispatchCommand(ClientCommands{}, banner, handler), DispatchResult::UnknownId);
    EXPECT_EQ(DispatchCommand(ClientCommands{}, std::span<const uint8_t>{}, handler), DispatchResult::UnknownId);
    EXPECT_FALSE(called);
}
