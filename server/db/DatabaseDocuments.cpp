// The document operations of the database object: each statement runs on the
// object's own connection and its outcome decides what the lists hold.
#include <algorithm>
#include <exception>

#include "DatabaseObject.h"
#include "ServerLogger.h"

namespace {
// A text as a C string would hold it: up to its first NUL.
std::string CText(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

template <class Record> Record* FindDoc(std::vector<Record>& list, uint32_t docID)
{
    const auto it = std::find_if(list.begin(), list.end(), [docID](const Record& r) {
        return static_cast<uint32_t>(r.DocID) == docID;
    });
    return it == list.end() ? nullptr : &*it;
}

// This server keeps no second group address for a conference.
const std::string kNoGroupAddress(DocumentAddedReply::kGroupAddressBytes, '\0');
} // namespace

uint32_t DatabaseObject::NextDocID(bool whiteboard)
{
    try {
        const char* select = whiteboard ? "select DocID from T_WBDocsList order by DocID desc LIMIT 1"
                                        : "select DocID from T_ShareDocsList order by DocID desc LIMIT 1";
        if (!Execute(SqlStatement(select), false)) {
            SERVER_LOG(ServerLogger::kError, "read database T_ShareDocsList table error!");
            return 0;
        }
        const uint32_t next = IsEof() ? 1 : static_cast<uint32_t>(GetInt("DocID")) + 1;
        CloseRecordset();
        return next;
    } catch (const std::exception&) {
        CloseRecordset();
        SERVER_LOG(ServerLogger::kError, "read database T_ShareDocsList table try catch error!");
        return 0;
    }
}

int DatabaseObject::AddDocument(int32_t confID, std::span<const uint8_t> request,
                                const DocumentRequester& participant)
{
    const auto add = DocumentAddRequest::Read(request);
    if (!add) {
        SERVER_LOG(ServerLogger::kError, "document add request of %zu bytes refused: malformed",
                   request.size());
        return 1;
    }
    const bool whiteboard = add->kind == DocumentKind::kWhiteboard;
    const uint32_t docID = NextDocID(whiteboard);
    const std::string name = CText(add->name);
    const std::string filePath = CText(add->filePath);
    const std::string address = CText(add->address);

    bool stored = false;
    try {
        // A DocID of 0 means the table could not be read: adding with it
        // would hand the same DocID out again.
        if (docID != 0) {
            if (whiteboard)
                stored = Execute(
                    SqlStatement("INSERT INTO T_WBDocsList (DocID, ConfID, ParentID, Type, DocName, "
                                 "HostIP, FilePath, CompressType, FileCount, UserID, CheckCode, "
                                 "PicWidth, PicHeight) VALUES (?,?,?,?,?,?,?,?,?,0,0,?,?)",
                                 {int64_t{docID}, int64_t{confID}, int64_t{add->ParentID}, int64_t{add->Type},
                                  name, m_hostAddress, filePath, int64_t{add->flag}, int64_t{add->FileCount},
                                  int64_t{add->PicWidth}, int64_t{add->PicHeight}}),
                    true);
            else
                stored = Execute(
                    SqlStatement("INSERT INTO T_ShareDocsList (DocID, ConfID, ParentID, Type, DocName, "
                                 "HostIP, Url, UrlFlag, UserID, CheckCode, FilePath) "
                                 "VALUES (?,?,?,?,?,?,?,?,0,0,?)",
                                 {int64_t{docID}, int64_t{confID}, int64_t{add->ParentID}, int64_t{add->Type},
                                  name, m_hostAddress, address, int64_t{add->flag}, filePath}),
                    true);
        }
        if (!stored)
            SERVER_LOG(ServerLogger::kError, whiteboard
                                                 ? "insert into database T_WBDocsList table error!"
                                                 : "Insert into database T_ShareDocsList table error!");
    } catch (const std::exception&) {
        stored = false;
        SERVER_LOG(ServerLogger::kError,
                   whiteboard ? "新增白板文档写数据库失败." : "新增WEB文档写数据库失败.");
    }

    if (stored) {
        if (whiteboard) {
            WBDocRecord r;
            r.DocID = static_cast<int32_t>(docID);
            r.ConfID = confID;
            r.ParentID = static_cast<int32_t>(add->ParentID);
            r.Type = add->Type;
            r.DocName = name;
            r.HostIP = m_hostAddress;
            r.FilePath = filePath;
            r.CompressType = add->flag;
            r.FileCount = add->FileCount;
            r.PicWidth = add->PicWidth;
            r.PicHeight = add->PicHeight;
            m_wbDocs.push_back(std::move(r));
        } else {
            ShareDocRecord r;
            r.DocID = static_cast<int32_t>(docID);
            r.ConfID = confID;
            r.ParentID = static_cast<int32_t>(add->ParentID);
            r.Type = add->Type;
            r.DocName = name;
            r.HostIP = m_hostAddress;
            r.Url = address;
            r.UrlFlag = add->flag;
            m_shareDocs.push_back(std::move(r));
        }
    }

    DocumentAddedReply reply;
    reply.userID = participant.userID;
    reply.mcuNo = participant.mcuNo;
    reply.flag = stored ? DocumentAddedReply::kAdded : DocumentAddedReply::kFailed;
    reply.DocID = docID;
    reply.request = &*add;
    reply.groupAddress = kNoGroupAddress;
    std::vector<uint8_t> packet = reply.Encode();
    if (participant.send)
        participant.send(packet.data(), static_cast<uint32_t>(packet.size()));
    return stored ? 0 : 1;
}

int DatabaseObject::DeleteDocument(std::span<const uint8_t> request)
{
    const auto doc = DocumentRequest::Read(request);
    if (!doc)
        return 1;
    const bool whiteboard = doc->kind == DocumentKind::kWhiteboard;
    if (whiteboard ? !FindDoc(m_wbDocs, doc->DocID) : !FindDoc(m_shareDocs, doc->DocID))
        return 1;
    bool done = false;
    try {
        done = Execute(SqlStatement(whiteboard ? "DELETE FROM T_WBDocsList WHERE (DocID=?)"
                                               : "DELETE FROM T_ShareDocsList WHERE (DocID=?)",
                                    {int64_t{doc->DocID}}),
                       true);
    } catch (const std::exception&) {
        done = false;
    }
    if (!done) {
        SERVER_LOG(ServerLogger::kError,
                   whiteboard ? "delete Whiteboard file error." : "delete ShareDoc file error.");
        return 1;
    }
    auto erase = [&](auto& list) {
        std::erase_if(list, [&](const auto& r) { return static_cast<uint32_t>(r.DocID) == doc->DocID; });
    };
    if (whiteboard)
        erase(m_wbDocs);
    else
        erase(m_shareDocs);
    return 0;
}

int DatabaseObject::SetDocumentName(std::span<const uint8_t> request)
{
    const auto doc = DocumentRequest::Read(request);
    const auto name = DocumentRequest::ReadNewName(request);
    if (!doc || !name)
        return 1;
    const bool whiteboard = doc->kind == DocumentKind::kWhiteboard;
    std::string* stored = nullptr;
    if (whiteboard) {
        if (WBDocRecord* r = FindDoc(m_wbDocs, doc->DocID))
            stored = &r->DocName;
    } else if (ShareDocRecord* r = FindDoc(m_shareDocs, doc->DocID)) {
        stored = &r->DocName;
    }
    if (!stored)
        return 1;
    try {
        if (!Execute(SqlStatement(whiteboard ? "UPDATE T_WBDocsList SET DocName=? WHERE (DocID=?)"
                                             : "UPDATE T_ShareDocsList SET DocName=? WHERE (DocID=?)",
                                  {*name, int64_t{doc->DocID}}),
                     true)) {
            SERVER_LOG(ServerLogger::kError,
                       whiteboard ? "renameWhiteBoardfile error." : "rename ShareDoc file error.");
            return 1;
        }
    } catch (const std::exception&) {
        SERVER_LOG(ServerLogger::kError, whiteboard ? "rename WhiteBoardFile try cathch error."
                                                    : "rename ShareDoc file try catch  error.");
        return 1;
    }
    *stored = *name;
    return 0;
}

int DatabaseObject::MoveDocument(std::span<const uint8_t> request)
{
    const auto doc = DocumentRequest::Read(request);
    const auto parent = DocumentRequest::ReadNewParent(request);
    if (!doc || !parent)
        return 1;
    const bool whiteboard = doc->kind == DocumentKind::kWhiteboard;
    int32_t* stored = nullptr;
    if (whiteboard) {
        if (WBDocRecord* r = FindDoc(m_wbDocs, doc->DocID))
            stored = &r->ParentID;
    } else if (ShareDocRecord* r = FindDoc(m_shareDocs, doc->DocID)) {
        stored = &r->ParentID;
    }
    if (!stored)
        return 1;
    try {
        if (!Execute(SqlStatement(whiteboard ? "UPDATE T_WBDocsList SET ParentID=? WHERE ( DocID=? )"
                                             : "UPDATE T_ShareDocsList SET ParentID=? WHERE ( DocID=? )",
                                  {int64_t{*parent}, int64_t{doc->DocID}}),
                     true)) {
            SERVER_LOG(ServerLogger::kError,
                       whiteboard ? "move WhiteBoardFile error." : "rename WebFile error.");
            return 1;
        }
    } catch (const std::exception&) {
        SERVER_LOG(ServerLogger::kError,
                   whiteboard ? "move WhiteBoardFile try catch  error." : "rename WebFile try catch error.");
        return 1;
    }
    *stored = static_cast<int32_t>(*parent);
    return 0;
}
