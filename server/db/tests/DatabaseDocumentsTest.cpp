#include <gtest/gtest.h>

#include <cstring>

#include "ByteOrder.h"
#include "DatabaseObject.h"
#include "DbFixture.h"

namespace {
// A participant whose sends are kept for the test to read.
struct RecordingParticipant
{
    std::vector<std::vector<uint8_t>> sent;
    DocumentRequester requester{7, 10000, [this](uint8_t* packet, uint32_t length) {
                                    sent.emplace_back(packet, packet + length);
                                    return true;
                                }};
};

struct AddFields
{
    uint8_t kind = 0;
    uint8_t type = 2;
    uint32_t parent = 5;
    uint8_t flag = 3;
    uint16_t fileCount = 4;
    uint16_t width = 640;
    uint16_t height = 480;
    std::string name = "Notes";
    std::string filePath = "conf11/notes.wb";
    std::string address = "http://10.0.0.9/notes";
};

// An add request laid out by hand; `a`, `b`, `c` override the counts and
// `size` the request's length when set.
std::vector<uint8_t> AddRequest(const AddFields& f, int a = -1, int b = -1, int c = -1, int size = -1)
{
    const std::string texts = f.name + f.filePath + f.address;
    std::vector<uint8_t> q(size >= 0 ? size_t(size) : 40 + texts.size(), 0);
    auto put = [&](size_t at, std::span<const uint8_t> v) {
        if (at + v.size() <= q.size())
            std::memcpy(q.data() + at, v.data(), v.size());
    };
    byteorder::PutU8(q, 16, f.kind);
    byteorder::PutU8(q, 17, f.type);
    byteorder::PutLe32(q, 20, f.parent);
    byteorder::PutU8(q, 24, f.flag);
    byteorder::PutLe16(q, 26, f.fileCount);
    byteorder::PutLe16(q, 28, f.width);
    byteorder::PutLe16(q, 30, f.height);
    byteorder::PutU8(q, 32, uint8_t(a >= 0 ? a : int(f.name.size())));
    byteorder::PutLe16(q, 34, uint16_t(b >= 0 ? b : int(f.filePath.size())));
    byteorder::PutLe16(q, 36, uint16_t(c >= 0 ? c : int(f.address.size())));
    put(40, std::span(reinterpret_cast<const uint8_t*>(texts.data()), texts.size()));
    return q;
}

std::vector<uint8_t> DocRequest(uint32_t docID, uint8_t kind, size_t size = 32)
{
    std::vector<uint8_t> q(size, 0);
    byteorder::PutLe32(q, 16, docID);
    byteorder::PutU8(q, 20, kind);
    return q;
}

std::string Text(const std::vector<uint8_t>& p, size_t at, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p.data() + at), n);
}

class DatabaseDocumentsTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        m_db_.SetConnectionString(ConnectionText().c_str());
        ASSERT_TRUE(m_db_.Start("10.0.0.5"));
    }
    void TearDown() override
    {
        m_db_.StopWorkers();
        DbFixture::TearDown();
    }
    std::string Count(const char* table) { return Value(std::string("SELECT count(*) FROM ") + table); }

    DatabaseObject m_db_;
    RecordingParticipant m_user;
};

TEST_F(DatabaseDocumentsTest, NextDocIDFollowsTheHighestOfItsTable)
{
    EXPECT_EQ(m_db_.NextDocID(true), 1u);
    EXPECT_EQ(m_db_.NextDocID(false), 1u);
    Exec("INSERT INTO T_WBDocsList (DocID) VALUES (3),(41),(7)");
    EXPECT_EQ(m_db_.NextDocID(true), 42u);
    EXPECT_EQ(m_db_.NextDocID(false), 1u);
    Exec("DROP TABLE T_ShareDocsList");
    EXPECT_EQ(m_db_.NextDocID(false), 0u);
    EXPECT_NE(Log().find("read database T_ShareDocsList table error!"), std::string::npos);
}

TEST_F(DatabaseDocumentsTest, LoadAllReadsBothDocumentListsInFolderOrder)
{
    Exec("INSERT INTO T_WBDocsList VALUES "
         "(1,11,9,1,'b','h','p',2,3,0,0,800,600),(2,11,0,0,'a','h','q',0,70000,0,0,0,0);"
         "INSERT INTO T_ShareDocsList VALUES (4,12,0,1,'web','h','http://x',1,0,0,'f');");
    ASSERT_TRUE(m_db_.LoadAll());
    ASSERT_EQ(m_db_.WBDocs().size(), 2u);
    EXPECT_EQ(m_db_.WBDocs()[0].DocID, 2) << "ordered by ParentID";
    EXPECT_EQ(m_db_.WBDocs()[1].PicWidth, 800);
    EXPECT_EQ(m_db_.WBDocs()[1].FilePath, "p");
    ASSERT_EQ(m_db_.ShareDocs().size(), 1u);
    EXPECT_EQ(m_db_.ShareDocs()[0].Url, "http://x");
    EXPECT_EQ(m_db_.ShareDocs()[0].UrlFlag, 1);

    Exec("DROP TABLE T_WBDocsList");
    EXPECT_FALSE(m_db_.LoadAll());
    EXPECT_NE(Log().find("read database T_WBDocsList table error!"), std::string::npos);
}

TEST_F(DatabaseDocumentsTest, AddsOfBothKindsStoreTheRowAndAnswerWithIt)
{
    for (uint8_t kind : {1, 0}) {
        SCOPED_TRACE(int(kind));
        AddFields f;
        f.kind = kind;
        f.name = "O'Brien's notes";
        m_user.sent.clear();
        ASSERT_EQ(m_db_.AddDocument(11, AddRequest(f), m_user.requester), 0);
        const bool wb = kind == 1;
        const auto rows = Rows(wb ? "SELECT DocID,ConfID,ParentID,Type,DocName,HostIP,FilePath,CompressType,"
                                    "FileCount,UserID,CheckCode,PicWidth,PicHeight FROM T_WBDocsList"
                                  : "SELECT DocID,ConfID,ParentID,Type,DocName,HostIP,Url,UrlFlag,UserID,"
                                    "CheckCode,FilePath FROM T_ShareDocsList");
        ASSERT_EQ(rows.size(), 1u);
        if (wb)
            EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "11", "5", "2", f.name, "10.0.0.5", f.filePath,
                                                         "3", "4", "0", "0", "640", "480"}));
        else
            EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "11", "5", "2", f.name, "10.0.0.5", f.address,
                                                         "3", "0", "0", f.filePath}));
        EXPECT_EQ(wb ? m_db_.WBDocs().size() : m_db_.ShareDocs().size(), 1u);

        ASSERT_EQ(m_user.sent.size(), 1u);
        const auto& p = m_user.sent[0];
        const std::string& last = wb ? f.filePath : f.address;
        ASSERT_EQ(p.size(), 44 + f.name.size() + 16 + last.size());
        EXPECT_EQ(byteorder::Le16(p, 0), 2095);
        EXPECT_EQ(byteorder::Le32(p, 8), 7u);
        EXPECT_EQ(byteorder::Le32(p, 12), 10000u);
        EXPECT_EQ(byteorder::Le16(p, 16), 0) << "stored";
        EXPECT_EQ(byteorder::Le32(p, 20), 1u);
        EXPECT_EQ(p[24], kind);
        EXPECT_EQ(p[25], 2);
        EXPECT_EQ(byteorder::Le32(p, 28), 5u);
        EXPECT_EQ(p[32], 3);
        EXPECT_EQ(byteorder::Le16(p, 34), 4);
        EXPECT_EQ(byteorder::Le16(p, 36), 640);
        EXPECT_EQ(byteorder::Le16(p, 38), 480);
        EXPECT_EQ(p[40], f.name.size());
        EXPECT_EQ(p[41], 16);
        EXPECT_EQ(byteorder::Le16(p, 42), last.size());
        EXPECT_EQ(Text(p, 44, f.name.size()), f.name);
        EXPECT_EQ(Text(p, 44 + f.name.size(), 16), std::string(16, '\0'));
        EXPECT_EQ(Text(p, 60 + f.name.size(), last.size()), last);
    }
}

TEST_F(DatabaseDocumentsTest, RenameMoveAndDeleteChangeTableAndList)
{
    AddFields f;
    f.kind = 1;
    ASSERT_EQ(m_db_.AddDocument(11, AddRequest(f), m_user.requester), 0);
    f.kind = 0;
    ASSERT_EQ(m_db_.AddDocument(11, AddRequest(f), m_user.requester), 0);

    const std::string name = "it's 'quoted'; DROP TABLE T_WBDocsList; --";
    auto rename = DocRequest(1, 1, 24 + name.size() + 1);
    std::memcpy(rename.data() + 24, name.data(), name.size());
    EXPECT_EQ(m_db_.SetDocumentName(rename), 0);
    EXPECT_EQ(Value("SELECT DocName FROM T_WBDocsList WHERE DocID=1"), name);
    EXPECT_EQ(m_db_.WBDocs()[0].DocName, name);
    EXPECT_EQ(Value("SELECT DocName FROM T_ShareDocsList WHERE DocID=1"), "Notes")
        << "the other kind untouched";

    auto move = DocRequest(1, 0);
    byteorder::PutLe32(move, 28, 99);
    EXPECT_EQ(m_db_.MoveDocument(move), 0);
    EXPECT_EQ(Value("SELECT ParentID FROM T_ShareDocsList WHERE DocID=1"), "99");
    EXPECT_EQ(m_db_.ShareDocs()[0].ParentID, 99);

    EXPECT_EQ(m_db_.DeleteDocument(DocRequest(1, 1)), 0);
    EXPECT_EQ(Count("T_WBDocsList"), "0");
    EXPECT_TRUE(m_db_.WBDocs().empty());
    EXPECT_EQ(Count("T_ShareDocsList"), "1");
}

TEST_F(DatabaseDocumentsTest, RequestsForUnlistedOrMalformedDocumentsRunNothing)
{
    // A row the list does not know: the operations must not reach it.
    Exec("INSERT INTO T_WBDocsList (DocID, DocName, ParentID) VALUES (5, 'kept', 0)");
    Exec("CREATE TABLE Ran (n INTEGER);"
         "CREATE TRIGGER del BEFORE DELETE ON T_WBDocsList BEGIN INSERT INTO Ran VALUES (1); END;"
         "CREATE TRIGGER upd BEFORE UPDATE ON T_WBDocsList BEGIN INSERT INTO Ran VALUES (2); END;");
    auto move = DocRequest(5, 1);
    auto rename = DocRequest(5, 1, 30);
    std::memcpy(rename.data() + 24, "new", 4);
    EXPECT_EQ(m_db_.DeleteDocument(DocRequest(5, 1)), 1);
    EXPECT_EQ(m_db_.MoveDocument(move), 1);
    EXPECT_EQ(m_db_.SetDocumentName(rename), 1);
    EXPECT_EQ(Count("Ran"), "0");

    ASSERT_TRUE(m_db_.LoadWBDocs());
    const struct
    {
        const char* what;
        std::vector<uint8_t> request;
        int (DatabaseObject::*op)(std::span<const uint8_t>);
    } cases[] = {
        {"short delete", DocRequest(5, 1, 20), &DatabaseObject::DeleteDocument},
        {"kind 2", DocRequest(5, 2), &DatabaseObject::DeleteDocument},
        {"move without parent", DocRequest(5, 1, 28), &DatabaseObject::MoveDocument},
        {"name without NUL",
         [] {
             auto q = DocRequest(5, 1, 30);
             std::memset(q.data() + 24, 'x', 6);
             return q;
         }(),
         &DatabaseObject::SetDocumentName},
        {"name of 256 bytes",
         [] {
             auto q = DocRequest(5, 1, 24 + 257);
             std::memset(q.data() + 24, 'x', 256);
             return q;
         }(),
         &DatabaseObject::SetDocumentName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((m_db_.*c.op)(c.request), 1);
    }
    EXPECT_EQ(Count("Ran"), "0");
    EXPECT_EQ(Value("SELECT DocName FROM T_WBDocsList"), "kept");
}

TEST_F(DatabaseDocumentsTest, HostileAddRequestsStoreAndAnswerNothing)
{
    AddFields f;
    f.kind = 1;
    const AddFields kind2 = [] {
        AddFields k;
        k.kind = 2;
        return k;
    }();
    const AddFields empty = [] {
        AddFields k;
        k.name = k.filePath = k.address = "";
        return k;
    }();
    const struct
    {
        const char* what;
        std::vector<uint8_t> request;
    } cases[] = {
        {"file path count 300", AddRequest(f, -1, 300, -1, 40 + 600)},
        {"address count 60000", AddRequest(f, -1, -1, 60000, 40 + 60100)},
        {"texts past the end", AddRequest(f, -1, -1, -1, 40 + int(f.name.size() + f.filePath.size()))},
        {"counts past the end", AddRequest(f, 200, 200, 200)},
        {"shorter than the header", AddRequest(f, -1, -1, -1, 39)},
        {"kind 2", AddRequest(kind2)},
        {"empty texts", AddRequest(empty)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_db_.AddDocument(11, c.request, m_user.requester), 1);
    }
    EXPECT_TRUE(m_user.sent.empty());
    EXPECT_EQ(Count("T_WBDocsList"), "0");
    EXPECT_EQ(Count("T_ShareDocsList"), "0");
    EXPECT_TRUE(m_db_.WBDocs().empty());
}

TEST_F(DatabaseDocumentsTest, AFailedAddIsNotListedAndAnswersFlagOne)
{
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON T_ShareDocsList BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    AddFields f;
    EXPECT_EQ(m_db_.AddDocument(11, AddRequest(f), m_user.requester), 1);
    EXPECT_TRUE(m_db_.ShareDocs().empty());
    ASSERT_EQ(m_user.sent.size(), 1u);
    EXPECT_EQ(byteorder::Le16(m_user.sent[0], 16), 1);
    EXPECT_EQ(Text(m_user.sent[0], 44, f.name.size()), f.name)
        << "the client names the document in its notice";
    EXPECT_NE(Log().find("Insert into database T_ShareDocsList table error!"), std::string::npos);

    // The table cannot be read: no DocID, so no insert with DocID 0.
    Exec("DROP TRIGGER refuse; ALTER TABLE T_WBDocsList RENAME TO Hidden;");
    f.kind = 1;
    EXPECT_EQ(m_db_.AddDocument(11, AddRequest(f), m_user.requester), 1);
    EXPECT_EQ(Count("Hidden"), "0");
    EXPECT_TRUE(m_db_.WBDocs().empty());
    ASSERT_EQ(m_user.sent.size(), 2u);
    EXPECT_EQ(byteorder::Le16(m_user.sent[1], 16), 1);
}
} // namespace
